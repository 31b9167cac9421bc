// A kill cut off at every one of its writes, by the process being killed or by a full disk,
// leaves MESSAGE.DAT either the old directory or the new one, never a partial one, and no
// directory line without its message file.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "reception/reception_fixture.h"
#include "relay/kill.h"
#include "store/store.h"
#include "store_faults.h"

namespace meridian {
namespace {

std::string record(long number) {
    return formatDirectoryLine(DirectoryEntry{number, 'P', 100 + number, "Q3RST", "Q6UVW", "Q5LMN", "03-14-1993",
                                              "Message " + std::to_string(number)});
}

class KillCrashTest : public testing::StationTest {
protected:
    KillCrashTest() : relay_(machine_, block_) {}

    void storeBase() {
        std::filesystem::remove_all(host("\\MSG"));
        machine_.drive().makeDirectory("\\MSG");
        std::string directory;
        for (long n = 1; n <= 10; ++n) {
            directory += record(n) + "\r\n";
            writeFile("\\MSG\\" + std::to_string(n) + ".MSG", "message " + std::to_string(n) + "\r\n");
        }
        writeFile("\\MSG\\MESSAGE.DAT", directory);
        writeFile("\\MERIDIAN\\COUNT.MSG", " 10\r\n");
        block_.partnerCall = block_.ownCall;
        block_.quietMode = 1;
    }
    std::string newDirectory() const {
        std::string directory;
        for (long n = 1; n <= 10; ++n) {
            if (n != 3 && n != 7) directory += (record(n) + std::string(80, ' ')).substr(0, 80) + "\r\n";
        }
        return directory;
    }

    void expectOldOrNew(const std::string& oldDirectory) {
        const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
        const bool isOld = directory == oldDirectory;
        EXPECT_TRUE(isOld || directory == newDirectory()) << "a partial directory:\n" << directory;
        for (const std::string& line : splitLines(directory)) {
            const std::string file =
                "\\MSG\\" + std::to_string(wholeNumber(line.substr(0, 6), kCounterNumber)) + ".MSG";
            EXPECT_TRUE(fileExists(file)) << "directory line without its message file: " << line;
        }
        const std::string count = readFile("\\MERIDIAN\\COUNT.MSG");
        EXPECT_TRUE(count == " 10\r\n" || count == " 8 \r\n") << count;
        if (isOld) {
            EXPECT_EQ(count, " 10\r\n") << "the count changed with the old directory";
            for (long n = 1; n <= 10; ++n) EXPECT_TRUE(fileExists("\\MSG\\" + std::to_string(n) + ".MSG")) << n;
        }
    }

    void cutOffAtEveryWrite(Fault fault) {
        int completedAt = 0;
        for (int failing = 1; failing < 50 && completedAt == 0; ++failing) {
            SCOPED_TRACE("write " + std::to_string(failing));
            storeBase();
            const std::string oldDirectory = readFile("\\MSG\\MESSAGE.DAT");
            DriveStoreFiles drive(machine_.drive());
            FaultyFiles faulty(drive, failing, fault);
            block_.commandLine = "K 3 7 ";
            bool killed = false;
            try {
                killMessages(relay_, faulty);
            } catch (const SimulatedKill&) {
                killed = true;
            }
            if (!faulty.struck()) completedAt = failing;
            EXPECT_EQ(killed, fault == Fault::Kill && faulty.struck());
            expectOldOrNew(oldDirectory);
            if (::testing::Test::HasFailure()) return;

            // The station comes back and the kill is run again: the base ends up as a whole kill leaves it.
            block_.commandLine = "K 3 7 ";
            killMessages(relay_);
            EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), newDirectory());
        }
        EXPECT_GT(completedAt, 4) << "the kill should take a good number of writes";
    }

    Relay relay_;
};

TEST_F(KillCrashTest, KilledAtEveryWriteLeavesTheOldOrTheNewDirectory) {
    cutOffAtEveryWrite(Fault::Kill);
}

TEST_F(KillCrashTest, DiskFullAtEveryWriteLeavesTheOldOrTheNewDirectory) {
    cutOffAtEveryWrite(Fault::DiskFull);
}

}  // namespace
}  // namespace meridian
