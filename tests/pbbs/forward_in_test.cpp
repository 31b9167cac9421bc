// A neighbour BBS that calls the station in and forwards, on the simulated air: its bulletins
// stored and routed with the prompt after each, a known BID refused, a message the store cannot
// take never acknowledged, "F>" handed to RELAY, whose linked run then sends the station's mail
// for the neighbour over the same link, and the ways the session ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/text_rules.h"
#include "pbbs/forward_in.h"
#include "pbbs/pbbs.h"
#include "relay/identify.h"
#include "relay/relay_station.h"
#include "store_faults.h"

namespace meridian::testing {
namespace {

const char* const kForwardingNeighbour = R"(
bbs Q7BBS
  callin 5
  message SB ALL @ WW < Q7BBS $3001_Q7BBS
  title Net tonight
  text The traffic net meets at nine.
  text Check in early.
  message SB ALL @ WW < Q7BBS $3002_Q7BBS
  title Swap meet
  text Saturday morning at the school.
end
)";

// RELAY gives its identifier only to a neighbour whose own asks for it (an "H" flag): the
// station's greeting must, or one station of this kind could never forward to another's PBBS.
TEST(StationIdentifier, TheGreetingIsOneThatRelayAnswers) {
    EXPECT_TRUE(identifierAsksForOurs(upperCase(std::string(kStationIdentifier))));
}

const std::string kHandOverBytes = "\x03|A\rCONVERS\r";
const std::string kDisconnect =
    "\x03"
    "D\r";

class ForwardIn : public RelayStation {
protected:
    // The TNC as PBBS-ready mode leaves it when `call` has connected, and the console's last
    // bytes before it hands the caller to the PBBS program.
    void callComesIn(const std::string& scenario, const std::string& call) {
        station(scenario);
        for (const char* command : {"MYC Q9XYZ", "STREAMSW $7E/$7C", "CONOK ON"}) machine_.writeLine(1, command);
        std::string seen;
        const Micros until = machine_.nowMicros() + 60 * kSecond;
        while (seen.find("*** CONNECTED to " + call) == std::string::npos && machine_.nowMicros() < until)
            seen += machine_.readAll(1);
        ASSERT_NE(seen.find("*** CONNECTED to " + call), std::string::npos) << seen;
        machine_.write(1, kHandOverBytes);
        block_.commandLine = "*** CONNECTED to " + call + "\r";
        sentBefore_ = machine_.sentTo("COM1").size();
        startedAt_ = machine_.nowMicros();
    }

    std::string runPbbsToHandOver() {
        try {
            runPbbs(machine_, block_);
        } catch (const HandOver& handOver) {
            return handOver.program;
        }
        ADD_FAILURE() << "the PBBS program ended without a hand-over";
        return "";
    }

    // What the session does before it hands the neighbour on: its identifier and prompt, then
    // lines until the neighbour's identifier (after the TNC's own prompts). Then the forwarding partner is
    // served; "" when it returned, else the program it handed over to.
    std::string serveDirectly(StoreFiles* files = nullptr) {
        machine_.writeLine(1, std::string(kStationIdentifier));
        machine_.writeLine(1, "Q9XYZ>");
        std::string identifier;
        for (int i = 0; i < 10 && identifier.empty(); ++i) {
            std::optional<std::string> line = machine_.readLineWithin(1, 30 * kSecond);
            if (!line) continue;
            while (startsWith(upperCase(*line), "CMD:")) line->erase(0, 4);
            if (isSystemIdentifier(*line)) identifier = *line;
        }
        EXPECT_FALSE(identifier.empty()) << dump();
        std::optional<ForwarderSection> section;
        skipOnError([&] { section = readForwarderSection(machine_.drive()); });
        loadRefusalAnswers(block_, section);
        Pbbs pbbs(machine_, block_);
        pbbs.caller = callerInConnectReport(block_);
        pbbs.callerBase = baseCall(pbbs.caller);
        try {
            if (files != nullptr) {
                serveForwardingPartner(pbbs, identifier, *files);
            } else {
                serveForwardingPartner(pbbs, identifier);
            }
        } catch (const HandOver& handOver) {
            return handOver.program;
        }
        return "";
    }

    std::string sentDuringTheCall() const { return machine_.sentTo("COM1").substr(sentBefore_); }
    Micros elapsed() const { return machine_.nowMicros() - startedAt_; }

    std::vector<std::string> fileLines(std::string_view dosPath) const { return splitLines(readFile(dosPath)); }
    bool listed(std::string_view dosPath, const std::string& line) const {
        const std::vector<std::string> lines = fileLines(dosPath);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::size_t sentBefore_ = 0;
    Micros startedAt_ = 0;
};

TEST_F(ForwardIn, TwoBulletinsAreStoredAndRoutedThenFHandsTheLinkToRelayWhichSendsTheStationsMail) {
    storeMessage({5, 'P', "Q3RST", "Q7BBS", "Q5LMN", "Dinner", "", {"See you at six."}});
    writeFile("\\MSG\\MESSAGE.CNT", "5\r\n");
    listFor("Q7BBS", {5});
    scriptFor("Q7BBS", {"C Q7BBS"});  // a neighbour the station forwards with
    callComesIn(kForwardingNeighbour, "Q7BBS");
    ASSERT_EQ(runPbbsToHandOver(), "RELAY") << dump();
    EXPECT_EQ(block_.partnerCall, "Q7BBS");
    EXPECT_EQ(block_.warmStart, 1);
    EXPECT_EQ(block_.abortFlag, 0);
    EXPECT_EQ(block_.commandLine, "");

    // The station's identifier first, once; after each stored message its prompt.
    const std::string heard = heardBy("Q7BBS");
    EXPECT_EQ(heard.rfind("[PU-4.37-HNB$]\r", 0), 0u) << dump();
    EXPECT_EQ(countOf(heard, "[PU-4.37-HNB$]"), 1u) << dump();
    EXPECT_EQ(countOf(heard, "Ok - send it.\r"), 2u) << dump();
    EXPECT_EQ(heard.substr(heard.rfind("Ok - send it.\r")), "Ok - send it.\rQ9XYZ>\r");

    // Stored whole and routed to the neighbour that takes WW.
    const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(directory.size(), 3u);
    EXPECT_NE(directory[1].find("Net tonight"), std::string::npos);
    EXPECT_NE(directory[1].find("Q7BBS"), std::string::npos);
    EXPECT_NE(directory[2].find("Swap meet"), std::string::npos);
    EXPECT_NE(readFile("\\MSG\\6.MSG").find("The traffic net meets at nine.\r\nCheck in early.\r\n"),
              std::string::npos);
    EXPECT_NE(readFile("\\MSG\\7.MSG").find("Saturday morning at the school.\r\n"), std::string::npos);
    EXPECT_TRUE(listed("\\BBS\\RELAY\\BID.NUM", "6$3001_Q7BBS"));
    EXPECT_TRUE(listed("\\BBS\\RELAY\\BID.NUM", "7$3002_Q7BBS"));
    EXPECT_TRUE(listed("\\BBS\\MFR\\Q6UVW.MFD", "6"));
    EXPECT_TRUE(listed("\\BBS\\MFR\\Q6UVW.MFD", "7"));
    EXPECT_EQ(readFile("\\BBS\\MFR\\MAIL"), "YES\r\n");
    // The first forwarding session gave the console its own route.
    EXPECT_EQ(readFile("\\MERIDIAN\\MY-ADD.HAD"), std::string(kRelayConfigRoute) + "\r\n");

    // RELAY's linked run: the TNC back in command mode, CONVERS, and over the same link the
    // personal message for the neighbour, then RELAY's "F>"; the neighbour has nothing left.
    const std::size_t beforeRelay = heard.size();
    expectHandedBack(runToHandBack());
    const std::string toNeighbour = heardBy("Q7BBS").substr(beforeRelay);
    const std::size_t sendLine = toNeighbour.find("SP Q3RST @ Q7BBS < Q5LMN \r");
    ASSERT_NE(sendLine, std::string::npos) << dump();
    EXPECT_NE(toNeighbour.find("Dinner\rR:930314/08", sendLine), std::string::npos) << dump();
    EXPECT_NE(toNeighbour.find("See you at six.\r\x1A\r", sendLine), std::string::npos) << dump();
    EXPECT_NE(toNeighbour.find("F>\r", sendLine), std::string::npos) << dump();
    const std::vector<std::string> notes = air_->transcript().notes();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
        return startsWith(note, "stored message without BID \"Dinner\"");
    })) << dump();
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q7BBS.MFD"));
    EXPECT_FALSE(fileExists("\\MSG\\5.MSG"));  // delivered personal mail is killed
    EXPECT_NE(readFile("\\BBS\\MFR\\03-14.MSG").find("Sent the following to Q7BBS"), std::string::npos);
}

// A neighbour whose lines end in CR LF, as a BBS of the field sends them: the line feed after
// its S line is not taken for an empty subject.
TEST_F(ForwardIn, ANeighbourWithCrLfLineEndsKeepsItsSubjects) {
    const std::string scenario = std::string(kForwardingNeighbour)
                                     .replace(std::string(kForwardingNeighbour).find("  callin 5\n"), 11,
                                              "  callin 5\n  sid [FBB-7.0.11-AHM$]\n  lineend crlf\n");
    scriptFor("Q7BBS", {"C Q7BBS"});  // a neighbour the station forwards with
    callComesIn(scenario, "Q7BBS");
    ASSERT_EQ(runPbbsToHandOver(), "RELAY") << dump();
    const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(directory.size(), 2u) << dump();
    EXPECT_NE(directory[0].find("0: Net tonight"), std::string::npos) << directory[0];
    EXPECT_NE(directory[1].find("0: Swap meet"), std::string::npos) << directory[1];
    EXPECT_NE(directory[0].find(" Q7BBS "), std::string::npos) << directory[0];
    EXPECT_TRUE(listed("\\BBS\\RELAY\\BID.NUM", "1$3001_Q7BBS"));
    EXPECT_TRUE(listed("\\BBS\\RELAY\\BID.NUM", "2$3002_Q7BBS"));
    const std::string message = readFile("\\MSG\\1.MSG");
    EXPECT_NE(message.find("The traffic net meets at nine.\r\nCheck in early.\r\n"), std::string::npos) << message;
    EXPECT_EQ(message.find("\r\nNet tonight\r\n"), std::string::npos) << message;
}

TEST_F(ForwardIn, AKnownBidIsRefusedWithThePromptAndTheNextMessageTaken) {
    writeFile("\\BBS\\RELAY\\BID.NUM", "1$3001_Q7BBS\r\n");
    callComesIn(kForwardingNeighbour, "Q7BBS");
    ASSERT_EQ(serveDirectly(), "RELAY") << dump();
    const std::string heard = heardBy("Q7BBS");
    EXPECT_NE(heard.find("NO - HAVE IT ALREADY\rQ9XYZ>\r"), std::string::npos) << dump();
    EXPECT_EQ(countOf(heard, "Ok - send it.\r"), 1u);
    const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(directory.size(), 1u);
    EXPECT_NE(directory[0].find("Swap meet"), std::string::npos);
}

// A store that fails at each of the writes of a reception in turn (a full disk): whatever
// fails, the neighbour gets the prompt after its message only when the message is stored whole
// and known; otherwise the station drops the link and the neighbour still holds the message.
TEST_F(ForwardIn, AMessageTheStoreCannotTakeIsNeverAcknowledged) {
    const char* const oneMessage = R"(
bbs Q7BBS
  callin 5
  message SB ALL @ WW < Q7BBS $3001_Q7BBS
  title Net tonight
  text The traffic net meets at nine.
end
)";
    int writesOfAGoodReception = 0;
    {
        callComesIn(oneMessage, "Q7BBS");
        DriveStoreFiles drive(machine_.drive());
        FaultyFiles counting(drive, 1'000'000, Fault::DiskFull);
        ASSERT_EQ(serveDirectly(&counting), "RELAY");
        writesOfAGoodReception = counting.writes();
    }
    ASSERT_GT(writesOfAGoodReception, 3);
    int refusedToAcknowledge = 0;
    for (int failing = 1; failing <= writesOfAGoodReception; ++failing) {
        SCOPED_TRACE("write " + std::to_string(failing) + " fails");
        std::filesystem::remove_all(root_ / "MSG");
        std::filesystem::remove_all(root_ / "BBS");
        for (const char* dir : {"\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR"}) machine_.drive().makeDirectory(dir);
        callComesIn(oneMessage, "Q7BBS");
        DriveStoreFiles drive(machine_.drive());
        FaultyFiles files(drive, failing, Fault::DiskFull);
        const std::string program = serveDirectly(&files);
        const std::string heard = heardBy("Q7BBS");
        const std::size_t answer = heard.find("Ok - send it.\r");
        const bool acknowledged = answer != std::string::npos && heard.find("Q9XYZ>\r", answer) != std::string::npos;
        if (acknowledged) {
            EXPECT_EQ(program, "RELAY");
            EXPECT_NE(readFile("\\MSG\\MESSAGE.DAT").find("Net tonight"), std::string::npos);
            EXPECT_NE(readFile("\\MSG\\1.MSG").find("The traffic net meets at nine."), std::string::npos);
        } else {
            ++refusedToAcknowledge;
            EXPECT_EQ(program, "");
            EXPECT_EQ(block_.partnerCall, "");
            EXPECT_NE(sentDuringTheCall().find(kDisconnect), std::string::npos);
            const std::vector<std::string> notes = air_->transcript().notes();
            EXPECT_NE(std::find(notes.begin(), notes.end(), "disconnected from the station"), notes.end()) << dump();
        }
    }
    EXPECT_GT(refusedToAcknowledge, 0);
}

// A scripted neighbour that has given its identifier and had the station's: how each ending
// ends the session, whether the station drops the link itself, and how long it takes.
TEST_F(ForwardIn, TheSessionEndsOnByeTheDisconnectSilenceAndJunk) {
    std::string junk;
    for (int i = 0; i < 25; ++i) junk += "  send hello?\n";
    struct Case {
        const char* name;
        std::string steps;
        bool stationDisconnects;
        Micros atLeast, atMost;
        std::size_t prompts;  // the station's prompts after its greeting
    } cases[] = {
        {"B", "  send B\n  pause 1m\n", true, 0, 20 * kSecond, 1},
        {"BYE", "  send bye\n  pause 1m\n", true, 0, 20 * kSecond, 1},
        {"FQ", "  send FQ\n  pause 1m\n", true, 0, 20 * kSecond, 1},
        {"*** DONE", "  send *** DONE\n  pause 1m\n", true, 0, 20 * kSecond, 1},
        {"the link drops", "  pause 5\n  disconnect\n", false, 5 * kSecond, 20 * kSecond, 1},
        {"silence", "  pause 10m\n", true, 6 * 60 * kSecond, 7 * 60 * kSecond, 1},
        {"junk", junk + "  pause 1m\n", true, 0, 60 * kSecond, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        callComesIn("station Q7BBS\n  callin 5\n  wait Q9XYZ>\n  send [XX-1.0-H$]\n  wait Q9XYZ>\n" + c.steps + "end\n",
                    "Q7BBS");
        EXPECT_EQ(serveDirectly(), "");
        EXPECT_EQ(block_.partnerCall, "");
        EXPECT_EQ(block_.forwardMode, 0);
        EXPECT_EQ(sentDuringTheCall().find(kDisconnect) != std::string::npos, c.stationDisconnects);
        EXPECT_GE(elapsed(), c.atLeast);
        EXPECT_LE(elapsed(), c.atMost);
        const std::string heard = heardBy("Q7BBS");
        const std::string greeting = "[PU-4.37-HNB$]\rQ9XYZ>\r";
        const std::size_t identifier = heard.find(greeting);
        ASSERT_NE(identifier, std::string::npos) << dump();
        EXPECT_EQ(countOf(heard.substr(identifier + greeting.size()), "Q9XYZ>\r"), c.prompts) << dump();
        // No forwarding session took place: the console's route is not supplied.
        EXPECT_EQ(fileExists("\\MERIDIAN\\MY-ADD.HAD"),
                  c.name == std::string("B") || c.name == std::string("BYE") || c.name == std::string("FQ") ||
                      c.name == std::string("*** DONE"));
        std::filesystem::remove(host("\\MERIDIAN\\MY-ADD.HAD"));
    }
}

// A route the console already has is never replaced.
TEST_F(ForwardIn, AnOwnRouteOnFileIsLeftAsItIs) {
    writeFile("\\MERIDIAN\\MY-ADD.HAD", "#OLD.CA.USA.NA\r\n");
    callComesIn(kForwardingNeighbour, "Q7BBS");
    ASSERT_EQ(serveDirectly(), "RELAY");
    EXPECT_EQ(readFile("\\MERIDIAN\\MY-ADD.HAD"), "#OLD.CA.USA.NA\r\n");
}

}  // namespace
}  // namespace meridian::testing
