// RELAY's run on the simulated machine against simulated neighbours: the whole road of a
// message, the run's paths (no lists, a missing script, a busy neighbour, a key, two TNCs, a
// linked run), and the ends that must always be a hand-back.
#include <gtest/gtest.h>

#include <regex>

#include "relay/relay.h"
#include "relay_station.h"

namespace meridian::testing {
namespace {

const char* const kNeighbour = R"(
bbs Q6UVW
  hello "Welcome to the Q6UVW BBS"
  message SB ALL @ WW < Q6UVW $2001_Q6UVW
  title Club meeting on Friday
  text The club meets at eight.
end
)";

StoredMessage bulletin() {
    return {1,
            'B',
            "ALL",
            "WW",
            "Q5LMN",
            "Hamfest on Sunday",
            "$1001_Q9XYZ",
            {"R:930313/1000z 1@Q5LMN.#SPR.CA.USA.NA", "", "The hamfest opens at 8.", "73 de Q5LMN"}};
}
StoredMessage personal() {
    return {2, 'P', "Q3RST", "Q6UVW", "Q5LMN", "Dinner", "", {"See you at six."}};
}

using RelayRun = RelayStation;

TEST_F(RelayRun, DeliversTheListTakesTheReverseTurnAndHandsBack) {
    station(kNeighbour);
    storeMessage(bulletin());
    storeMessage(personal());
    neighbour("Q6UVW", {1, 2});
    const std::string program = runToHandBack();
    expectHandedBack(program);

    const std::string heard = heardBy("Q6UVW");
    // From the last list position to the first: the personal message first.
    const std::size_t identifier = heard.find("[PU-4.37-NB$]\r");
    const std::size_t first = heard.find("SP Q3RST @ Q6UVW < Q5LMN \r");
    const std::size_t second = heard.find("SB ALL @ WW < Q5LMN $1001_Q9XYZ\r");
    ASSERT_NE(identifier, std::string::npos) << dump();
    ASSERT_NE(first, std::string::npos) << dump();
    ASSERT_NE(second, std::string::npos) << dump();
    EXPECT_LT(identifier, first);
    EXPECT_LT(first, second);
    EXPECT_NE(heard.find("Dinner\rR:930314/0800z 2@Q9XYZ.#SPR.CA.USA.NA [Springfield]  Z:12345 [MD-109V].\r"
                         " \rSee you at six.\r\x1A\r"),
              std::string::npos)
        << dump();
    EXPECT_NE(heard.find("Hamfest on Sunday\rR:930314/08"), std::string::npos);
    EXPECT_NE(heard.find("z 1@Q9XYZ.#SPR.CA.USA.NA [Springfield]  Z:12345 [MD-109V].\r"
                         "R:930313/1000z 1@Q5LMN.#SPR.CA.USA.NA\r\rThe hamfest opens at 8.\r73 de Q5LMN\r\x1A\r"),
              std::string::npos)
        << dump();
    EXPECT_GT(heard.rfind("F>\r"), second);

    // The list is gone, the sent log and the statistics are written, the personal mail killed.
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
    const std::string sent = readFile("\\BBS\\MFR\\03-14.MSG");
    EXPECT_EQ(countOf(sent, "Sent the following to Q6UVW on 03-14-1993 / "), 1u);
    EXPECT_EQ(countOf(sent, "\r\n"), 3u);
    const std::string stats = readFile("\\BBS\\STATS\\03-14.STS");
    EXPECT_NE(stats.find("Forwarding attempt at 08:00"), std::string::npos);
    EXPECT_NE(stats.find("DISCONNECTED at "), std::string::npos);
    EXPECT_FALSE(fileExists("\\MSG\\2.MSG"));
    EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));

    // The neighbour's bulletin came back in the reverse turn and is stored.
    const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_NE(directory.find("Club meeting on Friday"), std::string::npos) << dump();
    EXPECT_EQ(directory.find("Dinner"), std::string::npos);
    EXPECT_NE(readFile("\\BBS\\RELAY\\BID.NUM").find("$2001_Q6UVW"), std::string::npos);
    // The beacon names who has mail.
    EXPECT_NE(sentToTnc1().find("BT Mail for: "), std::string::npos);
    // The operator's log has the session with its counts.
    const std::string log = readFile("\\MERIDIAN\\STATION.LOG");
    EXPECT_NE(log.find(" RELAY: forward session with Q6UVW begins\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" RELAY: forward session with Q6UVW ended, 2 sent, 1 received\r\n"), std::string::npos) << log;
}

StoredMessage bulletinNumber(long number) {
    return {number,
            'B',
            "ALL",
            "WW",
            "Q5LMN",
            "Bulletin " + std::to_string(number),
            "$" + std::to_string(1000 + number) + "_Q9XYZ",
            {"Text."}};
}

TEST_F(RelayRun, NoListsAtAll) {
    station(kNeighbour);
    writeFile("\\BBS\\MFR\\MAIL", "YES\r\n");
    storeMessage(bulletinNumber(1));
    expectHandedBack(runToHandBack());
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\MAIL"));
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.FWD"));
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\DIR"));
    EXPECT_EQ(sentToTnc1().find("C Q6UVW"), std::string::npos);
    const std::string stats = readFile("\\BBS\\STATS\\03-14.STS");
    EXPECT_NE(stats.find("Forwarding attempt at "), std::string::npos);
    EXPECT_NE(stats.find("DISCONNECTED at "), std::string::npos);
    EXPECT_NE(sentToTnc1().find("BT Mail for: "), std::string::npos);
}

// Each line of the day's statistics ends with CR LF, whatever an earlier run left in the file.
TEST_F(RelayRun, StatisticsLinesEachEndWithCrLf) {
    const std::string run =
        " \r\nForwarding attempt at HH:MM:SS / 03-14-1993.\r\nDISCONNECTED at HH:MM:SS / 03-14-1993.\r\n";
    const struct {
        const char* name;
        const char* before;  // nullptr: no statistics yet today
        std::string after;
    } cases[] = {
        {"first run of the day", nullptr, run},
        {"after a whole earlier run", " \r\nForwarding attempt at 07:00:00 / 03-14-1993.\r\n",
         " \r\nForwarding attempt at HH:MM:SS / 03-14-1993.\r\n" + run},
        {"after a line left without its end", "Forwarding attempt at 07:19:05 / 03-14-1993.",
         "Forwarding attempt at HH:MM:SS / 03-14-1993.\r\n" + run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(host("\\BBS\\STATS\\03-14.STS"));
        if (c.before != nullptr) writeFile("\\BBS\\STATS\\03-14.STS", c.before);
        station(kNeighbour);
        storeMessage(bulletinNumber(1));
        expectHandedBack(runToHandBack());
        const std::string stats = std::regex_replace(readFile("\\BBS\\STATS\\03-14.STS"),
                                                     std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"), "HH:MM:SS");
        EXPECT_EQ(stats, c.after);
    }
}

TEST_F(RelayRun, BusyNeighbourKeepsItsListAndTheNextIsStillTried) {
    station(kNeighbour + std::string("bbs Q2BSY\n  connect busy\nend\n"));
    storeMessage(bulletinNumber(1));
    neighbour("Q2BSY", {1});
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q2BSY.MFD"), "1\r\n");
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD")) << dump();
    EXPECT_NE(heardBy("Q6UVW").find("Bulletin 1"), std::string::npos);
}

TEST_F(RelayRun, ConnectNeverConfirmedEndsWithTheCountdown) {
    // The TNC's failure report holds none of the configured fail texts.
    RelayConfig config;
    config.failTexts[0] = config.failTexts[1] = config.failTexts[2] = "NO SUCH TEXT";
    configure(config);
    station("bbs Q6UVW\n  connect noanswer\nend\n");
    storeMessage(bulletinNumber(1));
    neighbour("Q6UVW", {1});
    const Micros start = machine_.nowMicros();
    expectHandedBack(runToHandBack());
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "1\r\n");
    EXPECT_GT(machine_.nowMicros() - start, 170 * kSecond);
    EXPECT_LT(machine_.nowMicros() - start, 600 * kSecond);
}

TEST_F(RelayRun, ConfiguredTextsMatchWhateverTheirCase) {
    RelayConfig config;
    config.connectedTexts[0] = config.connectedTexts[1] = config.connectedTexts[2] = "connected to";
    config.failTexts[0] = "";
    config.failTexts[1] = "";
    config.failTexts[2] = "busy from";
    configure(config);
    station(kNeighbour + std::string("bbs Q2BSY\n  connect busy\nend\n"));
    storeMessage(bulletinNumber(1));
    neighbour("Q2BSY", {1});
    neighbour("Q6UVW", {1});
    const Micros start = machine_.nowMicros();
    expectHandedBack(runToHandBack());
    EXPECT_NE(heardBy("Q6UVW").find("Bulletin 1"), std::string::npos) << dump();
    // The busy neighbour failed on its text, long before a countdown.
    EXPECT_LT(machine_.nowMicros() - start, 150 * kSecond);
}

TEST_F(RelayRun, TwoLineNodeScript) {
    station(kNeighbour + std::string("node Q4NOD\n  banner Q4NOD:RIVER node\n  reaches Q6UVW\nend\n"));
    storeMessage(bulletinNumber(1));
    listFor("Q6UVW", {1});
    scriptFor("Q6UVW", {"C Q4NOD", "C Q6UVW"});
    expectHandedBack(runToHandBack());
    EXPECT_NE(heardBy("Q6UVW").find("SB ALL @ WW < Q5LMN $1001_Q9XYZ\rBulletin 1\r"), std::string::npos) << dump();
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
}

TEST_F(RelayRun, MissingConnectScriptSkipsOnlyThatNeighbour) {
    station(kNeighbour);
    storeMessage(bulletinNumber(1));
    listFor("Q2AAA", {1});
    expectHandedBack(runToHandBack());
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q2AAA.MFD"), "1\r\n");
    EXPECT_EQ(sentToTnc1().find("C Q2AAA"), std::string::npos);
    EXPECT_NE(machine_.screen().text().find("No CONNECT file in the \\BBS\\MFR dir. found for Q2AAA."),
              std::string::npos)
        << machine_.screen().text();
    EXPECT_NE(readFile("\\MERIDIAN\\STATION.LOG").find("RELAY: no connect script for Q2AAA"), std::string::npos);
}

TEST_F(RelayRun, KeyDuringTheThirdConnectEndsTheLoop) {
    station(
        "bbs Q1AAA\n  connect busy\nend\nbbs Q2BBB\n  connect busy\nend\nbbs Q3CCC\n  connect noanswer\nend\n"
        "bbs Q4DDD\nend\n");
    storeMessage(bulletinNumber(1));
    for (const char* call : {"Q1AAA", "Q2BBB", "Q3CCC", "Q4DDD"}) neighbour(call, {1});
    machine_.pressKeyWhenShown("C Q3CCC", "x");
    expectHandedBack(runToHandBack());
    const std::string sent = sentToTnc1();
    EXPECT_NE(sent.find("C Q3CCC\r"), std::string::npos);
    EXPECT_EQ(sent.find("C Q4DDD"), std::string::npos);
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q4DDD.MFD"), "1\r\n");
    EXPECT_NE(readFile("\\BBS\\STATS\\03-14.STS").find("DISCONNECTED at "), std::string::npos);
    EXPECT_NE(sent.find("BT Mail for: "), std::string::npos);
}

TEST_F(RelayRun, TwoTncsWithPort2Bbs) {
    station("bbs Q1AAA\n  tnc TNC2\nend\nbbs Q6UVW\n  tnc TNC1\nend\n", true);
    writeFile("\\MERIDIAN\\PORT2.BBS", "Q1AAA\r\n");
    storeMessage(bulletinNumber(1));
    neighbour("Q1AAA", {1});
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    EXPECT_NE(heardBy("Q1AAA").find("Bulletin 1"), std::string::npos) << dump();
    EXPECT_NE(heardBy("Q6UVW").find("Bulletin 1"), std::string::npos) << dump();
    EXPECT_NE(machine_.sentTo("COM2").find("C Q1AAA\r"), std::string::npos);
    EXPECT_EQ(machine_.sentTo("COM1").find("C Q1AAA"), std::string::npos);
    EXPECT_NE(machine_.sentTo("COM1").find("C Q6UVW\r"), std::string::npos);
    // MERIDIAN finds TNC 1 on channel 1 again.
    EXPECT_EQ(block_.addressedTnc, block_.tncNumber1);
    EXPECT_EQ(machine_.channelOpenText(1), "COM1:9600,N,8,1,CS0,DS0,CD0");
}

TEST_F(RelayRun, SubPortNeighbourIsReachedWithTildeA) {
    station("set ports 2\nbbs Q6UVW\n  port 2\nend\n");
    writeFile("\\MERIDIAN\\SUBPORT.TNC", "Q6UVW\r\n");
    storeMessage(bulletinNumber(1));
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    EXPECT_NE(sentToTnc1().find("STREAMSW $7E/$7C\r~A\r"), std::string::npos);
    EXPECT_NE(heardBy("Q6UVW").find("Bulletin 1"), std::string::npos) << dump();
}

TEST_F(RelayRun, LinkedRunRecoversCommandModeAndExchanges) {
    station(kNeighbour);
    storeMessage(bulletinNumber(1));
    listFor("Q6UVW", {1});
    // The program before RELAY had the link up, in converse mode.
    machine_.writeLine(1, "C Q6UVW");
    machine_.pause(5 * kSecond);
    machine_.readAll(1);
    block_.partnerCall = "Q6UVW";
    expectHandedBack(runToHandBack());
    EXPECT_NE(sentToTnc1().find("\x03\x03\x03"), std::string::npos);
    EXPECT_NE(heardBy("Q6UVW").find("SB ALL @ WW < Q5LMN $1001_Q9XYZ\rBulletin 1\r"), std::string::npos) << dump();
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
}

// Whatever the run, the TNC in command mode is given only commands it knows: never text for a
// neighbour, which it would answer with "?EH".
TEST_F(RelayRun, TheTncInCommandModeGetsOnlyCommands) {
    const struct {
        const char* name;
        bool linked;
        bool listed;
    } cases[] = {
        {"no lists", false, false},
        {"an exchange", false, true},
        {"linked, nothing listed", true, false},
        {"linked, a list", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(host("\\BBS\\MFR\\Q6UVW.MFD"));
        station(kNeighbour);
        storeMessage(bulletinNumber(1));
        if (c.listed) neighbour("Q6UVW", {1});
        block_.partnerCall.clear();
        if (c.linked) {
            // The neighbour has forwarded in and said "F>": the program before RELAY left the link up.
            machine_.writeLine(1, "C Q6UVW");
            machine_.pause(5 * kSecond);
            machine_.readAll(1);
            block_.partnerCall = "Q6UVW";
        }
        const std::size_t answeredBefore = machine_.receivedFrom("COM1").size();
        expectHandedBack(runToHandBack());
        EXPECT_EQ(machine_.receivedFrom("COM1").find("?EH", answeredBefore), std::string::npos) << dump();
        if (c.linked) {
            EXPECT_NE(heardBy("Q6UVW").find("F>\r"), std::string::npos) << dump();
        }
    }
}

TEST(NeighbourTable, ThirtyAtATimeAndNobodyStarved) {
    std::vector<std::string> listed;
    for (int i = 0; i < 35; ++i) listed.push_back("Q" + std::to_string(i));
    std::string next;
    std::vector<std::string> table = neighbourTable(listed, "", next);
    ASSERT_EQ(table.size(), 30u);
    EXPECT_EQ(table.front(), "Q0");
    EXPECT_EQ(next, "Q30");
    table = neighbourTable(listed, next, next);
    EXPECT_EQ(table.front(), "Q30");
    EXPECT_EQ(table[5], "Q0");
    EXPECT_EQ(next, "Q25");
    const std::vector<std::string> few = {"Q1", "Q2"};
    EXPECT_EQ(neighbourTable(few, "Q2", next), few);
    EXPECT_EQ(next, "");
    EXPECT_EQ(neighboursInListing("Q6UVW    MFD        3 03-14-93  8:00a\r\nDIR             0 03-14-93\r\n"
                                  "Q1A      MFD        6 03-14-93  8:00a\r\n"),
              (std::vector<std::string>{"Q6UVW", "Q1A"}));
}

}  // namespace
}  // namespace meridian::testing

namespace meridian::testing {
namespace {

// The console's own route comes from the first connected exchange when it has none.
TEST_F(RelayStation, AConnectedExchangeWritesTheConsolesMissingOwnRoute) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* before;  // MY-ADD.HAD, nullptr: missing
        std::string after;   // "" : still missing
    } cases[] = {
        {"missing", "bbs Q6UVW\nend\n", nullptr, std::string(kRelayConfigRoute) + "\r\n"},
        {"on file", "bbs Q6UVW\nend\n", "#OLD.CA.USA.NA\r\n", "#OLD.CA.USA.NA\r\n"},
        {"no connect", "bbs Q6UVW\n  connect busy\nend\n", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(host("\\MERIDIAN\\MY-ADD.HAD"));
        if (c.before) writeFile("\\MERIDIAN\\MY-ADD.HAD", c.before);
        station(c.scenario);
        storeMessage({1, 'B', "ALL", "WW", "Q5LMN", "Bulletin 1", "$1001_Q9XYZ", {"Text."}});
        neighbour("Q6UVW", {1});
        expectHandedBack(runToHandBack());
        EXPECT_EQ(fileExists("\\MERIDIAN\\MY-ADD.HAD"), !c.after.empty());
        if (!c.after.empty()) {
            EXPECT_EQ(readFile("\\MERIDIAN\\MY-ADD.HAD"), c.after);
        }
    }
}

}  // namespace
}  // namespace meridian::testing

namespace meridian::testing {
namespace {

// Asks the machine to stop when the simulated clock reaches a time, as SIGTERM would.
class StopAt : public sim::Device {
public:
    StopAt(sim::SimMachine& machine, Micros at) : machine_(machine), at_(at) {}
    void receive(std::string_view, Micros) override {}
    void advance(Micros now) override {
        if (!done_ && now >= at_) {
            done_ = true;
            machine_.requestStop();
        }
    }
    std::optional<Micros> nextWake() const override { return done_ ? std::nullopt : std::optional<Micros>(at_); }

private:
    sim::SimMachine& machine_;
    Micros at_;
    bool done_ = false;
};

// RELAY asked to stop: the exchange under way ends on its abort path, no further neighbour is
// tried, the housekeeping runs, and the run ends with status 0 and no hand-over; the list of the
// neighbour is either delivered whole or kept as it was.
struct StopCase {
    const char* name;
    Micros stopAfterMicros;
};

class RelayStop : public RelayStation, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RelayStop, EndsTheExchangeDoesItsHousekeepingAndHandsNothingOver) {
    station(kNeighbour + std::string("bbs Q2BSY\nend\n"));
    storeMessage(bulletinNumber(1));
    neighbour("Q6UVW", {1});
    neighbour("Q2BSY", {1});
    StopAt stop(machine_, machine_.nowMicros() + GetParam().stopAfterMicros);
    machine_.attach("STOP", stop);
    int exitCode = -1;
    try {
        runRelay(machine_, block_);
        ADD_FAILURE() << "RELAY returned";
    } catch (const HandOver& handOver) {
        ADD_FAILURE() << "handed over to " << handOver.program << "\n" << dump();
    } catch (const EndProgram& end) {
        exitCode = end.exitCode;
    }
    EXPECT_EQ(exitCode, 0);
    // Q6UVW comes after Q2BSY in the listing and is never called.
    EXPECT_EQ(sentToTnc1().find("C Q6UVW"), std::string::npos) << dump();
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "1\r\n");
    const bool delivered = heardBy("Q2BSY").find("\x1A\r") != std::string::npos;
    if (!delivered) {
        EXPECT_EQ(readFile("\\BBS\\MFR\\Q2BSY.MFD"), "1\r\n") << dump();
    }
    if (GetParam().stopAfterMicros > 0) {
        // The exchange under way was broken off with the disconnect.
        const std::size_t connect = sentToTnc1().find("C Q2BSY");
        ASSERT_NE(connect, std::string::npos) << dump();
        EXPECT_NE(sentToTnc1().find("\rD\r", connect), std::string::npos) << dump();
    } else {
        EXPECT_EQ(sentToTnc1().find("C Q2BSY"), std::string::npos) << dump();
    }
    const std::string stats = readFile("\\BBS\\STATS\\03-14.STS");
    EXPECT_NE(stats.find("DISCONNECTED at "), std::string::npos) << dump();
    EXPECT_NE(sentToTnc1().find("BT Mail for: "), std::string::npos);
    machine_.detach("STOP");
}

INSTANTIATE_TEST_SUITE_P(When, RelayStop,
                         ::testing::Values(StopCase{"BeforeTheFirstNeighbour", 0},
                                           StopCase{"DuringTheFirstExchange", 8'000'000}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace meridian::testing
