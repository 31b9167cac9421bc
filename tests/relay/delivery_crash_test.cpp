// RELAY killed at every write of a run that delivers three personal messages, then run again:
// every message reaches the neighbour, and none twice. The one exception a crash cannot avoid:
// killed at the very write that records an acknowledgement, that message is still listed and
// goes again.
#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "relay_station.h"
#include "store_faults.h"

namespace meridian::testing {
namespace {

// The path of the last store operation that writes, seen before the files below it are asked:
// when those are cut off, it names the write that was struck.
class WritePlaces : public PassThroughStoreFiles {
public:
    using PassThroughStoreFiles::PassThroughStoreFiles;
    const std::string& lastWrite() const { return lastWrite_; }
    void append(std::string_view path, std::string_view bytes) override {
        lastWrite_ = path;
        inner_.append(path, bytes);
    }
    void truncate(std::string_view path, std::uint64_t length) override {
        lastWrite_ = path;
        inner_.truncate(path, length);
    }
    void replace(std::string_view path, std::string_view content) override {
        lastWrite_ = path;
        inner_.replace(path, content);
    }
    void renameOver(std::string_view from, std::string_view to) override {
        lastWrite_ = to;
        inner_.renameOver(from, to);
    }
    void remove(std::string_view path) override {
        lastWrite_ = path;
        inner_.remove(path);
    }
    std::unique_ptr<StoreWriter> create(std::string_view path) override {
        lastWrite_ = path;
        return inner_.create(path);
    }

private:
    std::string lastWrite_;
};

const char* const kNeighbour = "bbs Q6UVW\nend\n";
const char* const kTitles[] = {"For Q1AAA", "For Q2BBB", "For Q3CCC"};

class DeliveryCrash : public RelayStation {
protected:
    // The station as the operator left it: three personal messages listed for Q6UVW.
    void freshStation() {
        restartRadio();
        for (const auto& entry : std::filesystem::directory_iterator(root_)) std::filesystem::remove_all(entry.path());
        makeStationTree();
        const char* const to[] = {"Q1AAA", "Q2BBB", "Q3CCC"};
        for (long n = 1; n <= 3; ++n) {
            storeMessage(
                {n, 'P', to[n - 1], "Q6UVW", "Q5LMN", kTitles[n - 1], "", {"Hello " + std::to_string(n) + "."}});
        }
        neighbour("Q6UVW", {1, 2, 3});
    }
    // After a crash the TNC and the neighbour start afresh, and MERIDIAN hands over as always.
    void restartRadio() {
        if (tnc1_) {
            machine_.closeChannel(1);
            machine_.detach("COM1");
        }
        tnc1_.reset();
        air_.reset();
        block_ = HandoverBlock{};
        fillStationBlock(block_);
        block_.ownRoute = "#MYADD.CA.USA.NA";
        station(kNeighbour);
    }
    // How often the neighbour stored each message; the title of the last one it stored.
    std::map<std::string, int> storedByNeighbour(std::string* last = nullptr) const {
        std::map<std::string, int> stored;
        for (const std::string& note : air_->transcript().notes("Q6UVW")) {
            for (const char* title : kTitles) {
                if (note.rfind("stored message", 0) == 0 &&
                    note.find("\"" + std::string(title) + "\"") != std::string::npos) {
                    ++stored[title];
                    if (last) *last = title;
                }
            }
        }
        return stored;
    }
};

TEST_F(DeliveryCrash, KilledAtEveryWriteNoMessageIsLostOrDeliveredTwice) {
    int crashPoints = 0;
    int redelivered = 0;           // crash points after which some message went twice
    int redeliveredElsewhere = 0;  // ... other than at the write that records its acknowledgement
    int leftInTheBase = 0;         // delivered personal messages that were never killed
    for (int failing = 1; failing < 400; ++failing) {
        SCOPED_TRACE("crash at write " + std::to_string(failing));
        freshStation();
        DriveStoreFiles drive(machine_.drive());
        FaultyFiles faulty(drive, failing, Fault::Kill);
        WritePlaces places(faulty);
        try {
            runRelayOnStore(machine_, block_, places);
        } catch (const SimulatedKill&) {
        } catch (const HandOver&) {}
        if (!faulty.struck()) {
            // The run needed no more writes: it delivered all three, once each.
            for (const char* title : kTitles) EXPECT_EQ(storedByNeighbour()[title], 1) << title << dump();
            EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD")) << dump();
            break;
        }
        ++crashPoints;
        std::string lastStored;
        const std::map<std::string, int> before = storedByNeighbour(&lastStored);
        const std::string struck = places.lastWrite();

        restartRadio();
        expectHandedBack(runToHandBack());
        const std::map<std::string, int> after = storedByNeighbour();

        bool twice = false, twiceElsewhere = false;
        for (const char* title : kTitles) {
            const int times = (before.count(title) ? before.at(title) : 0) + (after.count(title) ? after.at(title) : 0);
            EXPECT_GE(times, 1) << title << " never reached the neighbour; struck " << struck << "\n" << dump();
            if (times > 1) {
                twice = true;
                const bool inFlight = title == lastStored && struck == "\\BBS\\MFR\\Q6UVW.MFD";
                if (!inFlight) twiceElsewhere = true;
                EXPECT_TRUE(inFlight) << title << " delivered " << times << " times; struck " << struck;
            }
        }
        redelivered += twice;
        redeliveredElsewhere += twiceElsewhere;
        EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD")) << "struck " << struck << "\n" << dump();
        // Killed between the list and the kill, a delivered message stays in the base, off every list.
        for (long n = 1; n <= 3; ++n) leftInTheBase += fileExists(storepath::messageFile(n));
    }
    std::cout << "[ figures  ] re-delivered after " << redelivered << " of " << crashPoints << " kill points ("
              << redeliveredElsewhere << " not at the write recording the acknowledgement); " << leftInTheBase
              << " delivered messages left unkilled\n";
    EXPECT_GT(crashPoints, 10) << "the run should take a good number of writes";
    EXPECT_EQ(redeliveredElsewhere, 0);
}

}  // namespace
}  // namespace meridian::testing
