// GATHER against an unlucky link and a full drive: an S line that comes in two frames, a TCP
// line that closes right after the last message, the key that abandons a message, a backup copy
// that fails, and a drive that fills up. Nothing is acknowledged that is not stored whole.
#include <gtest/gtest.h>

#include <algorithm>

#include "gather/gather.h"
#include "gather_station.h"
#include "platform/errors.h"
#include "reception/reception_fixture.h"
#include "store/store.h"
#include "store_faults.h"

namespace meridian::testing {
namespace {

constexpr sim::Micros kSecond = 1'000'000;

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

bool completeMessage(const std::string& text) {
    return text.rfind(std::string(kHeaderRule) + "\r\n", 0) == 0 && text.size() >= 5 &&
        text.substr(text.size() - 5) == "\r\n \r\n";
}

// GATHER with the TNC and the BBS behind it played by one scripted device on COM1 (a TNC on a
// serial server, reached over TCP): it answers the TNC commands and the BBS's part of the poll.
class GatherOverOneLink : public GatherStation {
protected:
    // The machine lets go of the device before the device goes.
    ~GatherOverOneLink() override {
        machine_.closeAllChannels();
        machine_.detach("COM1");
    }
    void directLink() {
        machine_.attach("COM1", link_);
        machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
        link_.giveUpAt = machine_.nowMicros() + 30 * 60 * kSecond;
        link_.when("\x03X", "cmd:");
        link_.when("C Q6UVW", "*** CONNECTED to Q6UVW\r[XX-1.0-H$]\rQ6UVW>\r");
        link_.when("[PU-4.37-NB$]", ">\r");
    }
    // The moment GATHER hands back, measured from the start of the run.
    std::string run(sim::Micros& tookMicros) {
        const sim::Micros startedAt = machine_.nowMicros();
        std::string program = runToHandBack();
        tookMicros = machine_.nowMicros() - startedAt;
        return program;
    }

    NeighbourBbs link_;
};

TEST_F(GatherOverOneLink, SLineInTwoFramesIsTakenWhole) {
    directLink();
    link_.when("F>", "SB ALL @ WW < Q2XYZ");
    link_.andLater(2'500'000, " $556_Q6UVW\r");
    link_.when("Ok - send it.", "Club news\rThe club meets at eight.\r\x1A\r");
    link_.when("F>", ">\r");
    answerDirectPoll("C Q6UVW");
    sim::Micros took = 0;
    EXPECT_EQ(run(took), "MERIDIAN");

    EXPECT_EQ(countOf(link_.heard, "Ok - send it.\r"), 1u) << link_.heard;
    const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(directory.size(), 1u) << machine_.screen().text();
    EXPECT_EQ(directory[0].substr(14), "ALL    WW     Q2XYZ   03-14-1993  0: Club news");
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "1$556_Q6UVW\r\n");
    EXPECT_NE(readFile("\\MSG\\1.MSG").find("      \r\nThe club meets at eight.\r\n \r\n"), std::string::npos);
}

// Unfinished lines are never taken, but the TNC's prompt, which has no line end, still is.
TEST_F(GatherOverOneLink, TncPromptWithoutLineEndStillEndsThePoll) {
    directLink();
    link_.when("F>", "\ncmd:");
    answerDirectPoll("C Q6UVW");
    sim::Micros took = 0;
    EXPECT_EQ(run(took), "MERIDIAN");
    EXPECT_LT(took, 60 * kSecond);
    EXPECT_TRUE(machine_.screen().shows("*** DISCONNECTED"));
}

// The neighbour sends its message with Ctrl-Z and closes the TCP line at once: the message is
// stored, and the lost line ends the poll at once, not after six silent minutes.
TEST_F(GatherOverOneLink, CloseRightAfterTheCtrlZStoresTheMessageAndEndsThePoll) {
    directLink();
    link_.when("F>", "SB ALL @ WW < Q6UVW $71_Q6UVW\r");
    link_.when("Ok - send it.", "Last words\rStored before the close.\r\x1A\r", true);
    block_.ownRoute = kStationRoute;
    answer("Sub port - (Y/N)_", "");
    answer("Set RETRY - (1 to 10)_", "");
    answer("Are you going to connect to more than 1 bbs in this session? ", "y");
    answer("If going thru a NODE type connect request now or just Enter key_", "");
    answer("Enter standard connect request_", "C Q6UVW");
    sim::Micros took = 0;
    EXPECT_EQ(run(took), "MERIDIAN");

    const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(directory.size(), 1u) << machine_.screen().text();
    EXPECT_NE(directory[0].find("Last words"), std::string::npos);
    EXPECT_TRUE(completeMessage(readFile("\\MSG\\1.MSG")));
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "1$71_Q6UVW\r\n");
    EXPECT_LT(took, 60 * kSecond);
    EXPECT_TRUE(machine_.screen().shows("The line to the TNC is lost.")) << machine_.screen().text();
    // No other BBS is offered over a line that is gone.
    EXPECT_FALSE(machine_.screen().shows("Connect to another?"));
    EXPECT_FALSE(machine_.channelOpen(1));
}

using GatherReception = GatherStation;

// The key that abandons a message is taken: it does not answer "Connect to another? ".
TEST_F(GatherReception, KeyThatAbandonsAMessageIsNotLeftForTheNextQuestion) {
    station(R"(
station Q6UVW
  timeout 60
  send "[XX-1.0-H$]"
  send ">"
  wait "[PU-4.37-NB$]"
  send ">"
  wait "F>"
  send "SB ALL @ WW < Q6UVW $81_Q6UVW"
  wait "Ok - send it."
  send "Subject"
  send "first line"
  pause 120
end
)");
    answer("Sub port - (Y/N)_", "");
    answer("Set RETRY - (1 to 10)_", "");
    answer("Are you going to connect to more than 1 bbs in this session? ", "y");
    answer("If going thru a NODE type connect request now or just Enter key_", "");
    answer("Enter standard connect request_", "C Q6UVW");
    machine_.pressKeyWhenShown("first line", "y");
    answer("Connect to another? ", "n");
    // Should a second poll start after all, these keys bring it to its end instead of a hang.
    for (int i = 0; i < 12; ++i) machine_.pressKeyAt(machine_.nowMicros() + 7'200 * kSecond, "\r");
    EXPECT_EQ(runToHandBack(), "MERIDIAN");
    EXPECT_TRUE(machine_.screen().shows("Connect to another? n")) << machine_.screen().text();
    EXPECT_EQ(countOf(sentToTnc1(), "RETRY 10\r"), 1u) << "a second poll was started";
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
}

// The backup copy of personal mail failing is not a failed reception: the rest is polled.
TEST_F(GatherReception, FailedBackupCopyDoesNotEndThePoll) {
    station(kThreeMessageBbs);
    std::filesystem::create_directories(host("\\BBS\\RELAY") / "2.BAK" / "2.MSG");
    answerDirectPoll("C Q6UVW-1");
    EXPECT_EQ(runToHandBack(), "MERIDIAN");
    const std::string heard = heardBy("Q6UVW-1");
    EXPECT_EQ(countOf(heard, "Ok - send it.\r"), 3u) << heard;
    EXPECT_EQ(countOf(heard, "F>\r"), 4u) << heard;
    EXPECT_EQ(fileLines("\\MSG\\MESSAGE.DAT").size(), 3u);
}

// A drive with a number of bytes free: a write that does not fit fails (DOS error 61) and fills
// the drive; renames, removals and empty files still work, as on a real full disk.
class FillingDrive : public PassThroughStoreFiles {
public:
    FillingDrive(StoreFiles& inner, std::size_t freeBytes) : PassThroughStoreFiles(inner), free_(freeBytes) {}
    void append(std::string_view path, std::string_view bytes) override {
        take(bytes.size());
        inner_.append(path, bytes);
    }
    void replace(std::string_view path, std::string_view content) override {
        take(content.size());
        inner_.replace(path, content);
    }
    std::unique_ptr<StoreWriter> create(std::string_view path) override {
        return std::make_unique<Writer>(*this, inner_.create(path));
    }

private:
    class Writer : public StoreWriter {
    public:
        Writer(FillingDrive& drive, std::unique_ptr<StoreWriter> inner) : drive_(drive), inner_(std::move(inner)) {}
        void write(std::string_view bytes) override {
            drive_.take(bytes.size());
            inner_->write(bytes);
        }
        void finish() override { inner_->finish(); }

    private:
        FillingDrive& drive_;
        std::unique_ptr<StoreWriter> inner_;
    };
    void take(std::size_t bytes) {
        if (bytes > free_) {
            free_ = 0;
            throw DosError(kDiskFull, "disk full");
        }
        free_ -= bytes;
    }
    std::size_t free_;
};

TEST_F(GatherReception, FullDriveAcknowledgesOnlyWhatIsStoredWhole) {
    // Every 100 bytes of free space from none to enough for all three messages, then plenty.
    std::vector<std::size_t> freeSpaces;
    for (std::size_t bytes = 0; bytes <= 1'500; bytes += 100) freeSpaces.push_back(bytes);
    freeSpaces.push_back(1'000'000);
    for (std::size_t freeBytes : freeSpaces) {
        SCOPED_TRACE(std::to_string(freeBytes) + " bytes free");
        for (const char* file : {"\\MSG\\MESSAGE.DAT", "\\MSG\\MESSAGE.FWD", "\\MSG\\MESSAGE.CNT",
                                 "\\BBS\\RELAY\\BID.NUM", "\\MERIDIAN\\COUNT.MSG", "\\BBS\\MFR\\Q8DEF.MFD"}) {
            std::filesystem::remove(host(file));
        }
        for (const std::string& name : storedMessageFiles()) std::filesystem::remove(host("\\MSG\\" + name));
        station(kThreeMessageBbs);
        answerDirectPoll("C Q6UVW-1");
        DriveStoreFiles drive(machine_.drive());
        FillingDrive filling(drive, freeBytes);
        try {
            runGatherOnStore(machine_, block_, filling);
            ADD_FAILURE() << "no hand-over";
        } catch (const HandOver& handOver) {
            EXPECT_EQ(handOver.program, "MERIDIAN");
        }
        machine_.advance(5 * kSecond);

        // An "Ok - send it." is followed by "F>" only for a message that is in the store; after
        // one that could not be stored nothing more is asked for.
        const std::vector<std::string> heard = linesOf(heardBy("Q6UVW-1"));
        const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
        const char* const titles[] = {"Club meeting on Friday", "For you", "TNC for sale"};
        std::size_t offered = 0;
        std::size_t acknowledged = 0;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            if (heard[i] != "Ok - send it.") continue;
            ASSERT_LT(offered, 3u);
            const char* title = titles[offered++];
            if (i + 1 >= heard.size() || heard[i + 1] != "F>") continue;
            ++acknowledged;
            EXPECT_TRUE(std::any_of(directory.begin(), directory.end(),
                                    [&](const std::string& line) { return line.find(title) != std::string::npos; }))
                << "acknowledged but not stored: " << title;
        }
        // (A message can be in the store and still not acknowledged: its routing step failed.)
        EXPECT_LE(acknowledged, directory.size());
        EXPECT_LE(offered, acknowledged + 1) << heardBy("Q6UVW-1");
        for (const std::string& line : directory) {
            const std::optional<DirectoryEntry> entry = parseDirectoryLine(line);
            ASSERT_TRUE(entry) << line;
            EXPECT_TRUE(completeMessage(readFile("\\MSG\\" + std::to_string(entry->number) + ".MSG"))) << line;
        }
        if (freeBytes >= 1'000'000) {
            EXPECT_EQ(acknowledged, 3u);
        }
        if (freeBytes == 0) {
            EXPECT_EQ(offered, 0u);
        }
        EXPECT_EQ(tnc1_->connectedTo(), "");
        if (::testing::Test::HasFailure()) return;
        // The next round starts on a fresh set of devices.
        machine_.detach("COM1");
        tnc1_.reset();
        air_.reset();
        block_.ownRoute = kStationRoute;
        block_.warmStart = 1;
        block_.addressedTnc = 1;
    }
}

}  // namespace
}  // namespace meridian::testing
