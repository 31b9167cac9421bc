// The kill routine and the purge, byte for byte: which records go, the 80-column records that
// stay, COUNT.MSG, the lines shown, and which files a purge deletes.
#include <gtest/gtest.h>

#include <set>

#include "reception/reception_fixture.h"
#include "relay/kill.h"
#include "store/store.h"

namespace meridian {
namespace {

std::string record(long number, const std::string& to, const std::string& subject = "Meeting on Friday") {
    return formatDirectoryLine(DirectoryEntry{number, 'P', 1520, to, "Q6UVW", "Q5LMN", "03-14-1993", subject});
}

std::string padded(const std::string& line) {
    return (line + std::string(80, ' ')).substr(0, 80);
}

TEST(KillPlan, NumbersStandBetweenBlanks) {
    EXPECT_EQ(killNumberList("K 12 15 "), " 12 15  ");
    EXPECT_EQ(killNumberList("K "), "  ");
    EXPECT_EQ(killNumberList(""), "  ");
    const std::string directory = record(112, "Q3RST") + "\r\n" + record(12, "Q3RST") + "\r\n" + record(1, "Q1AAA") +
        "\r\n" + record(121, "Q1AAA") + "\r\n";
    const KillPlan plan = planKill(directory, killNumberList("K 12 "));
    EXPECT_EQ(plan.killedNumbers, (std::vector<long>{12}));
    EXPECT_EQ(plan.keptRecords,
              (std::vector<std::string>{padded(record(112, "Q3RST")), padded(record(1, "Q1AAA")),
                                        padded(record(121, "Q1AAA"))}));
    EXPECT_EQ(fixedDirectoryRecord(std::string(100, 'x')), std::string(80, 'x'));
    EXPECT_EQ(fixedDirectoryRecord("7"), "7" + std::string(79, ' '));
    EXPECT_EQ(killCountText(8), " 8 \r\n");
}

class KillTest : public testing::StationTest {
protected:
    KillTest() : relay_(machine_, block_) {
        block_.partnerCall = block_.ownCall;
        block_.quietMode = 1;
    }
    // A directory of the given lines, and a message file for every line that begins with a number.
    void storeDirectory(const std::vector<std::string>& lines) {
        std::string content;
        for (const std::string& line : lines) {
            content += line + "\r\n";
            const std::optional<DirectoryEntry> entry = parseDirectoryLine(line);
            if (entry) writeFile("\\MSG\\" + std::to_string(entry->number) + ".MSG", "message " + line);
        }
        writeFile("\\MSG\\MESSAGE.DAT", content);
    }
    void kill(const std::string& commandLine) {
        block_.commandLine = commandLine;
        killMessages(relay_);
    }
    std::string linkHeard() {
        machine_.advance(1'000'000);
        return neighbour_.heard;
    }

    Relay relay_;
};

TEST_F(KillTest, TwelveAmongOneHundredTwelve) {
    storeDirectory({record(112, "Q3RST"), record(12, "Q3RST"), record(13, "Q4PQR")});
    kill("K 12 ");
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"),
              padded(record(112, "Q3RST")) + "\r\n" + padded(record(13, "Q4PQR")) + "\r\n");
    EXPECT_FALSE(fileExists("\\MSG\\12.MSG"));
    EXPECT_TRUE(fileExists("\\MSG\\112.MSG"));
    EXPECT_TRUE(fileExists("\\MSG\\13.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.TMP"));
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 2 \r\n");
    EXPECT_TRUE(machine_.screen().shows("===> Message #12 KILLED <==="));
    EXPECT_TRUE(machine_.screen().shows(record(12, "Q3RST")));
    EXPECT_EQ(block_.commandLine, "");
    EXPECT_EQ(linkHeard(), "") << "quiet mode: the results go to the screen only";
}

TEST_F(KillTest, ShortAndLongLinesAndLinesWithoutANumber) {
    const std::string longLine = record(5, "Q3RST", std::string(50, 'S')) + "and more beyond the subject";
    const std::string shortLine = "6     P 10";
    const std::string binary = record(7, "Q1AAA", std::string("bin\x01\x02\xff\x1a", 8));
    storeDirectory(
        {longLine, "garbage line without a number", shortLine, "", "   ", binary, "0     P zero", record(8, "Q3RST")});
    kill("K 8 ");
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"),
              longLine.substr(0, 80) + "\r\n" + shortLine + std::string(70, ' ') + "\r\n" + padded(binary) + "\r\n");
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 3 \r\n");
}

TEST_F(KillTest, CountAfterKillingTwoOfTen) {
    std::vector<std::string> lines;
    for (long n = 1; n <= 10; ++n) lines.push_back(record(n, "Q3RST"));
    storeDirectory(lines);
    writeFile("\\MERIDIAN\\COUNT.MSG", " 10\r\n");
    kill("K 3 9 ");
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 8 \r\n");
    std::string expected;
    for (long n = 1; n <= 10; ++n) {
        if (n != 3 && n != 9) expected += padded(record(n, "Q3RST")) + "\r\n";
        EXPECT_EQ(fileExists("\\MSG\\" + std::to_string(n) + ".MSG"), n != 3 && n != 9) << n;
    }
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), expected);
}

TEST_F(KillTest, NothingFoundLeavesTheDirectoryAsItWas) {
    storeDirectory({record(1, "Q3RST"), "garbage"});
    const std::string before = readFile("\\MSG\\MESSAGE.DAT");
    kill("K 99 ");
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), before);
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 1 \r\n");
    EXPECT_TRUE(machine_.screen().shows("Nothing found for Q9XYZ."));
    EXPECT_TRUE(machine_.screen().shows("Message # 99   not TO or FROM you  or it doesn't exist!"));
}

TEST_F(KillTest, MissingDirectoryKillsNothingAndCountsNone) {
    kill("K 4 ");
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 0 \r\n");
    EXPECT_TRUE(machine_.screen().shows("Nothing found for Q9XYZ."));
}

TEST_F(KillTest, UnreadableDirectoryChangesNothing) {
    machine_.drive().makeDirectory("\\MSG\\MESSAGE.DAT");
    writeFile("\\MSG\\4.MSG", "text");
    writeFile("\\MERIDIAN\\COUNT.MSG", " 4\r\n");
    kill("K 4 ");
    EXPECT_TRUE(fileExists("\\MSG\\4.MSG"));
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 4\r\n");
    EXPECT_EQ(relay_.handledErrors, 1);
    EXPECT_EQ(block_.commandLine, "");
}

TEST_F(KillTest, MissingMessageFileIsSkippedAndItsRecordStillGoes) {
    storeDirectory({record(1, "Q3RST"), record(2, "Q3RST")});
    std::filesystem::remove(host("\\MSG\\2.MSG"));
    kill("K 2 ");
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), padded(record(1, "Q3RST")) + "\r\n");
    EXPECT_EQ(relay_.handledErrors, 1);
}

TEST_F(KillTest, NothingHappensWithoutAPartner) {
    storeDirectory({record(1, "Q3RST")});
    const std::string before = readFile("\\MSG\\MESSAGE.DAT");
    block_.partnerCall.clear();
    kill("K 1 ");
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), before);
    EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));
    EXPECT_FALSE(fileExists("\\MERIDIAN\\COUNT.MSG"));
}

TEST_F(KillTest, NotQuietTheResultsGoToTheLinkAndKeysAreThrownAway) {
    storeDirectory({record(1, "Q3RST"), record(2, "Q4PQR")});
    block_.quietMode = 0;
    machine_.typeKeys("xy");
    kill("K 2 ");
    EXPECT_EQ(linkHeard(), padded(record(2, "Q4PQR")) + "===> Message #2 KILLED <===\r");
    EXPECT_EQ(machine_.inkey(), "");
    neighbour_.heard.clear();
    kill("K 5 ");
    EXPECT_EQ(linkHeard(), "Nothing found for Q9XYZ.\rMessage # 5   not TO or FROM you  or it doesn't exist!\r");
}

// The purge.
class PurgeTest : public KillTest {
protected:
    PurgeTest() {
        for (const char* dir : {"\\BBS\\DATABASE", "\\BBS\\NAME", "\\BBS\\LOG", "\\BBS\\HOME", "\\MSG\\COUNT"}) {
            machine_.drive().makeDirectory(dir);
        }
        for (const char* file : {"\\BBS\\RELAY\\BID.NUM",
                                 "\\MSG\\MESSAGE.CNT",
                                 "\\MSG\\MESSAGE.FWD",
                                 "\\MSG\\5.MSG",
                                 "\\MSG\\5.TMP",
                                 "\\BBS\\MFR\\Q6UVW.MFD",
                                 "\\BBS\\MFR\\MAIL",
                                 "\\BBS\\MFR\\03-14.MSG",
                                 "\\BBS\\MFR\\NO-BID.MSG",
                                 "\\BBS\\MFR\\Q6UVW.CON",
                                 "\\BBS\\DATABASE\\USERS",
                                 "\\BBS\\NAME\\Q3RST.NAM",
                                 "\\BBS\\LOG\\CALLERS.LOG",
                                 "\\BBS\\HOME\\Q3RST",
                                 "\\BBS\\STATS\\03-14.STS",
                                 "\\MSG\\COUNT\\1",
                                 "\\BBS\\RELAY\\ADDRS.BBS",
                                 "\\BBS\\RELAY\\5.BAK",
                                 "\\MERIDIAN\\COUNT.MSG",
                                 "\\MERIDIAN\\HOLDING.MSG"}) {
            writeFile(file, "x\r\n");
        }
    }
    // Every file below the root, as DOS paths.
    std::set<std::string> allFiles() const {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
            if (!entry.is_regular_file()) continue;
            std::string path = "\\" + std::filesystem::relative(entry.path(), root_).string();
            for (char& c : path) {
                if (c == '/') c = '\\';
            }
            files.insert(path);
        }
        return files;
    }
};

TEST_F(PurgeTest, EmptyDirectoryEmptiesTheBase) {
    writeFile("\\MSG\\MESSAGE.DAT", "");
    EXPECT_TRUE(purgeIfEmpty(relay_));
    EXPECT_EQ(allFiles(),
              (std::set<std::string>{"\\BBS\\MFR\\Q6UVW.CON", "\\BBS\\RELAY\\ADDRS.BBS", "\\BBS\\RELAY\\5.BAK",
                                     "\\MERIDIAN\\COUNT.MSG", "\\MERIDIAN\\HOLDING.MSG", "\\MERIDIAN\\MESSAGE.HLD",
                                     "\\MERIDIAN\\RELAY.BBS"}));
    EXPECT_TRUE(std::filesystem::is_directory(host("\\MSG\\COUNT")));
    EXPECT_TRUE(machine_.screen().shows("Purging PBBS..."));
    EXPECT_EQ(linkHeard(), "Purging PBBS...\r");
    ASSERT_FALSE(machine_.tones().empty());
    EXPECT_EQ(machine_.tones().back().hertz, 900);
}

TEST_F(PurgeTest, MissingDirectoryCountsAsEmpty) {
    EXPECT_TRUE(purgeIfEmpty(relay_));
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\BID.NUM"));
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
}

TEST_F(PurgeTest, ADirectoryWithLinesPurgesNothing) {
    writeFile("\\MSG\\MESSAGE.DAT", "\r\n");
    const std::set<std::string> before = allFiles();
    EXPECT_FALSE(purgeIfEmpty(relay_));
    EXPECT_EQ(allFiles(), before);
    EXPECT_FALSE(machine_.screen().shows("Purging PBBS..."));
}

TEST_F(PurgeTest, AFailedReadPurgesNothing) {
    machine_.drive().makeDirectory("\\MSG\\MESSAGE.DAT");
    const std::set<std::string> before = allFiles();
    EXPECT_FALSE(purgeIfEmpty(relay_));
    EXPECT_EQ(allFiles(), before);
    EXPECT_EQ(linkHeard(), "");
}

// StoreFiles whose length of MESSAGE.DAT fails as a failing disk would.
class FailingLength : public DriveStoreFiles {
public:
    using DriveStoreFiles::DriveStoreFiles;
    std::optional<std::uint64_t> length(std::string_view path) override {
        if (path == storepath::kDirectory) throw DosError(kDeviceIoError, "disk error");
        return DriveStoreFiles::length(path);
    }
};

TEST_F(PurgeTest, AFailedStatPurgesNothing) {
    writeFile("\\MSG\\MESSAGE.DAT", "");
    const std::set<std::string> before = allFiles();
    FailingLength files(machine_.drive());
    EXPECT_FALSE(purgeIfEmpty(relay_, files));
    EXPECT_EQ(allFiles(), before);
}

}  // namespace
}  // namespace meridian
