// Tests of the station's drive: DOS path resolution and confinement, name matching, text and
// binary files, and the file operations with their DOS error numbers.
#include "platform/drive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "host_files.h"
#include "platform/errors.h"

namespace fs = std::filesystem;

namespace meridian {
namespace {

// A fresh drive root per test with a few mixed-case entries already on the host.
class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/meridian-drive-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = fs::canonical(name);
        fs::create_directories(root_ / "Msg");
        fs::create_directories(root_ / "MERIDIAN");
        writeHost("Msg/message.dat", "1,2,3\r\n");
        drive_ = std::make_unique<DosDrive>(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    void writeHost(const fs::path& relative, std::string_view content) { writeHostFile(root_ / relative, content); }
    std::string readHost(const fs::path& relative) { return readHostFile(root_ / relative); }
    int errorOf(const std::function<void()>& step) { return skipOnError(step); }

    fs::path root_;
    std::unique_ptr<DosDrive> drive_;
};

TEST_F(DriveTest, ResolvesDosPathsBelowTheRoot) {
    drive_->changeDirectory("\\MERIDIAN");
    struct Case {
        const char* dosPath;
        const char* hostBelowRoot;  // "" for the root itself
    };
    const Case cases[] = {
        {"\\MSG\\MESSAGE.DAT", "Msg/message.dat"},  // existing parts found whatever their case
        {"c:\\msg\\new.msg", "Msg/NEW.MSG"},        // drive letter ignored, new part upper case
        {"/msg/Message.Dat", "Msg/message.dat"},    // "/" taken as "\"
        {"\\NEWDIR\\a.txt", "NEWDIR/A.TXT"},
        {"PBBS.CNF", "MERIDIAN/PBBS.CNF"},  // relative to the current directory
        {".\\PBBS.CNF", "MERIDIAN/PBBS.CNF"},
        {"..\\MSG\\1.MSG", "Msg/1.MSG"},
        {"..\\..\\..\\etc\\passwd", "ETC/PASSWD"},  // ".." at the root stays at the root
        {"\\..\\..", ""},
        {"\\", ""},
        {"C:", "MERIDIAN"},
        {"/etc/passwd", "ETC/PASSWD"},  // a host path is still a path on the drive
        {"DIR.", "MERIDIAN/DIR"},       // a trailing dot: the name without extension
        {"\\MSG\\\\1.MSG", "Msg/1.MSG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosPath);
        const fs::path expected = std::string(c.hostBelowRoot).empty() ? root_ : root_ / c.hostBelowRoot;
        EXPECT_EQ(drive_->resolve(c.dosPath), expected);
    }
    EXPECT_EQ(drive_->dosPathOf("..\\msg\\x.msg"), "\\MSG\\X.MSG");
    EXPECT_EQ(drive_->dosPathOf("\\.."), "\\");
}

TEST_F(DriveTest, RefusesNamesADosNameCannotHold) {
    for (const char* bad : {"", "   ", "A<B", "A>B", "A|B", "A\"B",
                            "A\x01"
                            "B",
                            "A*B.MSG", "X?.TXT", "\\MSG\\A:B", "\\MSG\\...", ".HIDDEN", "\\MSG\\..KL"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorOf([&] { drive_->resolve(bad); }), kBadFileName);
    }
}

TEST_F(DriveTest, RefusesSymbolicLinksThatLeaveTheRoot) {
    char outsideName[] = "/tmp/meridian-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(outsideName), nullptr);
    const fs::path outside = outsideName;
    fs::create_symlink(outside, root_ / "OUT");
    fs::create_symlink(outside / "missing.txt", root_ / "DANGLE");
    fs::create_symlink("../../" + outside.filename().string(), root_ / "Msg" / "UP");
    fs::create_symlink(root_ / "Msg", root_ / "INSIDE");

    for (const char* escaping : {"\\OUT\\X.TXT", "\\out", "\\DANGLE", "\\MSG\\UP\\A"}) {
        SCOPED_TRACE(escaping);
        EXPECT_EQ(errorOf([&] { drive_->resolve(escaping); }), kPathNotFound);
        EXPECT_EQ(errorOf([&] { drive_->open(escaping, FileMode::Output); }), kPathNotFound);
    }
    EXPECT_FALSE(fs::exists(outside / "missing.txt"));
    EXPECT_FALSE(fs::exists(outside / "X.TXT"));
    EXPECT_EQ(drive_->resolve("\\INSIDE\\MESSAGE.DAT"), root_ / "INSIDE" / "message.dat");
    EXPECT_EQ(drive_->open("\\INSIDE\\MESSAGE.DAT", FileMode::Input).readLine(), "1,2,3");
    // A listing does not show the escaping links either.
    for (const DirEntry& entry : drive_->list("\\*.*")) {
        EXPECT_NE(entry.name, "OUT");
        EXPECT_NE(entry.name, "DANGLE");
    }
    fs::remove_all(outside);
}

TEST(DosNameMatching, FollowsTheEightThreeRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.*", "MESSAGE.DAT", true},
        {"*.*", "DIR", true},
        {"*.MSG", "123.MSG", true},
        {"*.MSG", "123.msg", true},
        {"*.msg", "123.MSG", true},
        {"*.MSG", "123.MSGX", false},
        {"*.MSG", "MSG", false},
        {"*", "DIR", true},
        {"*", "MESSAGE.DAT", false},
        {"DIR.", "DIR", true},
        {"DIR.", "DIR.TXT", false},
        {"?.MSG", "1.MSG", true},
        {"?.MSG", "12.MSG", false},
        {"??.MSG", "1.MSG", true},  // "?" also matches nothing at the end of a part
        {"A?C", "ABC", true},
        {"A?C", "AC", false},
        {"ADD*.BAK", "ADDRS.BAK", true},
        {"ADD*.BAK", "ADDRESS.BAK", true},
        {"ADD*.BAK", "XADDRS.BAK", false},
        {"*.B?K", "RELAY.BAK", true},
        {"MESSAGE.*", "MESSAGE", true},
        {"MESSAGE.*", "MESSAGE.FWD", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(DosDrive::matches(c.pattern, c.name), c.matches);
    }
}

TEST_F(DriveTest, ReadLineAcceptsEveryLineEnd) {
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    };
    const std::string longLine(20000, 'x');  // longer than one read chunk, CR LF across the edge
    const std::string chunkEdge(16 * 1024 - 1, 'y');
    const Case cases[] = {
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"one\r\n", {"one"}},
        {"", {}},
        {"\r\n\r\n", {"", ""}},
        {"\n\r", {"", ""}},  // LF then a lone CR: two empty lines
        {longLine + "\r\nz", {longLine, "z"}},
        {chunkEdge + "\r\nq\r\n", {chunkEdge, "q"}},
        {std::string(70000, 'w'), {std::string(64 * 1024, 'w'), std::string(70000 - 64 * 1024, 'w')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 20));
        drive_->replaceFile("LINES.TXT", c.content);
        DosFile file = drive_->open("LINES.TXT", FileMode::Input);
        for (const std::string& expected : c.lines) {
            EXPECT_FALSE(file.eof());
            EXPECT_EQ(file.readLine(), expected);
        }
        EXPECT_TRUE(file.eof());
        EXPECT_EQ(errorOf([&] { file.readLine(); }), kInputPastEnd);
    }
}

TEST_F(DriveTest, ReadFieldFollowsTheOldInputRules) {
    struct Case {
        std::string content;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"1,2,3\r\n", {"1", "2", "3"}},  {"\"a, b\",c", {"a, b", "c"}},
        {"  x  ,  y  \r\n", {"x", "y"}}, {"1,2\r\n3\n4\r5", {"1", "2", "3", "4", "5"}},
        {"\"q\"junk,z", {"q", "z"}},     {"a,,b", {"a", "", "b"}},
        {"a\r\n\r\n\r\nb", {"a", "b"}},  {"\"open quote\r\nnext", {"open quote", "next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        drive_->replaceFile("FIELDS.TXT", c.content);
        DosFile file = drive_->open("FIELDS.TXT", FileMode::Input);
        for (const std::string& expected : c.fields) EXPECT_EQ(file.readField(), expected);
        EXPECT_EQ(errorOf([&] { file.readField(); }), kInputPastEnd);
    }
}

TEST_F(DriveTest, WritesCrLfLinesAndAppendCreates) {
    {
        DosFile out = drive_->open("\\MSG\\NEW.TXT", FileMode::Output);
        out.writeLine("first");
        out.write("no end");
        out.close();
    }
    EXPECT_EQ(readHost("Msg/NEW.TXT"), "first\r\nno end");
    {
        DosFile out = drive_->open("\\MSG\\LOG.TXT", FileMode::Append);
        out.writeLine("a");
    }
    {
        DosFile out = drive_->open("\\msg\\log.txt", FileMode::Append);
        EXPECT_EQ(out.position(), 3u);
        out.writeLine("b");
    }
    EXPECT_EQ(readHost("Msg/LOG.TXT"), "a\r\nb\r\n");
    EXPECT_EQ(drive_->fileLength("\\MSG\\LOG.TXT"), 6u);
    {
        DosFile out = drive_->open("\\MSG\\NEW.TXT", FileMode::Output);  // truncates
    }
    EXPECT_EQ(readHost("Msg/NEW.TXT"), "");
}

TEST_F(DriveTest, ReadsBytesAndBinaryPositions) {
    writeHost("Msg/DATA.BIN", "0123456789");
    {
        DosFile in = drive_->open("\\MSG\\DATA.BIN", FileMode::Input);
        EXPECT_EQ(in.readBytes(4), "0123");
        EXPECT_EQ(in.readLine(), "456789");
        EXPECT_EQ(errorOf([&] { in.readBytes(1); }), kInputPastEnd);
        EXPECT_EQ(in.length(), 10u);
    }
    DosFile binary = drive_->open("\\MSG\\DATA.BIN", FileMode::Binary);
    binary.seek(8);
    EXPECT_EQ(binary.readBytes(5), "89");
    EXPECT_TRUE(binary.eof());
    binary.seek(2);
    binary.write("AB");
    EXPECT_EQ(binary.position(), 4u);
    binary.close();
    EXPECT_FALSE(binary.isOpen());
    EXPECT_EQ(errorOf([&] { binary.readBytes(1); }), kBadFileNameOrNumber);
    EXPECT_EQ(readHost("Msg/DATA.BIN"), "01AB456789");
}

TEST_F(DriveTest, OpenReportsMissingFilesAndDirectories) {
    EXPECT_EQ(errorOf([&] { drive_->open("\\MSG\\NONE.MSG", FileMode::Input); }), kFileNotFound);
    EXPECT_EQ(errorOf([&] { drive_->open("\\NODIR\\A.MSG", FileMode::Input); }), kPathNotFound);
    EXPECT_EQ(errorOf([&] { drive_->open("\\NODIR\\A.MSG", FileMode::Output); }), kPathNotFound);
    EXPECT_EQ(errorOf([&] { drive_->open("\\MSG\\MESSAGE.DAT\\X", FileMode::Output); }), kPathNotFound);
    EXPECT_EQ(errorOf([&] { drive_->open("\\MSG", FileMode::Input); }), kPathFileAccessError);
    EXPECT_EQ(errorOf([&] { drive_->fileLength("\\MSG\\NONE.MSG"); }), kFileNotFound);
    EXPECT_TRUE(drive_->exists("\\msg\\MESSAGE.DAT"));
    EXPECT_TRUE(drive_->exists("\\MSG\\*.DAT"));
    EXPECT_FALSE(drive_->exists("\\MSG\\*.MSG"));
    EXPECT_FALSE(drive_->exists("\\MSG\\A<B"));
    EXPECT_TRUE(drive_->isDirectory("\\MSG"));
    EXPECT_FALSE(drive_->isDirectory("\\MSG\\MESSAGE.DAT"));
}

TEST_F(DriveTest, RemovesByPatternAndReportsNothingMatched) {
    for (const char* name : {"1.MSG", "2.msg", "3.TXT"}) writeHost(fs::path("Msg") / name, "x");
    fs::create_directories(root_ / "Msg" / "SUB.MSG");
    drive_->remove("\\MSG\\*.MSG");
    EXPECT_FALSE(fs::exists(root_ / "Msg/1.MSG"));
    EXPECT_FALSE(fs::exists(root_ / "Msg/2.msg"));
    EXPECT_TRUE(fs::exists(root_ / "Msg/3.TXT"));
    EXPECT_TRUE(fs::is_directory(root_ / "Msg/SUB.MSG"));  // DEL leaves directories alone
    EXPECT_EQ(errorOf([&] { drive_->remove("\\MSG\\*.MSG"); }), kFileNotFound);
    EXPECT_EQ(errorOf([&] { drive_->remove("\\MSG\\NONE.TXT"); }), kFileNotFound);
    EXPECT_EQ(errorOf([&] { drive_->remove("\\NODIR\\*.TXT"); }), kPathNotFound);
    EXPECT_EQ(errorOf([&] { drive_->remove("\\MSG"); }), kPathFileAccessError);
    drive_->remove("\\msg\\3.txt");
    EXPECT_FALSE(fs::exists(root_ / "Msg/3.TXT"));
}

TEST_F(DriveTest, RenameReportsMissingSourceAndExistingTarget) {
    writeHost("Msg/A.TXT", "a");
    writeHost("Msg/B.TXT", "b");
    EXPECT_EQ(errorOf([&] { drive_->rename("\\MSG\\NONE.TXT", "\\MSG\\C.TXT"); }), kFileNotFound);
    EXPECT_EQ(errorOf([&] { drive_->rename("\\MSG\\A.TXT", "\\MSG\\b.txt"); }), kFileAlreadyExists);
    EXPECT_EQ(errorOf([&] { drive_->rename("\\MSG\\A.TXT", "\\NODIR\\A.TXT"); }), kPathNotFound);
    EXPECT_EQ(readHost("Msg/B.TXT"), "b");
    drive_->rename("\\MSG\\A.TXT", "\\MERIDIAN\\C.TXT");
    EXPECT_EQ(readHost("MERIDIAN/C.TXT"), "a");
    EXPECT_FALSE(fs::exists(root_ / "Msg/A.TXT"));
}

TEST_F(DriveTest, ReplaceAndRenameOverSwapTheFileInOneStep) {
    writeHost("Msg/MESSAGE.CNT", "old");
    drive_->replaceFile("\\MSG\\MESSAGE.CNT", "new content");
    EXPECT_EQ(readHost("Msg/MESSAGE.CNT"), "new content");
    drive_->replaceFile("\\MSG\\FRESH.CNT", "made");
    EXPECT_EQ(readHost("Msg/FRESH.CNT"), "made");

    writeHost("Msg/RELAY.BAK", "rewritten");
    drive_->renameOver("\\MSG\\RELAY.BAK", "\\MSG\\MESSAGE.CNT");
    EXPECT_EQ(readHost("Msg/MESSAGE.CNT"), "rewritten");
    EXPECT_FALSE(fs::exists(root_ / "Msg/RELAY.BAK"));
    EXPECT_EQ(errorOf([&] { drive_->renameOver("\\MSG\\NONE", "\\MSG\\MESSAGE.CNT"); }), kFileNotFound);
    EXPECT_EQ(readHost("Msg/MESSAGE.CNT"), "rewritten");
}

// A write that fails part way (here: over the file size limit, as a full disk would) leaves the
// old file as it was and no temporary file behind.
TEST_F(DriveTest, ReplaceThatFailsKeepsTheOldFile) {
    writeHost("Msg/message.dat", "the old directory\r\n");
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int error = errorOf([&] { drive_->replaceFile("\\MSG\\MESSAGE.DAT", std::string(100, 'n')); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(error, kDiskFull);
    EXPECT_EQ(readHost("Msg/message.dat"), "the old directory\r\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "Msg")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"message.dat"});

    // An exception from the writer itself leaves the old file too.
    EXPECT_EQ(errorOf([&] {
                  drive_->replaceFileWith("\\MSG\\MESSAGE.DAT", [](DosFile& file) {
                      file.write("half");
                      throw DosError(kDeviceIoError, "writer failed");
                  });
              }),
              kDeviceIoError);
    EXPECT_EQ(readHost("Msg/message.dat"), "the old directory\r\n");
}

TEST_F(DriveTest, DirectoriesAreMadeChangedAndRemoved) {
    drive_->makeDirectory("\\BBS");
    drive_->makeDirectory("\\bbs\\mfr");
    EXPECT_TRUE(fs::is_directory(root_ / "BBS/MFR"));
    EXPECT_EQ(errorOf([&] { drive_->makeDirectory("\\BBS"); }), kPathFileAccessError);
    EXPECT_EQ(errorOf([&] { drive_->makeDirectory("\\MSG\\MESSAGE.DAT"); }), kPathFileAccessError);
    EXPECT_EQ(errorOf([&] { drive_->makeDirectory("\\NONE\\SUB"); }), kPathNotFound);

    drive_->changeDirectory("\\bbs\\mfr");
    EXPECT_EQ(drive_->currentDirectory(), "\\BBS\\MFR");
    drive_->changeDirectory("..");
    EXPECT_EQ(drive_->currentDirectory(), "\\BBS");
    EXPECT_EQ(errorOf([&] { drive_->changeDirectory("\\NONE"); }), kPathNotFound);
    EXPECT_EQ(errorOf([&] { drive_->changeDirectory("\\MSG\\MESSAGE.DAT"); }), kPathNotFound);
    EXPECT_EQ(drive_->currentDirectory(), "\\BBS");

    EXPECT_EQ(errorOf([&] { drive_->removeDirectory("\\BBS"); }), kPathFileAccessError);  // current
    drive_->changeDirectory("\\");
    EXPECT_EQ(errorOf([&] { drive_->removeDirectory("\\BBS"); }), kPathFileAccessError);  // not empty
    EXPECT_EQ(errorOf([&] { drive_->removeDirectory("\\NONE"); }), kPathNotFound);
    EXPECT_EQ(errorOf([&] { drive_->removeDirectory("\\"); }), kPathFileAccessError);
    drive_->removeDirectory("\\BBS\\MFR");
    EXPECT_FALSE(fs::exists(root_ / "BBS/MFR"));
}

TEST_F(DriveTest, ListsEntriesSortedByName) {
    writeHost("Msg/10.MSG", "0123456789");
    writeHost("Msg/2.msg", "ab");
    writeHost("Msg/.hidden", "x");
    fs::create_directories(root_ / "Msg" / "ARCHIVE");

    std::vector<std::string> names;
    for (const DirEntry& entry : drive_->list("\\MSG")) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"10.MSG", "2.msg", "ARCHIVE", "message.dat"}));

    const std::vector<DirEntry> messages = drive_->list("\\msg\\*.MSG");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].size, 10u);
    EXPECT_FALSE(messages[0].isDirectory);
    EXPECT_TRUE(drive_->list("\\MSG\\*.*")[2].isDirectory);
    EXPECT_EQ(drive_->list("\\MSG\\MESSAGE.DAT").size(), 1u);

    EXPECT_EQ(errorOf([&] { drive_->list("\\MSG\\*.ARC"); }), kFileNotFound);
    EXPECT_EQ(errorOf([&] { drive_->list("\\NONE\\*.*"); }), kPathNotFound);
}

}  // namespace
}  // namespace meridian
