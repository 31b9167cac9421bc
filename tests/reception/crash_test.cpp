// A reception cut off at every one of its writes, by the process being killed or by a full
// disk, leaves the store consistent, and the message offered again afterwards is not lost:
// it is on its neighbour's list and flagged, or its BID is not known and it is taken again.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/errors.h"
#include "reception/reception_fixture.h"
#include "store/store.h"
#include "store_faults.h"

namespace meridian {
namespace {

struct StoreSnapshot {
    std::string directory;
    std::string forward;
    long lastNumber = 0;
};

// The message offered while the writes are cut off, and where the routing step lists it.
struct Offer {
    const char* name;
    const char* sLine;
    const char* body;
    const char* bid;
    const char* listedFor;
};

const char* const kBody =
    "Crash test\rR:930314/0800Z @:Q6UVW.CA.USA.NA Town\rR:930313/0700Z @:Q4PQR.TX.USA.NA\rLine one\rLine two\r/EX\r";
const Offer kOffers[] = {
    {"personal mail", "SP Q3RST @ Q7ABC.NY.USA.NA < Q5LMN $B1_Q6UVW", kBody, "$B1_Q6UVW", "Q7ABC"},
    {"bulletin", "SB ALL @ WW < Q5LMN $C1_Q6UVW", kBody, "$C1_Q6UVW", "Q8DEF"},
};

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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
    // Every line file the reception and the routing step append to, by DOS path.
    std::vector<std::string> lineFiles() const {
        std::vector<std::string> paths{"\\MSG\\MESSAGE.DAT",        "\\MSG\\MESSAGE.FWD",
                                       "\\BBS\\RELAY\\BID.NUM",     "\\BBS\\RELAY\\ADDRS.BBS",
                                       "\\BBS\\RELAY\\ADDRESS.BBS", "\\MERIDIAN\\HOLDING.MSG"};
        for (const auto& entry : std::filesystem::directory_iterator(host("\\BBS\\MFR"))) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && name.substr(name.size() - 4) == ".MFD") paths.push_back("\\BBS\\MFR\\" + name);
        }
        return paths;
    }
    std::vector<long> listed(std::string_view call) const {
        std::vector<long> numbers;
        for (const std::string& line : splitLines(readFile("\\BBS\\MFR\\" + std::string(call) + ".MFD"))) {
            numbers.push_back(wholeNumber(line, kCounterNumber));
        }
        return numbers;
    }
    // The message number BID.NUM records for a BID; 0 when the BID is not known.
    long numberWithBid(std::string_view bid) const {
        for (const std::string& line : splitLines(readFile("\\BBS\\RELAY\\BID.NUM"))) {
            if (line.find(bid) != std::string::npos) return wholeNumber(line, kCounterNumber);
        }
        return 0;
    }
    // A message whose BID is known is where the forwarder finds it: on its neighbour's list,
    // in MESSAGE.FWD, with the mail flag up.
    void expectForwardedIfKnown(const Offer& offer) {
        const long number = numberWithBid(offer.bid);
        if (number == 0) return;
        const std::vector<long> numbers = listed(offer.listedFor);
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), number), numbers.end())
            << "message " << number << " is known by its BID but on no list";
        EXPECT_EQ(readFile("\\BBS\\MFR\\MAIL"), "YES\r\n") << "message " << number << " is known but not flagged";
        bool inForward = false;
        for (const std::string& line : splitLines(readFile("\\MSG\\MESSAGE.FWD"))) {
            std::optional<DirectoryEntry> entry = parseDirectoryLine(line);
            if (entry && entry->number == number) inForward = true;
        }
        EXPECT_TRUE(inForward) << "message " << number << " is known but not in MESSAGE.FWD";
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
        for (const std::string& path : lineFiles()) {
            const std::string text = readFile(path);
            EXPECT_TRUE(text.empty() || text.substr(text.size() - 2) == "\r\n") << "a half line in " << path;
        }
        for (const std::string& line : splitLines(directory + forward)) {
            EXPECT_LE(line.size(), 101u) << "lines glued together: " << line;
        }
        for (const std::string& path : lineFiles()) {
            if (path.substr(0, 9) != "\\BBS\\MFR\\") continue;
            for (const std::string& line : splitLines(readFile(path)))
                EXPECT_TRUE(allDigits(line)) << path << ": " << line;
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
            EXPECT_TRUE(numbers.count(wholeNumber(line, kCounterNumber)))
                << "BID recorded for a message not in the directory: " << line;
            const std::size_t dollar = line.find('$');
            EXPECT_TRUE(dollar != std::string::npos && allDigits(line.substr(0, dollar)) &&
                        line.find('$', dollar + 1) == std::string::npos)
                << "BID.NUM line glued or cut: " << line;
        }
    }

    std::size_t timesStored(std::string_view subject) {
        std::size_t count = 0;
        for (const std::string& line : splitLines(readFile("\\MSG\\MESSAGE.DAT"))) {
            if (line.find(subject) != std::string::npos) ++count;
        }
        return count;
    }

    void cutOffAtEveryWrite(Fault fault, const Offer& offer) {
        int completedAt = 0;
        for (int failing = 1; failing < 200 && completedAt == 0; ++failing) {
            SCOPED_TRACE("write " + std::to_string(failing));
            wipeStore();
            reopenLink();
            receive("SB ALL @ USA $A1_Q6UVW", "Earlier message\rText\r/EX\r");
            // The earlier bulletin raised the mail flag; the offer must raise it itself.
            std::filesystem::remove(host("\\BBS\\MFR\\MAIL"));
            const StoreSnapshot before = snapshot();

            reopenLink();
            DriveStoreFiles drive(machine_.drive());
            FaultyFiles faulty(drive, failing, fault);
            neighbour_.when("Ok - send it.", offer.body);
            block_.commandLine = offer.sLine;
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
            expectForwardedIfKnown(offer);
            if (::testing::Test::HasFailure()) return;

            // The station comes back and the neighbour offers the message again: it is taken
            // then, unless its BID is known, and then it was already on its way.
            const bool knownAfterCut = numberWithBid(offer.bid) != 0;
            const std::size_t storedAfterCut = timesStored("Crash test");
            const StoreSnapshot afterCut = snapshot();
            reopenLink();
            receive(offer.sLine, offer.body);
            expectConsistent(afterCut);
            EXPECT_EQ(timesStored("Crash test"), storedAfterCut + (knownAfterCut ? 0 : 1));
            EXPECT_EQ(timesStored("Earlier message"), 1u);
            ASSERT_NE(numberWithBid(offer.bid), 0);
            expectForwardedIfKnown(offer);
        }
        EXPECT_GT(completedAt, 10) << "the reception should take a good number of writes";
        std::printf("%s: completed at %d\n", offer.name, completedAt);
    }
};

TEST_F(CrashTest, KilledAtEveryWriteLeavesTheStoreConsistentAndTheMessageOnItsWay) {
    for (const Offer& offer : kOffers) {
        SCOPED_TRACE(offer.name);
        cutOffAtEveryWrite(Fault::Kill, offer);
    }
}

TEST_F(CrashTest, DiskFullAtEveryWriteLeavesTheStoreConsistentAndTheMessageOnItsWay) {
    for (const Offer& offer : kOffers) {
        SCOPED_TRACE(offer.name);
        cutOffAtEveryWrite(Fault::DiskFull, offer);
    }
}

}  // namespace
}  // namespace meridian
