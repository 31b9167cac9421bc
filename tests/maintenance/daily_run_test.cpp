// The daily run over a small base with one message of each special case, byte for byte; the
// archives of two runs on one day; the run's ends (a key, no directory, within the limit) and
// its bad input.
#include <gtest/gtest.h>

#include <map>

#include "maintenance/daily_run.h"
#include "maintenance/maintenance_fixture.h"
#include "store_faults.h"

namespace meridian {
namespace {

using testing::directoryLine;
using testing::record79;

constexpr const char* kToday = "03-12-1993";
constexpr const char* kOld = "01-02-1993";

std::string markedKeep(std::string line) {
    line = record79(line);
    line[46] = '*';
    return line;
}

class DailyRun : public testing::MaintenanceTest {
protected:
    DailyRun() {
        writeFile("\\BBS\\RELAY\\CHANGE.TO", "Q1OLD  Q1NEW\r\n");
        writeFile("\\BBS\\RELAY\\CHANGE.AT", "Q6OLD  Q6NEW\r\n");
    }

    // Twelve lines, limit 7: the excess is 5, so positions 1 to 4 are the oldest that may go.
    std::vector<std::string> fixtureLines() {
        return {
            directoryLine(1, 'B', "ALL", "USA", kOld),              // oldest: goes
            directoryLine(2, 'P', "Q3RST", "Q6OLD", kOld),          // oldest, even personal: goes
            directoryLine(3, 'B', "ALL", "USA", kToday),            // stored today: stays
            markedKeep(directoryLine(4, 'B', "ALL", "USA", kOld)),  // "*": stays
            directoryLine(5, 'P', "Q3RST", "Q6OLD", kOld),          // personal: stays unchanged
            directoryLine(6, 'B', "Q1OLD", "USA", kOld, "Q9XYZ"),   // own call: stays unchanged
            directoryLine(7, 'B', "SYSOP", "Q6OLD", kOld),          // keyword: saved, substituted
            directoryLine(8, 'B', "Q1OLD", "Q6OLD", kOld),          // still to forward: unchanged
            directoryLine(9, 'B', "Q1OLD", "Q6OLD", kOld),          // substituted
            "no number here",                                       // dropped
            directoryLine(11, 'B', "ALL", "USA", kOld),
            directoryLine(12, 'B', "ALL", "USA", kOld),
        };
    }
    void writeFixture(const char* killMode) {
        writeLimits(std::string("SYSOP\r\nNONE\r\nNONE\r\n") + killMode + "\r\n7\r\n");
        writeBase(fixtureLines());
        writeFile("\\MSG\\MESSAGE.FWD", directoryLine(8, 'B', "Q1OLD", "Q6OLD", kOld) + "\r\n");
    }
    std::string substituted(std::string line, bool to, bool at) {
        line = record79(line);
        if (to) line.replace(14, 5, "Q1NEW");
        if (at) line.replace(21, 5, "Q6NEW");
        return line;
    }
    void run() { runMaintenance(machine_, block_); }

    // Every message the directory lists has its file.
    void expectEveryListedMessageOnDisk() {
        for (const std::string& line : splitLines(readFile("\\MSG\\MESSAGE.DAT"))) {
            const long n = wholeNumber(line, kCounterNumber);
            if (n > 0) {
                EXPECT_TRUE(fileExists(messagePath(n))) << n;
            }
        }
    }
};

TEST_F(DailyRun, FixtureBaseInSaveModeByteExact) {
    writeFixture("NO KILL");
    const std::vector<std::string> lines = fixtureLines();
    run();
    const std::string expected = record79(lines[2]) + "\r\n" + record79(lines[3]) + "\r\n" + record79(lines[4]) +
        "\r\n" + record79(lines[5]) + "\r\n" + substituted(lines[6], false, true) + "\r\n" + record79(lines[7]) +
        "\r\n" + substituted(lines[8], true, true) + "\r\n" + record79(lines[10]) + "\r\n" + record79(lines[11]) +
        "\r\n";
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), expected);
    EXPECT_EQ(readFile("\\BBS\\DATABASE\\7.MSG"), messageText(7) + "\r\n");
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 9 \r\n");
    EXPECT_FALSE(fileExists(messagePath(1)));
    EXPECT_FALSE(fileExists(messagePath(2)));
    for (long n : {3, 4, 5, 6, 7, 8, 9, 11, 12}) EXPECT_EQ(readFile(messagePath(n)), messageText(n)) << n;
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.TMP"));
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\DIR"));
    EXPECT_EQ(operatorLines_, (std::vector<std::string>{"sh OPTION.BAT"}));
    EXPECT_EQ(block_.abortFlag, 0);
}

TEST_F(DailyRun, FixtureBaseInKillModeCopiesThenRemoves) {
    writeFixture("KILL");
    run();
    const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_EQ(directory.find("SYSOP"), std::string::npos);
    EXPECT_EQ(splitLines(directory).size(), 8u);
    EXPECT_EQ(readFile("\\BBS\\DATABASE\\7.MSG"), messageText(7) + "\r\n");
    EXPECT_FALSE(fileExists(messagePath(7)));
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 8 \r\n");
    expectEveryListedMessageOnDisk();
}

TEST_F(DailyRun, KillModeKeepsAMessageWhoseCopyFailed) {
    writeFixture("KILL");
    std::filesystem::remove_all(host("\\BBS\\DATABASE"));
    run();
    EXPECT_NE(readFile("\\MSG\\MESSAGE.DAT").find(record79(directoryLine(7, 'B', "SYSOP", "Q6OLD", kOld))),
              std::string::npos);
    EXPECT_EQ(readFile(messagePath(7)), messageText(7));
    EXPECT_FALSE(fileExists(messagePath(1)));  // the rest of the run went on
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 9 \r\n");
    expectEveryListedMessageOnDisk();
}

TEST_F(DailyRun, SavedCopyOfAnotherMessageOfTheSameNumberIsKept) {
    writeFixture("NO KILL");
    writeFile("\\BBS\\DATABASE\\7.MSG", "a message 7 from before the purge\r\n");
    run();
    EXPECT_EQ(readFile("\\BBS\\DATABASE\\7.MSG"), "a message 7 from before the purge\r\n");
    EXPECT_EQ(readFile("\\BBS\\DATABASE\\7_1.MSG"), messageText(7) + "\r\n");
    // The next run finds its own copy and makes no third one.
    writeFixture("NO KILL");
    writeFile("\\BBS\\DATABASE\\7.MSG", "a message 7 from before the purge\r\n");
    run();
    EXPECT_FALSE(fileExists("\\BBS\\DATABASE\\7_2.MSG"));
}

TEST(DatabaseCopy, PathIsTheFirstFreeOrSameCopy) {
    std::map<std::string, std::string> there{{"\\BBS\\DATABASE\\7.MSG", "other"}, {"\\BBS\\DATABASE\\7_1.MSG", "mine"}};
    auto reader = [&](const std::string& path) -> std::optional<std::string> {
        auto it = there.find(path);
        return it == there.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(databaseCopyPath(7, "mine", reader), "\\BBS\\DATABASE\\7_1.MSG");
    EXPECT_EQ(databaseCopyPath(7, "new", reader), "\\BBS\\DATABASE\\7_2.MSG");
    EXPECT_EQ(databaseCopyPath(8, "new", reader), "\\BBS\\DATABASE\\8.MSG");
    for (int i = 2; i <= 9; ++i) there["\\BBS\\DATABASE\\7_" + std::to_string(i) + ".MSG"] = "x";
    EXPECT_FALSE(databaseCopyPath(7, "new", reader));
}

TEST_F(DailyRun, WithinTheLimitNothingChanges) {
    writeLimits("SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n250\r\n");
    writeBase(oldBulletins(252));
    const std::string before = readFile("\\MSG\\MESSAGE.DAT");
    run();
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), before);
    EXPECT_TRUE(operatorLines_.empty());
    EXPECT_TRUE(fileExists(messagePath(1)));
}

// COUNT.MSG holds the count the run made whenever it counted the directory: a count left
// high (over 500) would refuse all mail and start the maintenance at every start.
TEST_F(DailyRun, CountFileHoldsTheCountWheneverTheDirectoryWasCounted) {
    struct Case {
        const char* name;
        std::string limits;
        long messages;  // 0: no MESSAGE.DAT
        const char* keyWhenShown;
        std::string count;  // COUNT.MSG afterwards
    };
    for (const Case& c : std::vector<Case>{
             {"within the limit", "SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n500\r\n", 300, nullptr, " 300 \r\n"},
             {"just within", "SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n250\r\n", 252, nullptr, " 252 \r\n"},
             {"a key in the record pass", "SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n10\r\n", 40,
              "There are 40 messages on the PBBS...", " 40 \r\n"},
             {"over the limit", "SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n250\r\n", 260, nullptr, " 251 \r\n"},
             {"no directory", "SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n250\r\n", 0, nullptr, " 520\r\n"}}) {
        std::filesystem::remove_all(host("\\MSG"));
        machine_.drive().makeDirectory("\\MSG");
        writeLimits(c.limits);
        if (c.messages > 0) writeBase(oldBulletins(c.messages));
        writeFile("\\MERIDIAN\\COUNT.MSG", " 520\r\n");
        if (c.keyWhenShown) machine_.pressKeyWhenShown(c.keyWhenShown, "x");
        run();
        EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), c.count) << c.name;
    }
}

TEST_F(DailyRun, ThreeOverTheLimitTheTwoOldestGo) {
    writeLimits("SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n250\r\n");
    writeBase(oldBulletins(253));
    run();
    EXPECT_FALSE(fileExists(messagePath(1)));
    EXPECT_FALSE(fileExists(messagePath(2)));
    EXPECT_TRUE(fileExists(messagePath(3)));
    EXPECT_EQ(splitLines(readFile("\\MSG\\MESSAGE.DAT")).size(), 251u);
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 251 \r\n");
}

TEST_F(DailyRun, MissingLimitsFileIsCreatedWithItsFiveLines) {
    writeBase(oldBulletins(10));
    run();
    EXPECT_EQ(readFile("\\MERIDIAN\\LIMIT.MSG"), "SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n250\r\n");
    EXPECT_EQ(splitLines(readFile("\\MSG\\MESSAGE.DAT")).size(), 10u);
}

TEST_F(DailyRun, KeyDuringTheRecordPassChangesNothing) {
    writeFixture("KILL");
    const std::string before = readFile("\\MSG\\MESSAGE.DAT");
    machine_.pressKeyWhenShown("There are 12 messages on the PBBS...", "x");
    run();
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), before);
    for (long n : {1, 2, 7}) EXPECT_TRUE(fileExists(messagePath(n)));
    EXPECT_FALSE(fileExists("\\BBS\\DATABASE\\7.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.TMP"));
    EXPECT_TRUE(operatorLines_.empty());
}

TEST_F(DailyRun, OutOfMemoryDuringTheRecordPassChangesNothing) {
    writeLimits("SYSOP\r\nNONE\r\nNONE\r\nKILL\r\n10\r\n");
    writeBase(oldBulletins(200));
    const std::string before = readFile("\\MSG\\MESSAGE.DAT");
    machine_.setFreeMemory(32'000, 1'500);
    run();
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), before);
    EXPECT_TRUE(fileExists(messagePath(1)));
    EXPECT_TRUE(operatorLines_.empty());
}

TEST_F(DailyRun, MissingDirectoryEndsTheRunAfterCounting) {
    writeLimits("SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n0\r\n");
    writeFile(messagePath(1), messageText(1));
    run();
    EXPECT_TRUE(fileExists(messagePath(1)));
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_TRUE(operatorLines_.empty());
}

TEST_F(DailyRun, LimitThatIsNoNumberMeansTwoHundredFifty) {
    writeLimits("SYSOP\r\nNONE\r\nNONE\r\nKILL\r\nfifty\r\n");
    writeBase(oldBulletins(253));
    run();
    EXPECT_EQ(splitLines(readFile("\\MSG\\MESSAGE.DAT")).size(), 251u);
}

TEST_F(DailyRun, GarbageConfigurationLosesNothing) {
    const std::string longLine(10'000, 'Z');
    writeLimits(std::string("\x01\xff\r\r") + longLine + "\rK\r\x80\x81");
    writeFile("\\BBS\\RELAY\\CHANGE.TO", std::string("\0\0\0\0\0\0\0\0\0\0\0\0", 12) + "\r" + longLine);
    writeFile("\\BBS\\RELAY\\CHANGE.AT", "\r\r\r" + longLine + "\n");
    std::vector<std::string> lines = oldBulletins(253);
    lines.push_back(std::string(10'000, '9'));  // a number too long for any message
    writeBase(lines);
    run();
    const std::vector<std::string> kept = splitLines(readFile("\\MSG\\MESSAGE.DAT"));
    EXPECT_GE(kept.size(), 250u);
    expectEveryListedMessageOnDisk();
    // 254 lines over a limit of 250: the three oldest go, nothing else.
    EXPECT_FALSE(fileExists(messagePath(3)));
    for (long n = 4; n <= 253; ++n) EXPECT_TRUE(fileExists(messagePath(n))) << n;
}

TEST_F(DailyRun, RootStrayFilesGoButNotDirectoriesOrLinks) {
    writeFile("\\0STRAY.TXT", "x");
    writeFile("\\1STRAY", "x");
    writeFile("\\2KEEP.TXT", "x");
    std::filesystem::create_directories(root_ / "1DIR");
    const std::filesystem::path outside = root_.parent_path() / (root_.filename().string() + "_outside");
    std::filesystem::create_directories(outside);
    writeHostFile(outside / "target", "not ours");
    std::filesystem::create_symlink(outside / "target", root_ / "1LINK");
    writeBase(oldBulletins(3));
    run();
    EXPECT_FALSE(std::filesystem::exists(root_ / "0STRAY.TXT"));
    EXPECT_FALSE(std::filesystem::exists(root_ / "1STRAY"));
    EXPECT_TRUE(std::filesystem::exists(root_ / "2KEEP.TXT"));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "1DIR"));
    EXPECT_TRUE(std::filesystem::is_symlink(root_ / "1LINK"));
    EXPECT_EQ(readHostFile(outside / "target"), "not ours");
    std::filesystem::remove_all(outside);
}

class ArchiveRun : public DailyRun {
protected:
    // 50 backups and a few database copies, each with its own text.
    void storeSources(const std::string& tag) {
        for (int n = 1; n <= 50; ++n)
            writeFile("\\BBS\\RELAY\\" + std::to_string(n) + ".BAK", tag + " backup " + std::to_string(n) + "\r\n");
        for (int n = 1; n <= 3; ++n)
            writeFile("\\BBS\\DATABASE\\" + std::to_string(n) + ".MSG", tag + " saved " + std::to_string(n) + "\r\n");
    }
    void expectArchiveHolds(const std::string& archive, const std::string& tag, int count, const std::string& what) {
        const std::string text = readFile(archive);
        for (int n = 1; n <= count; ++n) {
            const std::string piece = tag + " " + what + " " + std::to_string(n) + "\r\n";
            EXPECT_NE(text.find(piece), std::string::npos) << archive << " " << piece;
            EXPECT_EQ(text.find(piece), text.rfind(piece)) << archive << " " << piece;
        }
    }
};

TEST_F(ArchiveRun, TwoRunsTheSameDayKeepBothArchives) {
    const std::string dbArchive = "\\BBS\\DATABASE\\03-12-MS.ARC";
    const std::string bakArchive = "\\BBS\\RELAY\\03-12-MS.ARC";
    storeSources("first");
    writeFixture("NO KILL");
    run();
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\1.BAK"));
    EXPECT_FALSE(fileExists("\\BBS\\DATABASE\\1.MSG"));
    expectArchiveHolds(bakArchive, "first", 50, "backup");
    expectArchiveHolds(dbArchive, "first", 3, "saved");

    storeSources("second");
    writeFixture("NO KILL");
    run();
    expectArchiveHolds(bakArchive, "first", 50, "backup");
    expectArchiveHolds(bakArchive, "second", 50, "backup");
    expectArchiveHolds(dbArchive, "first", 3, "saved");
    expectArchiveHolds(dbArchive, "second", 3, "saved");
    EXPECT_NE(readFile(dbArchive).find(messageText(7)), std::string::npos);
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\50.BAK"));
}

// The store's operations in the order the run made them, and a flush that fails on demand.
class RecordedFiles : public PassThroughStoreFiles {
public:
    using PassThroughStoreFiles::PassThroughStoreFiles;
    void append(std::string_view path, std::string_view bytes) override {
        inner_.append(path, bytes);
        log.push_back("append " + std::string(path));
    }
    void flush(std::string_view path) override {
        if (flushFails) throw DosError(kDeviceIoError, "flush failed");
        inner_.flush(path);
        log.push_back("flush " + std::string(path));
    }
    void remove(std::string_view path) override {
        inner_.remove(path);
        log.push_back("remove " + std::string(path));
    }
    std::vector<std::string> log;
    bool flushFails = false;
};

// A source is deleted only once the archive that took its bytes is on the disk.
TEST_F(ArchiveRun, TheArchiveIsFlushedBeforeItsSourcesGo) {
    storeSources("first");
    writeFixture("NO KILL");
    DriveStoreFiles drive(machine_.drive());
    RecordedFiles files(drive);
    runMaintenance(machine_, block_, files);
    int removedSources = 0;
    for (std::size_t i = 0; i < files.log.size(); ++i) {
        const std::string& op = files.log[i];
        const bool source =
            op.rfind("remove \\BBS\\RELAY\\", 0) == 0 && op.size() > 4 && op.substr(op.size() - 4) == ".BAK";
        const bool saved = op.rfind("remove \\BBS\\DATABASE\\", 0) == 0;
        if (!source && !saved) continue;
        ++removedSources;
        const std::string archive = std::string(source ? "\\BBS\\RELAY" : "\\BBS\\DATABASE") + "\\03-12-MS.ARC";
        // The last append to that archive before this removal was followed by its flush.
        std::size_t lastAppend = std::string::npos, lastFlush = std::string::npos;
        for (std::size_t j = 0; j < i; ++j) {
            if (files.log[j] == "append " + archive) lastAppend = j;
            if (files.log[j] == "flush " + archive) lastFlush = j;
        }
        ASSERT_NE(lastAppend, std::string::npos) << op;
        EXPECT_TRUE(lastFlush != std::string::npos && lastFlush > lastAppend)
            << op << " before the archive was flushed";
    }
    EXPECT_EQ(removedSources, 50 + 4);  // the backups, the database copies and message 7's copy
    expectArchiveHolds("\\BBS\\RELAY\\03-12-MS.ARC", "first", 50, "backup");
}

// A flush that fails deletes nothing and takes the archive back to what it held.
TEST_F(ArchiveRun, AFailedFlushKeepsEverySource) {
    storeSources("first");
    writeFile("\\BBS\\RELAY\\03-12-MS.ARC", "an older archive\r\n");
    writeFixture("NO KILL");
    DriveStoreFiles drive(machine_.drive());
    RecordedFiles files(drive);
    files.flushFails = true;
    runMaintenance(machine_, block_, files);
    for (int n = 1; n <= 50; ++n) EXPECT_TRUE(fileExists("\\BBS\\RELAY\\" + std::to_string(n) + ".BAK")) << n;
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(fileExists("\\BBS\\DATABASE\\" + std::to_string(n) + ".MSG")) << n;
    EXPECT_EQ(readFile("\\BBS\\RELAY\\03-12-MS.ARC"), "an older archive\r\n");
    EXPECT_FALSE(fileExists("\\BBS\\DATABASE\\03-12-MS.ARC"));
}

TEST_F(ArchiveRun, FortyNineBackupsAreNotArchived) {
    storeSources("first");
    std::filesystem::remove(host("\\BBS\\RELAY\\50.BAK"));
    writeFixture("NO KILL");
    run();
    EXPECT_TRUE(fileExists("\\BBS\\RELAY\\1.BAK"));
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\03-12-MS.ARC"));
}

}  // namespace
}  // namespace meridian
