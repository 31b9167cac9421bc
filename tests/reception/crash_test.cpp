// A reception cut off at every one of its writes, by the process being killed or by a full
// disk, leaves the store consistent, and the message offered again afterwards is not lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/store.h"
#include "platform/errors.h"
#include "reception/reception_fixture.h"

namespace meridian {
namespace {

// The process is killed: nothing more reaches the disk.
struct SimulatedKill {};

enum class Fault { Kill, DiskFull };

// StoreFiles that count every write and cut off the Nth one: a kill throws SimulatedKill for it
// and everything after it; a full disk fails it and every later write with DOS error 61.
class FaultyFiles : public StoreFiles {
public:
    FaultyFiles(StoreFiles& inner, int failingWrite, Fault fault)
        : inner_(inner), failingWrite_(failingWrite), fault_(fault) {}

    int writes() const { return writes_; }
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
        void write(std::string_view bytes) override {
            owner_.beforeWrite();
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

struct StoreSnapshot {
    std::string directory;
    std::string forward;
    long lastNumber = 0;
};

const char* const kSLine = "SP Q3RST @ Q7ABC.NY.USA.NA < Q5LMN $B1_Q6UVW";
const char* const kOffer =
    "Crash test\rR:930314/0800Z @:Q6UVW.CA.USA.NA Town\rR:930313/0700Z @:Q4PQR.TX.USA.NA\rLine one\rLine two\r/EX\r";

class CrashTest : public testing::StationTest {
protected:
    void wipeStore() {
        for (const char* dir : {"\\MSG", "\\BBS\\RELAY", "\\BBS\\MFR"}) {
            for (const auto& entry : std::filesystem::directory_iterator(host(dir))) std::filesystem::remove(entry);
        }
        writeFile("\\MERIDIAN\\RELAY.BBS", "Q6UVW .CA .USA .NA\r\nQ7ABC .NY\r\nQ8DEF .WW\r\n");
        std::filesystem::remove(host("\\MERIDIAN\\COUNT.MSG"));
        std::filesystem::remove(host("\\MERIDIAN\\HOLDING.MSG"));
    }
    // A new start after a cut-off: the link is opened afresh, nothing of the old offer waits.
    void reopenLink() {
        machine_.advance(10'000'000);
        machine_.closeChannel(1);
        neighbour_.reset();
        machine_.openChannel(1, "COM1:9600,N,8,1");
    }
    StoreSnapshot snapshot() {
        DriveStoreFiles files(machine_.drive());
        return StoreSnapshot{readFile("\\MSG\\MESSAGE.DAT"), readFile("\\MSG\\MESSAGE.FWD"), lastMessageNumber(files)};
    }
    static bool completeMessage(const std::string& text) {
        return text.rfind(std::string(kHeaderRule) + "\r\n", 0) == 0 && text.size() >= 5 &&
               text.substr(text.size() - 5) == "\r\n \r\n";
    }

    void expectConsistent(const StoreSnapshot& before) {
        const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
        const std::string forward = readFile("\\MSG\\MESSAGE.FWD");
        EXPECT_EQ(directory.substr(0, before.directory.size()), before.directory) << "MESSAGE.DAT lost lines";
        EXPECT_EQ(forward.substr(0, before.forward.size()), before.forward) << "MESSAGE.FWD lost lines";
        for (const std::string* text : {&directory, &forward}) {
            EXPECT_TRUE(text->empty() || text->substr(text->size() - 2) == "\r\n") << "a half line";
        }
        std::set<long> numbers;
        const std::vector<std::string> directoryLines = splitLines(directory);
        for (const std::string& line : directoryLines) {
            std::optional<DirectoryEntry> entry = parseDirectoryLine(line);
            ASSERT_TRUE(entry) << line;
            numbers.insert(entry->number);
            const std::string file = "\\MSG\\" + std::to_string(entry->number) + ".MSG";
            EXPECT_TRUE(fileExists(file)) << "directory line without its message file: " << line;
        }
        for (const std::string& line : splitLines(forward)) {
            EXPECT_NE(std::find(directoryLines.begin(), directoryLines.end(), line), directoryLines.end())
                << "forward line not in the directory: " << line;
        }
        for (const auto& entry : std::filesystem::directory_iterator(host("\\MSG"))) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && name.substr(name.size() - 4) == ".MSG") {
                EXPECT_TRUE(completeMessage(readFile("\\MSG\\" + name))) << "half message under its name: " << name;
            }
        }
        DriveStoreFiles files(machine_.drive());
        const long last = lastMessageNumber(files);
        EXPECT_GE(last, before.lastNumber) << "MESSAGE.CNT went back";
        if (!numbers.empty()) {
            EXPECT_GE(last, *numbers.rbegin());
        }
        for (const std::string& line : splitLines(readFile("\\BBS\\RELAY\\BID.NUM"))) {
            EXPECT_TRUE(numbers.count(textValue(line))) << "BID recorded for a message not in the directory: " << line;
        }
    }

    std::size_t timesStored(std::string_view subject) {
        std::size_t count = 0;
        for (const std::string& line : splitLines(readFile("\\MSG\\MESSAGE.DAT"))) {
            if (line.find(subject) != std::string::npos) ++count;
        }
        return count;
    }

    void cutOffAtEveryWrite(Fault fault) {
        int completedAt = 0;
        for (int failing = 1; failing < 200 && completedAt == 0; ++failing) {
            SCOPED_TRACE("write " + std::to_string(failing));
            wipeStore();
            reopenLink();
            receive("SB ALL @ USA $A1_Q6UVW", "Earlier message\rText\r/EX\r");
            const StoreSnapshot before = snapshot();

            reopenLink();
            DriveStoreFiles drive(machine_.drive());
            FaultyFiles faulty(drive, failing, fault);
            neighbour_.when("Ok - send it.", kOffer);
            block_.commandLine = kSLine;
            bool killed = false;
            try {
                receiveMessage(machine_, block_, faulty);
            } catch (const SimulatedKill&) {
                killed = true;
            }
            if (!faulty.struck()) completedAt = failing;
            if (fault == Fault::DiskFull && faulty.struck()) {
                EXPECT_GE(block_.abortFlag, 1);
            }
            EXPECT_EQ(killed, fault == Fault::Kill && faulty.struck());
            expectConsistent(before);
            if (::testing::Test::HasFailure()) return;

            // The station comes back and the neighbour offers the message again: it is stored
            // then (or was already, and the BID is known).
            const StoreSnapshot afterCut = snapshot();
            reopenLink();
            receive(kSLine, kOffer);
            expectConsistent(afterCut);
            EXPECT_GE(timesStored("Crash test"), 1u);
            EXPECT_EQ(timesStored("Earlier message"), 1u);
        }
        EXPECT_GT(completedAt, 10) << "the reception should take a good number of writes";
        std::printf("completed at %d\n", completedAt);
    }
};

TEST_F(CrashTest, KilledAtEveryWriteLeavesTheStoreConsistent) { cutOffAtEveryWrite(Fault::Kill); }

TEST_F(CrashTest, DiskFullAtEveryWriteLeavesTheStoreConsistent) { cutOffAtEveryWrite(Fault::DiskFull); }

}  // namespace
}  // namespace meridian
