// GATHER on the simulated machine against simulated BBSs and nodes: the operator's answers, the
// identification, messages into the store, the ways a poll ends, bad input from the other side,
// and the hand-back that always follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/time_limits.h"
#include "gather/gather.h"
#include "gather_station.h"
#include "platform/keys.h"

namespace meridian::testing {
namespace {

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// What MERIDIAN must find whenever GATHER hands back.
void expectHandedBack(const std::string& program, const sim::SimMachine& machine, const HandoverBlock& block) {
    EXPECT_EQ(program, "MERIDIAN");
    EXPECT_FALSE(machine.channelOpen(1));
    EXPECT_FALSE(machine.channelOpen(2));
    EXPECT_EQ(block.warmStart, 1);
    EXPECT_EQ(block.partnerCall, "");
    EXPECT_EQ(block.ownRoute, kStationRoute);
    EXPECT_EQ(block.linkUp, 0);
    EXPECT_EQ(block.addressedTnc, block.tncNumber1);
}

using GatherPoll = GatherStation;

TEST_F(GatherPoll, ThreeMessagesArriveInTheStoreAndOnTheNeighbourLists) {
    station(kThreeMessageBbs);
    answerDirectPoll("c q6uvw-1");
    const std::string program = runToHandBack();
    expectHandedBack(program, machine_, block_);

    // The identification order, then one "F>" after each stored message.
    const std::string heard = heardBy("Q6UVW-1");
    const std::size_t id = heard.find("[PU-4.37-NB$]\r");
    const std::size_t firstAsk = heard.find("F>\r");
    ASSERT_NE(id, std::string::npos) << dump();
    ASSERT_NE(firstAsk, std::string::npos);
    EXPECT_LT(id, firstAsk);
    EXPECT_EQ(countOf(heard, "Ok - send it.\r"), 3u);
    EXPECT_EQ(countOf(heard, "F>\r"), 4u);
    EXPECT_LT(heard.rfind("Ok - send it."), heard.rfind("F>\r"));

    // The store holds what the neighbour sent, in order.
    const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(directory.size(), 3u);
    EXPECT_NE(directory[0].find("Club meeting"), std::string::npos);
    EXPECT_NE(directory[1].find("For you"), std::string::npos);
    EXPECT_NE(directory[2].find("TNC for sale"), std::string::npos);
    const std::string first = readFile("\\MSG\\1.MSG");
    EXPECT_NE(first.find("The club meets at eight.\r\nBring a radio.\r\n"), std::string::npos);
    EXPECT_NE(readFile("\\MSG\\2.MSG").find("Hello Q9XYZ, see you there.\r\n"), std::string::npos);
    EXPECT_NE(readFile("\\MSG\\3.MSG").find("Works fine.\r\n"), std::string::npos);
    const std::string bids = readFile("\\BBS\\RELAY\\BID.NUM");
    EXPECT_NE(bids.find("$1001_Q6UVW"), std::string::npos);
    EXPECT_NE(bids.find("$1002_Q6UVW"), std::string::npos);
    // Both bulletins go on to the neighbour RELAY.BBS names for WW and USA; the personal mail stays.
    EXPECT_EQ(fileLines("\\BBS\\MFR\\Q8DEF.MFD"), (std::vector<std::string>{"1", "3"}));

    // The poll's commands to the TNC, and the disconnect at its end.
    const std::vector<std::string>& commands = tnc1_->commands();
    auto at = [&](const std::string& command) {
        return std::find(commands.begin(), commands.end(), command) - commands.begin();
    };
    EXPECT_LT(at("STREAMSW $7E/$7C"), at("RETRY 10"));
    EXPECT_LT(at("RETRY 10"), at("MONI OFF"));
    EXPECT_LT(at("CONOK OFF"), at("X"));
    EXPECT_LT(at("X"), at("C Q6UVW-1"));
    EXPECT_LT(at("C Q6UVW-1"), static_cast<long>(commands.size()));
    EXPECT_NE(std::find(commands.begin(), commands.end(), "D"), commands.end());
    EXPECT_EQ(tnc1_->connectedTo(), "");
    EXPECT_EQ(tnc1_->setting("RETRY"), "10");
    // The PBBS.CNF second section was read for the poll.
    EXPECT_EQ(block_.dupBidAnswer, kDupBidText);
    EXPECT_EQ(block_.qthText, "Springfield");
    EXPECT_EQ(block_.privilegedCalls, "Q9XYZ");
    EXPECT_EQ(block_.forwardMode, 1);
    EXPECT_TRUE(machine_.screen().shows("*** DISCONNECTED"));
}

// The operator's answers at the start and at the poll set-up, as they reach the TNC.
struct PromptCase {
    const char* subPort;
    const char* retry;
    const char* streamSent;
    const char* retrySent;
};

class GatherPrompts : public GatherStation, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(GatherPrompts, AnswersBecomeTncCommands) {
    const PromptCase& c = GetParam();
    station(kThreeMessageBbs);
    answer("Sub port - (Y/N)_", c.subPort);
    answer("Set RETRY - (1 to 10)_", c.retry);
    answer("Are you going to connect to more than 1 bbs in this session? ", "");
    answer("If going thru a NODE type connect request now or just Enter key_", "");
    answer("Enter standard connect request_", "NOTHING");
    expectHandedBack(runToHandBack(), machine_, block_);
    const std::string sent = sentToTnc1();
    const std::size_t streamSwitch = sent.find("STREAMSW $7E/$7C\r");
    ASSERT_NE(streamSwitch, std::string::npos);
    EXPECT_EQ(sent.find(std::string(c.streamSent) + "\r", streamSwitch), streamSwitch + 17) << sent;
    EXPECT_NE(sent.find(std::string(c.retrySent) + "\r"), std::string::npos) << sent;
}

INSTANTIATE_TEST_SUITE_P(Answers, GatherPrompts,
                         ::testing::Values(PromptCase{"y", "", "~A", "RETRY 10"},
                                           PromptCase{"Y", "25", "~A", "RETRY 25"},
                                           PromptCase{"n", "3", "|A", "RETRY 3"},
                                           PromptCase{"", "", "|A", "RETRY 10"}));

// With two TNCs the COM number picks the TNC the poll runs on; one that names neither is TNC 1.
struct ComCase {
    const char* answer;
    const char* pollDevice;
    const char* otherDevice;
};

class GatherComNumber : public GatherStation, public ::testing::WithParamInterface<ComCase> {};

TEST_P(GatherComNumber, PollRunsOnTheChosenTnc) {
    const ComCase& c = GetParam();
    station(kThreeMessageBbs, true);
    answer("Enter COM port number - (1/4)_", c.answer);
    answerDirectPoll("C Q6UVW-1");
    expectHandedBack(runToHandBack(), machine_, block_);
    EXPECT_EQ(fileLines("\\MSG\\MESSAGE.DAT").size(), 3u);
    EXPECT_NE(machine_.sentTo(c.pollDevice).find("C Q6UVW-1\r"), std::string::npos);
    EXPECT_NE(machine_.sentTo(c.pollDevice).find("STREAMSW $7E/$7C\r"), std::string::npos);
    EXPECT_NE(machine_.sentTo(c.pollDevice).find("RETRY 10\r"), std::string::npos);
    EXPECT_EQ(machine_.sentTo(c.otherDevice).find("RETRY 10\r"), std::string::npos);
    // At the end of the poll the other TNC hears the disconnect too.
    EXPECT_NE(machine_.sentTo(c.otherDevice)
                  .find("\x03"
                        "D\rD\r"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, GatherComNumber,
                         ::testing::Values(ComCase{"2", "COM2", "COM1"}, ComCase{"1", "COM1", "COM2"},
                                           ComCase{"7", "COM1", "COM2"}, ComCase{"", "COM1", "COM2"}));

TEST_F(GatherPoll, KnownBidIsAnsweredWithTheConfiguredTextAndNotStored) {
    station(kThreeMessageBbs);
    writeFile("\\BBS\\RELAY\\BID.NUM", "$1001_Q6UVW\r\n");
    answerDirectPoll("C Q6UVW-1");
    expectHandedBack(runToHandBack(), machine_, block_);
    const std::string heard = heardBy("Q6UVW-1");
    EXPECT_NE(heard.find(std::string(kDupBidText) + "\r"), std::string::npos) << heard;
    EXPECT_EQ(countOf(heard, "Ok - send it.\r"), 2u);
    const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(directory.size(), 2u);
    EXPECT_NE(directory[0].find("For you"), std::string::npos);
    EXPECT_NE(directory[1].find("TNC for sale"), std::string::npos);
    EXPECT_EQ(countOf(readFile("\\BBS\\RELAY\\BID.NUM"), "$1001_Q6UVW"), 1u);
}

TEST_F(GatherPoll, SilentBbsIsDisconnectedAfterSixMinutes) {
    station("station Q6UVW\nend\n");
    answerDirectPoll("C Q6UVW");
    const sim::Micros startedAt = machine_.nowMicros();
    expectHandedBack(runToHandBack(), machine_, block_);
    const double seconds = static_cast<double>(machine_.nowMicros() - startedAt) / 1e6;
    EXPECT_GE(seconds, 361);
    EXPECT_LT(seconds, 420);
    EXPECT_EQ(tnc1_->connectedTo(), "");
    EXPECT_NE(std::find(tnc1_->commands().begin(), tnc1_->commands().end(), "D"), tnc1_->commands().end());
    EXPECT_EQ(heardBy("Q6UVW"), "");
}

// The TNC, with the time each line from the program reached it.
class TimedTnc : public sim::Device {
public:
    explicit TimedTnc(sim::Device& tnc) : tnc_(tnc) {}
    // After the wrapper is attached in the TNC's place: what the TNC says goes through it, and
    // when it last said something is kept.
    void takeOver(std::function<Micros()> clock) {
        tnc_.setOutput([this, clock](std::string_view bytes) {
            if (!disconnected_) lastSaidAt = clock();
            send(bytes);
        });
    }
    Micros lastSaidAt = 0;
    void lineOpened(const SerialSettings& settings, Micros now) override { tnc_.lineOpened(settings, now); }
    void lineClosed(Micros now) override { tnc_.lineClosed(now); }
    void receive(std::string_view bytes, Micros now) override {
        for (char c : bytes) {
            // The Ctrl-C of the disconnect after the connect request: what the TNC says from
            // here on answers the station, not the BBS.
            if (c == '\x03' && !lines.empty() && firstAt("C Q6UVW")) disconnected_ = true;
            if (c != '\r') {
                line_ += c;
                continue;
            }
            lines.emplace_back(line_, now);
            line_.clear();
        }
        tnc_.receive(bytes, now);
    }
    void advance(Micros now) override { tnc_.advance(now); }
    std::optional<Micros> nextWake() const override { return tnc_.nextWake(); }
    // When the first line `text` arrived.
    std::optional<Micros> firstAt(const std::string& text) const {
        for (const auto& [line, at] : lines) {
            if (line == text) return at;
        }
        return std::nullopt;
    }
    std::vector<std::pair<std::string, Micros>> lines;

private:
    sim::Device& tnc_;
    std::string line_;
    bool disconnected_ = false;
};

// The poll's silence limit is the neighbour's six minutes on the clock, as RELAY's and the
// forwarding partner's are, from the last the BBS's side said to the disconnect (a line is
// taken at the next one-second pass after it came, the poll looks round once a second, and the
// screen work and tones between two looks take their time too).
TEST_F(GatherPoll, SilenceLimitIsTheNeighboursSixMinutesOnTheClock) {
    station("station Q6UVW\nend\n");
    TimedTnc timed(*tnc1_);
    machine_.closeAllChannels();
    machine_.attach("COM1", timed);
    timed.takeOver([this] { return machine_.nowMicros(); });
    machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    answerDirectPoll("C Q6UVW");
    expectHandedBack(runToHandBack(), machine_, block_);
    const std::optional<Micros> disconnectAt = timed.firstAt(
        "\x03"
        "D");
    ASSERT_TRUE(disconnectAt && timed.lastSaidAt > 0);
    const Micros silence = *disconnectAt - timed.lastSaidAt;
    EXPECT_GE(silence, kNeighbourSilenceMicros);
    EXPECT_LT(silence, kNeighbourSilenceMicros + 5'000'000);
}

TEST_F(GatherPoll, KeyDuringTheReceiveLoopDisconnects) {
    station(kThreeMessageBbs);
    answerDirectPoll("C Q6UVW-1");
    machine_.pressKeyWhenShown("[PU-4.37-NB$]", " ");
    expectHandedBack(runToHandBack(), machine_, block_);
    EXPECT_EQ(heardBy("Q6UVW-1"), "[PU-4.37-NB$]\r");
    EXPECT_EQ(tnc1_->connectedTo(), "");
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
}

TEST_F(GatherPoll, KeyDuringAMessageAbandonsItAndEndsThePoll) {
    station(kThreeMessageBbs);
    answerDirectPoll("C Q6UVW-1");
    machine_.pressKeyWhenShown("Ok - send it.", " ");
    expectHandedBack(runToHandBack(), machine_, block_);
    const std::string heard = heardBy("Q6UVW-1");
    EXPECT_EQ(countOf(heard, "Ok - send it.\r"), 1u);
    EXPECT_EQ(countOf(heard, "F>\r"), 1u) << "no F> after an abandoned message";
    EXPECT_EQ(tnc1_->connectedTo(), "");
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_TRUE(storedMessageFiles().empty());
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM").find("$1001_Q6UVW"), std::string::npos);
}

TEST_F(GatherPoll, RequestThatIsNotACConnectIsSentThenRefused) {
    station(kThreeMessageBbs);
    answerDirectPoll("connect q6uvw-1");
    expectHandedBack(runToHandBack(), machine_, block_);
    EXPECT_NE(std::find(tnc1_->commands().begin(), tnc1_->commands().end(), "CONNECT Q6UVW-1"),
              tnc1_->commands().end());
    EXPECT_NE(machine_.screen().rowText(12).find("Improper command..."), std::string::npos) << machine_.screen().text();
    EXPECT_EQ(heardBy("Q6UVW-1").find("[PU-4.37-NB$]"), std::string::npos);
    EXPECT_EQ(tnc1_->connectedTo(), "");
}

TEST_F(GatherPoll, SeveralBbsAnswerNoEndsAfterOnePoll) {
    station(kThreeMessageBbs);
    answer("Sub port - (Y/N)_", "");
    answer("Set RETRY - (1 to 10)_", "");
    answer("Are you going to connect to more than 1 bbs in this session? ", "n");
    answer("If going thru a NODE type connect request now or just Enter key_", "");
    answer("Enter standard connect request_", "C Q6UVW-1");
    expectHandedBack(runToHandBack(), machine_, block_);
    EXPECT_FALSE(machine_.screen().shows("Connect to another?"));
    EXPECT_EQ(fileLines("\\MSG\\MESSAGE.DAT").size(), 3u);
}

TEST_F(GatherPoll, TwoBbsInOneSession) {
    station(std::string(kThreeMessageBbs) + R"(
bbs Q7ABC
  message SB ALL @ WW < Q7ABC $77_Q7ABC
  title From the second BBS
  text One more bulletin.
end
)");
    answer("Sub port - (Y/N)_", "");
    answer("Set RETRY - (1 to 10)_", "");
    answer("Are you going to connect to more than 1 bbs in this session? ", "y");
    answer("If going thru a NODE type connect request now or just Enter key_", "");
    answer("Enter standard connect request_", "C Q6UVW-1");
    // At "Connect to another?" the operator types the whole second poll ahead, ending it with "N".
    answer("Connect to another? ", "yes");
    for (const char* ahead : {"", "N", "", "C Q7ABC"}) {
        for (const char c : std::string(ahead)) machine_.pressKeyWhenShown("Connect to another? ", std::string(1, c));
        machine_.pressKeyWhenShown("Connect to another? ", "\r");
    }
    expectHandedBack(runToHandBack(), machine_, block_);
    EXPECT_NE(heardBy("Q7ABC").find("[PU-4.37-NB$]\rF>\r"), std::string::npos) << heardBy("Q7ABC");
    const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(directory.size(), 4u);
    EXPECT_NE(directory[3].find("From the second BBS"), std::string::npos);
    EXPECT_EQ(countOf(tnc1_->commands().empty() ? "" : sentToTnc1(), "RETRY 10\r"), 2u);
}

const char* const kNodeScenario = R"(
node NODE1
  banner "NODE1 network node"
  reaches Q6UVW-1
end
)";

TEST_F(GatherPoll, PollThroughANode) {
    station(std::string(kNodeScenario) + kThreeMessageBbs);
    answer("Sub port - (Y/N)_", "");
    answer("Set RETRY - (1 to 10)_", "");
    answer("Are you going to connect to more than 1 bbs in this session? ", "");
    answer("If going thru a NODE type connect request now or just Enter key_", "c node1");
    answer("Enter standard connect request_", "c q6uvw-1");
    expectHandedBack(runToHandBack(), machine_, block_);
    EXPECT_NE(std::find(tnc1_->commands().begin(), tnc1_->commands().end(), "C NODE1"), tnc1_->commands().end());
    EXPECT_NE(heardBy("NODE1").find("C Q6UVW-1\r"), std::string::npos);
    EXPECT_EQ(fileLines("\\MSG\\MESSAGE.DAT").size(), 3u);
    EXPECT_EQ(tnc1_->connectedTo(), "");
}

TEST_F(GatherPoll, KeyEndsTheWaitForANodeThatNeverAnswers) {
    station(kThreeMessageBbs);
    answer("Sub port - (Y/N)_", "");
    answer("Set RETRY - (1 to 10)_", "");
    answer("Are you going to connect to more than 1 bbs in this session? ", "");
    answer("If going thru a NODE type connect request now or just Enter key_", "C NODE9");
    machine_.pressKeyWhenShown("Hit Enter to ABORT!", "\r");
    const sim::Micros startedAt = machine_.nowMicros();
    expectHandedBack(runToHandBack(), machine_, block_);
    EXPECT_TRUE(machine_.screen().shows("Aborted connect request!")) << machine_.screen().text();
    EXPECT_FALSE(machine_.screen().shows("Enter standard connect request_"));
    const std::vector<std::string>& commands = tnc1_->commands();
    const auto node = std::find(commands.begin(), commands.end(), "C NODE9");
    ASSERT_NE(node, commands.end());
    EXPECT_NE(std::find(node, commands.end(), "D"), commands.end());
    // Ended by the key, long before the TNC would have given up its retries.
    EXPECT_LT(machine_.nowMicros() - startedAt, 25'000'000);
}

// Bad input from the other side: the poll ends, nothing is half stored, the hand-back happens.
using GatherBadInput = GatherStation;

TEST_F(GatherBadInput, GarbageFromTheBbs) {
    std::string longLine;
    for (int i = 0; i < 400; ++i) longLine += "41";
    station(R"(
station Q6UVW
  send "[XX-1.0-H$]"
  sendbinary hex 01027F80FFFE1B5B324A
  send "#!@ garbage without meaning *** nothing"
  sendbinary hex )" +
            longLine + R"(
  send ""
  pause 3
  sendbinary hex 0D0A0D0A000000
  pause 5
  disconnect
end
)");
    answerDirectPoll("C Q6UVW");
    expectHandedBack(runToHandBack(), machine_, block_);
    // The poll stayed on through the garbage until the BBS itself left.
    const std::vector<std::string> notes = air_->transcript().notes("Q6UVW");
    EXPECT_NE(std::find(notes.begin(), notes.end(), "disconnecting"), notes.end()) << dump();
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_TRUE(storedMessageFiles().empty());
    EXPECT_EQ(tnc1_->connectedTo(), "");
}

TEST_F(GatherBadInput, SLineWithoutABlankGetsNoAnswer) {
    station(R"(
station Q6UVW
  timeout 60
  send "[XX-1.0-H$]"
  send ">"
  wait "[PU-4.37-NB$]"
  send ">"
  wait "F>"
  send "SXYZ"
  wait "F>"
  send ">"
end
)");
    answerDirectPoll("C Q6UVW");
    expectHandedBack(runToHandBack(), machine_, block_);
    const std::string heard = heardBy("Q6UVW");
    EXPECT_EQ(heard, "[PU-4.37-NB$]\rF>\rF>\r");
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_TRUE(storedMessageFiles().empty());
}

TEST_F(GatherBadInput, BodyCutOffByTheLinkDroppingIsNotStored) {
    station(R"(
station Q6UVW
  timeout 60
  send "[XX-1.0-H$]"
  send ">"
  wait "[PU-4.37-NB$]"
  send ">"
  wait "F>"
  send "SB ALL @ WW < Q6UVW $2001_Q6UVW"
  wait "Ok - send it."
  send "A bulletin that never ends"
  send "first line"
  send "second line"
  pause 3
  disconnect
end
)");
    answerDirectPoll("C Q6UVW");
    expectHandedBack(runToHandBack(), machine_, block_);
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_TRUE(storedMessageFiles().empty());
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM").find("$2001"), std::string::npos);
    EXPECT_EQ(tnc1_->connectedTo(), "");
}

// The run refuses when MERIDIAN did not prepare it.
struct RefusalCase {
    float warmStart;
    const char* ownRoute;
};

class GatherRefusal : public GatherStation, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(GatherRefusal, NoPollWithoutWarmStartAndOwnRoute) {
    station(kThreeMessageBbs);
    block_.warmStart = GetParam().warmStart;
    block_.ownRoute = GetParam().ownRoute;
    answer("Sub port - (Y/N)_", "");
    const std::string program = runToHandBack();
    EXPECT_EQ(program, "MERIDIAN");
    EXPECT_EQ(block_.warmStart, 1);
    EXPECT_EQ(block_.ownRoute, GetParam().ownRoute);
    EXPECT_FALSE(machine_.channelOpen(1));
    EXPECT_TRUE(machine_.screen().shows("There must be a connect to the PBBS first!")) << machine_.screen().text();
    EXPECT_EQ(sentToTnc1().find("RETRY"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Block, GatherRefusal, ::testing::Values(RefusalCase{0, kStationRoute}, RefusalCase{1, ""}));

// A GATHER that was killed while it received left its work files; the next GATHER removes them
// at its start and keeps what was stored.
TEST_F(GatherBadInput, WorkFilesOfAnInterruptedRunAreRemovedAtTheStart) {
    writeFile("\\MSG\\1.MSG", "a stored message\r\n");
    writeFile("\\MSG\\2.TMP", "half a message");
    writeFile("\\BBS\\RELAY\\~AB12CD.$$$", "half a BID list");
    writeFile("\\BBS\\MFR\\~MAIL00.$$$", "YES");
    answer("Sub port - (Y/N)_", "");
    expectHandedBack(runToHandBack(), machine_, block_);
    for (const char* gone : {"\\MSG\\2.TMP", "\\BBS\\RELAY\\~AB12CD.$$$", "\\BBS\\MFR\\~MAIL00.$$$"}) {
        EXPECT_FALSE(fileExists(gone)) << gone;
    }
    EXPECT_EQ(readFile("\\MSG\\1.MSG"), "a stored message\r\n");
}

TEST_F(GatherBadInput, NoOpenChannelHandsStraightBack) {
    answer("Sub port - (Y/N)_", "");
    block_.partnerCall = "Q6UVW";
    expectHandedBack(runToHandBack(), machine_, block_);
    EXPECT_FALSE(machine_.screen().shows("Set RETRY"));
}

}  // namespace
}  // namespace meridian::testing

namespace meridian::testing {
namespace {

// A poll that reached the BBS gives the console its own route when it has none; one on file
// stays.
TEST_F(GatherStation, APollWritesTheConsolesMissingOwnRoute) {
    for (const char* before : {static_cast<const char*>(nullptr), "#OLD.CA.USA.NA\r\n"}) {
        SCOPED_TRACE(before == nullptr ? "missing" : "on file");
        std::filesystem::remove(host("\\MERIDIAN\\MY-ADD.HAD"));
        if (before != nullptr) writeFile("\\MERIDIAN\\MY-ADD.HAD", before);
        station(kThreeMessageBbs);
        answerDirectPoll("c q6uvw-1");
        EXPECT_EQ(runToHandBack(), "MERIDIAN");
        EXPECT_EQ(readFile("\\MERIDIAN\\MY-ADD.HAD"),
                  before == nullptr ? std::string(kConfigRoute) + "\r\n" : std::string(before));
    }
}

}  // namespace
}  // namespace meridian::testing
