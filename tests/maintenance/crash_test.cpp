// The daily run cut off at every one of its writes, by the process being killed or by a full
// disk: every message MESSAGE.DAT lists is still on disk, the directory is the old one or the
// new one whole, and a message killed in kill mode has its saved copy; what such a run leaves
// in \BBS\DATABASE goes at the next start.
#include <gtest/gtest.h>

#include "maintenance/daily_run.h"
#include "maintenance/maintenance_fixture.h"
#include "store_faults.h"

namespace meridian {
namespace {

using testing::directoryLine;

class MaintenanceCrash : public testing::MaintenanceTest {
protected:
    void storeBase() {
        std::filesystem::remove_all(host("\\MSG"));
        std::filesystem::remove_all(host("\\BBS\\DATABASE"));
        std::filesystem::remove_all(host("\\BBS\\RELAY"));
        machine_.drive().makeDirectory("\\MSG");
        machine_.drive().makeDirectory("\\BBS\\DATABASE");
        machine_.drive().makeDirectory("\\BBS\\RELAY");
        writeLimits("SYSOP\r\nNONE\r\nNONE\r\nKILL\r\n4\r\n");
        std::vector<std::string> lines = oldBulletins(8);
        lines[5] = directoryLine(6, 'B', "SYSOP", "USA", "01-02-1993");
        lines[6] = directoryLine(7, 'B', "SYSOP", "USA", "01-02-1993");
        writeBase(lines);
        writeFile("\\MERIDIAN\\COUNT.MSG", " 8\r\n");
        // Enough backups to archive, so the archive's writes are cut off too.
        for (int n = 1; n <= 50; ++n) writeFile("\\BBS\\RELAY\\" + std::to_string(n) + ".BAK", "backup\r\n");
        oldDirectory_ = readFile("\\MSG\\MESSAGE.DAT");
    }

    // Returns the writes the run made, or -1 when it was cut off.
    int runCutAt(int failingWrite, Fault fault) {
        DriveStoreFiles drive(machine_.drive());
        FaultyFiles files(drive, failingWrite, fault);
        try {
            runMaintenance(machine_, block_, files);
        } catch (const SimulatedKill&) {
            return -1;
        }
        return files.struck() ? -1 : files.writes();
    }

    void expectSound(const std::string& label) {
        const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
        ASSERT_FALSE(directory.empty()) << label;
        const bool whole = directory == oldDirectory_ || splitLines(directory).size() == 3;
        EXPECT_TRUE(whole) << label << "\n" << directory;
        for (const std::string& line : splitLines(directory)) {
            const long n = wholeNumber(line, kCounterNumber);
            EXPECT_TRUE(fileExists(messagePath(n))) << label << " lists " << n;
        }
        // A saved message that is gone has its copy in \BBS\DATABASE or the archive.
        for (long n : {6, 7}) {
            if (fileExists(messagePath(n))) continue;
            const std::string copy = messageText(n) + "\r\n";
            const bool saved = readFile("\\BBS\\DATABASE\\" + std::to_string(n) + ".MSG") == copy ||
                readFile("\\BBS\\DATABASE\\03-12-MS.ARC").find(copy) != std::string::npos;
            EXPECT_TRUE(saved) << label << " lost message " << n;
        }
    }

    std::string oldDirectory_;
};

TEST_F(MaintenanceCrash, EveryListedMessageSurvivesACutAtEachWrite) {
    storeBase();
    const int writes = runCutAt(1'000'000, Fault::Kill);
    ASSERT_GT(writes, 10);
    EXPECT_EQ(splitLines(readFile("\\MSG\\MESSAGE.DAT")).size(), 3u);
    for (Fault fault : {Fault::Kill, Fault::DiskFull}) {
        for (int cut = 1; cut <= writes; ++cut) {
            storeBase();
            runCutAt(cut, fault);
            expectSound(std::string(fault == Fault::Kill ? "killed" : "disk full") + " at write " +
                        std::to_string(cut));
        }
    }
}

// A run killed while it replaced a saved copy leaves the copy's new content under a work name
// beside it; the clean-up every program makes at its start removes it, and only it.
TEST_F(MaintenanceCrash, AWorkFileLeftInTheDatabaseGoesAtTheNextStart) {
    writeFile("\\BBS\\DATABASE\\~Ab12Cd.$$$", messageText(7) + "\r\n");
    writeFile("\\BBS\\DATABASE\\7.MSG", messageText(7) + "\r\n");
    writeFile("\\BBS\\DATABASE\\03-12-MS.ARC", "an archive\r\n");
    EXPECT_EQ(removeStaleWorkFiles(machine_.drive()), 1);
    EXPECT_FALSE(fileExists("\\BBS\\DATABASE\\~Ab12Cd.$$$"));
    EXPECT_EQ(readFile("\\BBS\\DATABASE\\7.MSG"), messageText(7) + "\r\n");
    EXPECT_EQ(readFile("\\BBS\\DATABASE\\03-12-MS.ARC"), "an archive\r\n");
}

}  // namespace
}  // namespace meridian
