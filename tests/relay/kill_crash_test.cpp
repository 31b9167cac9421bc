// A kill cut off at every one of its writes, by the process being killed or by a full disk,
// leaves MESSAGE.DAT either the old directory or the new one, never a partial one, and no
// directory line without its message file.
#include <gtest/gtest.h>

#include "common/store.h"
#include "platform/errors.h"
#include "reception/reception_fixture.h"
#include "relay/kill.h"

namespace meridian {
namespace {

// The process is killed: nothing more reaches the disk.
struct SimulatedKill {};

enum class Fault { Kill, DiskFull };

// StoreFiles that count every write and cut off the Nth one: a kill throws SimulatedKill for it
// and for everything after it; a full disk fails it and every later write with DOS error 61.
class FaultyFiles : public StoreFiles {
public:
    FaultyFiles(StoreFiles& inner, int failingWrite, Fault fault)
        : inner_(inner), failingWrite_(failingWrite), fault_(fault) {}

    bool struck() const { return struck_; }

    std::optional<std::string> read(std::string_view path) override {
        beforeRead();
        return inner_.read(path);
    }
    std::string readPiece(std::string_view path, std::uint64_t offset, std::size_t count) override {
        beforeRead();
        return inner_.readPiece(path, offset, count);
    }
    std::optional<std::uint64_t> length(std::string_view path) override {
        beforeRead();
        return inner_.length(path);
    }
    void append(std::string_view path, std::string_view bytes) override {
        beforeWrite();
        inner_.append(path, bytes);
    }
    void replace(std::string_view path, std::string_view content) override {
        beforeWrite();
        inner_.replace(path, content);
    }
    void renameOver(std::string_view from, std::string_view to) override {
        beforeWrite();
        inner_.renameOver(from, to);
    }
    void remove(std::string_view path) override {
        beforeWrite();
        inner_.remove(path);
    }
    std::unique_ptr<StoreWriter> create(std::string_view path) override {
        beforeWrite();
        return std::make_unique<Writer>(*this, inner_.create(path));
    }

private:
    class Writer : public StoreWriter {
    public:
        Writer(FaultyFiles& owner, std::unique_ptr<StoreWriter> inner) : owner_(owner), inner_(std::move(inner)) {}
        // Half the bytes reach the file before the cut, as a real write may leave them.
        void write(std::string_view bytes) override {
            try {
                owner_.beforeWrite();
            } catch (...) {
                inner_->write(bytes.substr(0, bytes.size() / 2));
                throw;
            }
            inner_->write(bytes);
        }
        void finish() override {
            owner_.beforeWrite();
            inner_->finish();
        }

    private:
        FaultyFiles& owner_;
        std::unique_ptr<StoreWriter> inner_;
    };

    void beforeRead() {
        if (struck_ && fault_ == Fault::Kill) throw SimulatedKill{};
    }
    void beforeWrite() {
        ++writes_;
        if (struck_ && fault_ == Fault::Kill) throw SimulatedKill{};
        if (writes_ >= failingWrite_) {
            struck_ = true;
            if (fault_ == Fault::Kill) throw SimulatedKill{};
            throw DosError(kDiskFull, "disk full");
        }
    }

    StoreFiles& inner_;
    int failingWrite_;
    Fault fault_;
    int writes_ = 0;
    bool struck_ = false;
};

std::string record(long number) {
    return formatDirectoryLine(
        DirectoryEntry{number, 'P', 100 + number, "Q3RST", "Q6UVW", "Q5LMN", "03-14-1993", "Message " + std::to_string(number)});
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
            const std::string file = "\\MSG\\" + std::to_string(textValue(line.substr(0, 6))) + ".MSG";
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

TEST_F(KillCrashTest, KilledAtEveryWriteLeavesTheOldOrTheNewDirectory) { cutOffAtEveryWrite(Fault::Kill); }

TEST_F(KillCrashTest, DiskFullAtEveryWriteLeavesTheOldOrTheNewDirectory) { cutOffAtEveryWrite(Fault::DiskFull); }

}  // namespace
}  // namespace meridian
