// The message store's formats byte for byte, the readers' tolerance of the kill routine's
// 80-column lines, the counters, the BID list and its trimming, the forwarding log lines,
// appends that stay whole lines when a write is cut short, and the work files of an
// interrupted run.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host_files.h"
#include "platform/drive.h"
#include "platform/errors.h"
#include "store/store.h"
#include "store/store_logs.h"

namespace meridian {
namespace {

DirectoryEntry sampleEntry() {
    DirectoryEntry entry;
    entry.number = 124;
    entry.type = 'P';
    entry.size = 1520;
    entry.to = "Q3RST";
    entry.atBbs = "Q6UVW";
    entry.from = "Q5LMN";
    entry.date = "03-14-1993";
    entry.subject = "Meeting on Friday";
    return entry;
}

TEST(StoreFormat, DirectoryLineColumns) {
    EXPECT_EQ(formatDirectoryLine(sampleEntry()),
              "124   P 1520  Q3RST  Q6UVW  Q5LMN   03-14-1993  0: Meeting on Friday");
    //         1     7 9     15     22     29      37          49 52
    DirectoryEntry empty = sampleEntry();
    empty.atBbs.clear();
    EXPECT_EQ(formatDirectoryLine(empty).substr(21, 7), "       ");
}

TEST(StoreFormat, DirectoryLineCutsFieldsToTheirWidths) {
    DirectoryEntry entry = sampleEntry();
    entry.number = 999999;
    entry.size = 12'345'678;
    entry.to = "SYSOPXX";
    entry.atBbs = "ABCDEFGH";
    entry.from = "Q5LMNOP";
    entry.subject = std::string(60, 'x');
    const std::string line = formatDirectoryLine(entry);
    EXPECT_EQ(line, "999999P 999999SYSOPX ABCDEF Q5LMNO  03-14-1993  0: " + std::string(50, 'x'));
    EXPECT_EQ(line.size(), 101u);
}

TEST(StoreFormat, DirectoryLineReadsBackAndAcceptsTheKillRoutinesLines) {
    const std::string written = formatDirectoryLine(sampleEntry());
    std::string killed = written.substr(0, 80);
    killed.resize(80, ' ');
    DirectoryEntry longSubject = sampleEntry();
    longSubject.subject = "A subject that is longer than twenty-nine characters";
    std::string killedLong = formatDirectoryLine(longSubject).substr(0, 80);

    struct Case {
        const char* name;
        std::string line;
        std::string subject;
    };
    for (const Case& c :
         {Case{"as written", written, "Meeting on Friday"}, Case{"padded to 80", killed, "Meeting on Friday"},
          Case{"cut at 80", killedLong, "A subject that is longer than"}}) {
        SCOPED_TRACE(c.name);
        std::optional<DirectoryEntry> entry = parseDirectoryLine(c.line);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->number, 124);
        EXPECT_EQ(entry->type, 'P');
        EXPECT_EQ(entry->size, 1520);
        EXPECT_EQ(entry->to, "Q3RST");
        EXPECT_EQ(entry->atBbs, "Q6UVW");
        EXPECT_EQ(entry->from, "Q5LMN");
        EXPECT_EQ(entry->date, "03-14-1993");
        EXPECT_EQ(entry->subject, c.subject);
    }
    EXPECT_FALSE(parseDirectoryLine(""));
    EXPECT_FALSE(parseDirectoryLine("Msg#  T Size:"));
}

TEST(StoreFormat, MessageHeaderBlock) {
    MessageHeader header;
    header.identifier = "123_Q6UVW";
    header.to = "Q3RST";
    header.atBbs = "Q6UVW";
    header.date = "03-14-1993";
    header.time = "08:01:02";
    header.from = "Q5LMN";
    header.fromBbs = "Q6UVW";
    header.subject = "Hello";
    const std::string rule = "### " + std::string(72, '=') + "\r\n";
    EXPECT_EQ(rule.size(), 78u);
    EXPECT_EQ(formatMessageHeader(header),
              rule +
                  "### Id: 123_Q6UVW  \r\n"
                  "### To: Q3RST @ Q6UVW           03-14-1993 *** 08:01:02\r\n"
                  "### Fm: Q5LMN @ Q6UVW\r\n"
                  "### Sj: Hello.\r\n" +
                  rule + "      \r\n");
    header.fromBbs.clear();
    EXPECT_NE(formatMessageHeader(header).find("### Fm: Q5LMN\r\n"), std::string::npos);
}

TEST(StoreFormat, TextValueReadsCountersAsTheOldInterpreterDid) {
    struct Case {
        const char* text;
        long value;
    };
    for (const Case& c : {Case{"", 0}, Case{" 1\r\n", 1}, Case{" 12 \r\n", 12}, Case{"124$123_Q6UVW", 124},
                          Case{"  7 7", 77}, Case{"abc", 0}, Case{"-3", -3}, Case{"\r\n501", 501}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wholeNumber(c.text, kCounterNumber), c.value);
    }
}

TEST(StoreFormat, BidListIsASubstringSearchOfEachLine) {
    const std::string list = "124$123_Q6UVW\r\n125$9_Q7ABC\r\n";
    struct Case {
        const char* bid;
        bool known;
    };
    for (const Case& c : {Case{"$123_Q6UVW", true}, Case{"$123", true}, Case{"23_Q6", true}, Case{"$9_Q7ABC", true},
                          Case{"$1234_Q6UVW", false}, Case{"Q6UVW\r\n125", false}, Case{"$9_Q7ABCD", false}}) {
        SCOPED_TRACE(c.bid);
        EXPECT_EQ(bidListContains(list, c.bid), c.known);
    }
}

// What a BID may be: "$" and 1 to 12 characters, none a blank, a control byte, a byte outside
// plain ASCII or a stream switch of the TNCs.
TEST(StoreFormat, WellFormedBids) {
    struct Case {
        std::string bid;
        bool wellFormed;
    };
    const Case cases[] = {
        {"$1234_Q6UVW", true},
        {"$1", true},
        {"$123456789012", true},  // twelve
        {"$31245_N0BBS", true},
        {"$A-B.C/D", true},
        {"$", false},
        {"", false},
        {"1234_Q6UVW", false},
        {"$1234567890123", false},  // thirteen
        {"$" + std::string(239, 'A'), false},
        {"$12 34", false},
        {"$12|34", false},
        {"$12~34", false},
        {"$12\x03"
         "4",
         false},
        {"$12\t4", false},
        {"$12\x7F", false},
        {"$12\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bid);
        EXPECT_EQ(wellFormedBid(c.bid), c.wellFormed);
    }
}

TEST(StoreFormat, ForwardingLogLines) {
    EXPECT_EQ(holdAsPerRulesLine(12), "Holding msg #12 as per MESSAGE.HLD.");
    EXPECT_EQ(holdForSysopLine(12), "Holding msg #12 for SYSOP intervention.");
    EXPECT_EQ(noBidLine(7), "Message #7 has no BID number and has not been forwarded.");
    EXPECT_EQ(sentLogHeading("Q6UVW", "03-14-1993", "08:01:02"),
              "\rSent the following to Q6UVW on 03-14-1993 / 08:01:02.");
    EXPECT_EQ(statisticsAttemptLines("08:01:02", "03-14-1993"), " \r\nForwarding attempt at 08:01:02 / 03-14-1993.");
    EXPECT_EQ(statisticsDisconnectLine("08:01:02", "03-14-1993"), "DISCONNECTED at 08:01:02 / 03-14-1993.");
    EXPECT_EQ(forwardpath::sentLog("03-14-1993"), "\\BBS\\MFR\\03-14.MSG");
    EXPECT_EQ(forwardpath::statistics("03-14-1993"), "\\BBS\\STATS\\03-14.STS");
    EXPECT_EQ(forwardpath::neighbourList("Q6UVW"), "\\BBS\\MFR\\Q6UVW.MFD");
}

class StoreFilesTest : public ::testing::Test {
protected:
    StoreFilesTest() : root_(makeRoot()), drive_(root_), files_(drive_) {
        drive_.makeDirectory("\\MSG");
        drive_.makeDirectory("\\BBS");
        drive_.makeDirectory("\\BBS\\RELAY");
        drive_.makeDirectory("\\MERIDIAN");
    }
    ~StoreFilesTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    static std::filesystem::path makeRoot() {
        auto root = std::filesystem::temp_directory_path() /
            ("meridian_store_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        return root;
    }
    std::string hostContent(std::string_view dosPath) { return readHostFile(drive_.resolve(dosPath)); }

    std::filesystem::path root_;
    DosDrive drive_;
    DriveStoreFiles files_;
};

TEST_F(StoreFilesTest, FirstNumbersAndCountersAreWrittenAsTheFormatsSay) {
    EXPECT_EQ(lastMessageNumber(files_), 0);
    EXPECT_EQ(nextMessageNumber(files_), 1);
    EXPECT_EQ(nextMessageNumber(files_), 2);
    EXPECT_EQ(hostContent("\\MSG\\MESSAGE.CNT"), "2\r\n");
    EXPECT_EQ(messageCount(files_), 0);
    writeMessageCount(files_, 1);
    EXPECT_EQ(hostContent("\\MERIDIAN\\COUNT.MSG"), " 1\r\n");
    EXPECT_EQ(messageCount(files_), 1);
}

TEST_F(StoreFilesTest, AppendsAddWholeLines) {
    appendDirectoryLine(files_, storepath::kDirectory, sampleEntry());
    appendDirectoryLine(files_, storepath::kDirectory, sampleEntry());
    const std::string line = formatDirectoryLine(sampleEntry()) + "\r\n";
    EXPECT_EQ(hostContent("\\MSG\\MESSAGE.DAT"), line + line);
    recordBid(files_, 124, "$123_Q6UVW");
    EXPECT_EQ(hostContent("\\BBS\\RELAY\\BID.NUM"), "124$123_Q6UVW\r\n");
    EXPECT_TRUE(bidKnown(files_, "$123_Q6UVW"));
    EXPECT_FALSE(bidKnown(files_, "$124_Q6UVW"));
}

TEST_F(StoreFilesTest, BidListTrimmingKeepsExactlyTheLastBytes) {
    std::string content;
    for (int i = 0; content.size() < 4001; ++i) content += std::to_string(i) + "$" + std::to_string(i) + "_Q6UVW\r\n";
    content.resize(4001);
    files_.replace(storepath::kBidList, content);
    EXPECT_TRUE(trimBidList(files_, 4000, 3000));
    EXPECT_EQ(hostContent("\\BBS\\RELAY\\BID.NUM"), content.substr(1001));
    EXPECT_FALSE(trimBidList(files_, 4000, 3000));

    files_.replace(storepath::kBidList, content.substr(0, 4000));
    EXPECT_FALSE(trimBidList(files_, 4000, 3000));
    EXPECT_EQ(hostContent("\\BBS\\RELAY\\BID.NUM").size(), 4000u);
}

TEST_F(StoreFilesTest, NamesAreFoundWhateverTheirCase) {
    std::ofstream(root_ / "MSG" / "message.dat", std::ios::binary) << "old\r\n";
    files_.append(storepath::kDirectory, "new\r\n");
    EXPECT_EQ(hostContent("\\MSG\\message.dat"), "old\r\nnew\r\n");
    EXPECT_FALSE(std::filesystem::exists(root_ / "MSG" / "MESSAGE.DAT"));
    // A name that is missing is created in upper case.
    files_.append("\\MSG\\new.txt", "x");
    EXPECT_TRUE(std::filesystem::exists(root_ / "MSG" / "NEW.TXT"));
}

TEST_F(StoreFilesTest, PathsStayOnTheDrive) {
    files_.append("\\..\\..\\ESCAPE.TXT", "x");  // above the root is the root
    EXPECT_TRUE(std::filesystem::exists(root_ / "ESCAPE.TXT"));
    EXPECT_FALSE(std::filesystem::exists(root_.parent_path() / "ESCAPE.TXT"));
    std::filesystem::create_directory_symlink("/tmp", root_ / "MSG" / "OUT");
    EXPECT_THROW(files_.append("\\MSG\\OUT\\ESCAPE.TXT", "x"), DosError);
    EXPECT_FALSE(std::filesystem::exists("/tmp/ESCAPE.TXT"));
}

TEST_F(StoreFilesTest, MissingFilesReadAsAbsentAndPiecesAreBounded) {
    EXPECT_FALSE(files_.read("\\MSG\\NONE.TXT"));
    EXPECT_FALSE(files_.length("\\MSG\\NONE.TXT"));
    files_.append("\\MSG\\A.TXT", "0123456789");
    EXPECT_EQ(files_.readPiece("\\MSG\\A.TXT", 8, 5), "89");
    EXPECT_EQ(files_.readPiece("\\MSG\\A.TXT", 2, 3), "234");
    auto writer = files_.create("\\MSG\\1.TMP");
    writer->write("abc");
    writer->finish();
    files_.renameOver("\\MSG\\1.TMP", "\\MSG\\1.MSG");
    EXPECT_EQ(hostContent("\\MSG\\1.MSG"), "abc");
    EXPECT_FALSE(files_.length("\\MSG\\1.TMP"));
}

// StoreFiles on the drive whose next append stops after a number of bytes and fails, as a
// write on a disk that fills up does.
class ShortWriteFiles : public DriveStoreFiles {
public:
    using DriveStoreFiles::DriveStoreFiles;
    void cutNextAppendAfter(std::size_t bytes) { cutAfter_ = bytes; }
    void append(std::string_view path, std::string_view bytes) override {
        if (!cutAfter_) {
            DriveStoreFiles::append(path, bytes);
            return;
        }
        const std::size_t kept = std::min(*cutAfter_, bytes.size());
        cutAfter_.reset();
        DriveStoreFiles::append(path, bytes.substr(0, kept));
        throw DosError(kDiskFull, "disk full");
    }

private:
    std::optional<std::size_t> cutAfter_;
};

TEST_F(StoreFilesTest, AnAppendCutShortIsUndoneAndTheNextOneIsAWholeLine) {
    ShortWriteFiles files(drive_);
    DirectoryEntry second = sampleEntry();
    second.number = 125;
    struct Case {
        const char* name;
        std::string path;
        std::function<void()> appendFirst;
        std::function<void()> appendSecond;
        std::string firstLine;
        std::string secondLine;
    };
    const Case cases[] = {
        {"directory line", std::string(storepath::kDirectory),
         [&] { appendDirectoryLine(files, storepath::kDirectory, sampleEntry()); },
         [&] { appendDirectoryLine(files, storepath::kDirectory, second); },
         formatDirectoryLine(sampleEntry()) + "\r\n", formatDirectoryLine(second) + "\r\n"},
        {"BID line", std::string(storepath::kBidList), [&] { recordBid(files, 124, "$123_Q6UVW"); },
         [&] { recordBid(files, 125, "$77_Q7ABC"); }, "124$123_Q6UVW\r\n", "125$77_Q7ABC\r\n"},
        {"forwarding list", "\\MSG\\Q7ABC.MFD", [&] { appendLines(files, "\\MSG\\Q7ABC.MFD", "124\r\n"); },
         [&] { appendLines(files, "\\MSG\\Q7ABC.MFD", "125\r\n"); }, "124\r\n", "125\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cut short on a file that does not exist yet: no file is left behind.
        files.cutNextAppendAfter(c.firstLine.size() - 1);
        EXPECT_THROW(c.appendFirst(), DosError);
        EXPECT_FALSE(files.length(c.path));

        c.appendFirst();
        // Cut short one byte before its line end, and after a single byte: the file as it was.
        for (std::size_t kept : {c.secondLine.size() - 1, std::size_t{1}}) {
            files.cutNextAppendAfter(kept);
            EXPECT_THROW(c.appendSecond(), DosError);
            EXPECT_EQ(hostContent(c.path), c.firstLine);
        }
        c.appendSecond();
        EXPECT_EQ(hostContent(c.path), c.firstLine + c.secondLine);
    }
}

TEST_F(StoreFilesTest, AnAppendEndsALastLineLeftWithoutItsLineEnd) {
    const std::string line = formatDirectoryLine(sampleEntry());
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    for (const Case& c : {Case{"no line end", line.substr(0, 64), line.substr(0, 64) + "\r\n"},
                          Case{"CR only", line.substr(0, 64) + "\r", line.substr(0, 64) + "\r\n"},
                          Case{"whole line", line + "\r\n", line + "\r\n"},
                          Case{"line feed only", "124$1_Q6UVW\n", "124$1_Q6UVW\n"}, Case{"empty", "", ""}}) {
        SCOPED_TRACE(c.name);
        writeHostFile(drive_.resolve(storepath::kDirectory), c.before);
        appendDirectoryLine(files_, storepath::kDirectory, sampleEntry());
        EXPECT_EQ(hostContent("\\MSG\\MESSAGE.DAT"), c.after + line + "\r\n");
    }
    writeHostFile(drive_.resolve(storepath::kBidList), "124$123_Q6");
    recordBid(files_, 125, "$77_Q7ABC");
    EXPECT_EQ(hostContent("\\BBS\\RELAY\\BID.NUM"), "124$123_Q6\r\n125$77_Q7ABC\r\n");
}

// The drive's own append under a file-size limit: the kernel writes what fits and then refuses
// the rest, as on a full disk. The file keeps its old length.
TEST_F(StoreFilesTest, AnAppendOverTheFileSizeLimitLeavesTheFileAsItWas) {
    const std::string first = formatDirectoryLine(sampleEntry()) + "\r\n";
    appendDirectoryLine(files_, storepath::kDirectory, sampleEntry());
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = first.size() + 40;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool failed = false;
    try {
        files_.append(storepath::kDirectory, first);
    } catch (const DosError&) {
        failed = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failed);
    EXPECT_EQ(hostContent("\\MSG\\MESSAGE.DAT"), first);
}

// A new directory never put in place is removed only beside the directory it was to replace:
// without one it may be the only directory there is.
TEST_F(StoreFilesTest, DirectoryWorkFileWithoutDirectoryStays) {
    writeHostFile(drive_.resolve("\\MSG\\MESSAGE.TMP"), "1     B\r\n");
    if (drive_.exists("\\MSG\\MESSAGE.DAT")) drive_.remove("\\MSG\\MESSAGE.DAT");
    removeStaleWorkFiles(drive_);
    EXPECT_TRUE(drive_.exists("\\MSG\\MESSAGE.TMP"));
}

TEST_F(StoreFilesTest, StaleWorkFilesOfAnInterruptedRunAreRemoved) {
    drive_.makeDirectory("\\BBS\\MFR");
    const std::filesystem::path outside = root_.parent_path() / (root_.filename().string() + "_outside");
    std::filesystem::create_directories(outside);
    writeHostFile(outside / "9.TMP", "not ours");
    const std::vector<std::string> stale{"\\MSG\\7.TMP",
                                         "\\MSG\\123456.tmp",
                                         "\\MSG\\~A1b2C3.$$$",
                                         "\\MERIDIAN\\~ZZ9x0q.$$$",
                                         "\\BBS\\RELAY\\~000000.$$$",
                                         "\\BBS\\MFR\\~Qw3rty.$$$",
                                         "\\MSG\\MESSAGE.TMP",
                                         "\\BBS\\RELAY\\ADDRS.BAK",
                                         "\\BBS\\RELAY\\address.bak"};
    const std::vector<std::string> kept{"\\MSG\\7.MSG",         "\\MSG\\MESSAGE.DAT", "\\BBS\\RELAY\\12.BAK",
                                        "\\MSG\\7A.TMP",        "\\MERIDIAN\\12.TMP", "\\BBS\\RELAY\\BID.NUM",
                                        "\\MERIDIAN\\~ABC.$$$", "\\MSG\\~ABCDEFG.$$$"};
    // The names exactly as given, lower case included.
    for (std::string path : stale) {
        std::replace(path.begin(), path.end(), '\\', '/');
        writeHostFile(root_ / path.substr(1), "x");
    }
    for (const std::string& path : kept) writeHostFile(drive_.resolve(path), "x");
    // A link to a file outside the drive: the link may go, never what it points at.
    std::filesystem::create_symlink(outside / "9.TMP", root_ / "MSG" / "9.TMP");

    EXPECT_EQ(removeStaleWorkFiles(drive_), static_cast<int>(stale.size()));
    for (const std::string& path : stale) EXPECT_FALSE(drive_.exists(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(drive_.exists(path)) << path;
    EXPECT_EQ(readHostFile(outside / "9.TMP"), "not ours");
    EXPECT_EQ(removeStaleWorkFiles(drive_), 0);
    std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace meridian
