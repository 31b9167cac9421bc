// A neighbour BBS that calls the station to forward: it waits for the station's identifier and
// the prompt after it, gives its identifier, waits for the station's next prompt, offers its
// own messages one by one, then says "F>"
// and takes the station's mail as it does when the station calls it. The test speaks the
// station's side through the TNC.
#include <gtest/gtest.h>

#include <algorithm>

#include "tncsim/tnc_harness.h"

namespace tncsim {
namespace {

using testing::TncHarness;

const std::string kCtrlZ(1, '\x1A');

std::string callinScenario(const std::string& extra) {
    return "set linkdelay 0.2\nset radiobaud 9600\n"
           "bbs N0BBS\n"
           "  callin 5\n"
           "  timeout 30\n" +
        extra +
        "  message SB ALL @ WW < N0BBS $3001_N0BBS\n"
        "  title Net tonight\n"
        "  text The traffic net meets at nine.\n"
        "  message SB ALL @ WW < N0BBS $3002_N0BBS\n"
        "  title Swap meet\n"
        "  text Saturday morning.\n"
        "end\n";
}

// The TNC as PBBS-ready mode leaves it, with the neighbour's call come in.
void connected(TncHarness& h) {
    for (const char* command : {"AUTOLF OFF", "ECHO OFF", "MYC N0STA", "CONOK ON"}) h.line(command);
    h.take();
    h.runSeconds(6);
    ASSERT_NE(h.take().find("*** CONNECTED to N0BBS"), std::string::npos);
}

bool noted(const TncHarness& h, const std::string& text) {
    const auto notes = h.air.transcript().notes();
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& note) { return note.find(text) != std::string::npos; });
}

TEST(TncsimCallinBbs, ForwardsItsMessagesThenTakesTheStationsMail) {
    struct Case {
        const char* name;
        const char* extra;
        bool disconnectsWhenDone;
    } cases[] = {{"prompt when done", "", false}, {"disconnect when done", "  whendone disconnect\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TncHarness h(testing::scenarioFrom(callinScenario(c.extra)));
        connected(h);
        // Nothing before the station has spoken; a greeting and prompt without an identifier
        // are not a BBS's, and it goes on waiting.
        h.runSeconds(3);
        EXPECT_EQ(h.take(), "");
        h.line("Welcome to the station, N0BBS.\rN0STA>");
        h.runSeconds(3);
        EXPECT_EQ(h.take(), "");
        // The identifier, greeting lines, the prompt: its identifier; the next prompt: its
        // first S line.
        h.line("[PU-4.37-NB$]\rWelcome to the station, N0BBS.");
        h.runSeconds(2);
        EXPECT_EQ(h.take(), "");
        h.line("N0STA>");
        h.runSeconds(2);
        EXPECT_EQ(h.take(), "[XX-1.0-H$]\r");
        h.line("N0STA>");
        h.runSeconds(2);
        EXPECT_EQ(h.take(), "SB ALL @ WW < N0BBS $3001_N0BBS\r");
        h.line("Ok - send it.");
        h.runSeconds(2);
        EXPECT_EQ(h.take(), "Net tonight\rThe traffic net meets at nine.\r" + kCtrlZ + "\r");
        // The next offer only after the prompt.
        h.runSeconds(5);
        EXPECT_EQ(h.take(), "");
        h.line("N0STA>");
        h.runSeconds(2);
        EXPECT_EQ(h.take(), "SB ALL @ WW < N0BBS $3002_N0BBS\r");
        h.line("NO - already have it");
        h.runSeconds(2);
        EXPECT_EQ(h.take(), "");
        h.line("N0STA>");
        h.runSeconds(2);
        EXPECT_EQ(h.take(), "F>\r");

        // The station's mail, as RELAY sends it after "F>".
        h.line("SP N0BOB @ N0BBS < N0STA ");
        h.runSeconds(2);
        EXPECT_EQ(h.take(), "OK\r");
        h.line("Sked");
        h.line("Same time on 40 m?");
        h.line(kCtrlZ);
        h.runSeconds(2);
        EXPECT_EQ(h.take(), ">\r");
        h.line("F>");
        h.runSeconds(2);
        EXPECT_EQ(h.take(), c.disconnectsWhenDone ? "*** DISCONNECTED\rcmd:" : ">\r");

        EXPECT_TRUE(noted(h, "a prompt with no identifier before it: N0STA>"));
        EXPECT_TRUE(noted(h, "station identifies as [PU-4.37-NB$]"));
        EXPECT_TRUE(noted(h, "forwarded message SB ALL @ WW < N0BBS $3001_N0BBS"));
        EXPECT_TRUE(noted(h, "station refused SB ALL @ WW < N0BBS $3002_N0BBS (NO - already have it)"));
        EXPECT_TRUE(noted(h, "stored message without BID \"Sked\", 1 lines"));
        EXPECT_TRUE(noted(h, "nothing (more) to send"));
    }
}

// Every wait of its call ends after its timeout with a disconnect.
TEST(TncsimCallinBbs, EveryWaitEndsAfterItsTimeout) {
    struct Case {
        const char* name;
        std::vector<std::string> stationLines;  // what the station says before it goes quiet
        const char* gaveUpOn;
    } cases[] = {
        {"no prompt", {"[PU-4.37-NB$]", "Welcome."}, "the station's identifier and prompt"},
        {"no identifier", {"Welcome.", "N0STA>"}, "the station's identifier and prompt"},
        {"no prompt after its identifier", {"[PU-4.37-NB$]", "N0STA>"}, "the station's prompt"},
        {"no answer", {"[PU-4.37-NB$]", "N0STA>", "N0STA>"}, "the station's answer to SB ALL @ WW < N0BBS $3001_N0BBS"},
        {"no mail after F>",
         {"[PU-4.37-NB$]", "N0STA>", "N0STA>", "NO", "N0STA>", "NO", "N0STA>"},
         "the station's mail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TncHarness h(testing::scenarioFrom(callinScenario("")));
        connected(h);
        for (const std::string& line : c.stationLines) {
            h.line(line);
            h.runSeconds(1);
        }
        h.take();
        h.runSeconds(25);
        EXPECT_EQ(h.take().find("*** DISCONNECTED"), std::string::npos);
        h.runSeconds(10);
        EXPECT_NE(h.take().find("*** DISCONNECTED"), std::string::npos);
        EXPECT_TRUE(noted(h, std::string("gave up waiting for ") + c.gaveUpOn + ", disconnecting"));
    }
}

TEST(TncsimCallinBbs, TheScenarioTakesCallinAndTimeoutInABbsBlock) {
    ScenarioParse parsed = parseScenario("bbs N0BBS\n  callin 2m\n  timeout 45\nend\nbbs N0FBB\nend\n");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front().message;
    ASSERT_EQ(parsed.scenario.stations.size(), 2u);
    EXPECT_TRUE(parsed.scenario.stations[0].callsIn);
    EXPECT_EQ(parsed.scenario.stations[0].at, 120 * kMicrosPerSecond);
    EXPECT_EQ(parsed.scenario.stations[0].timeoutMicros, 45 * kMicrosPerSecond);
    EXPECT_FALSE(parsed.scenario.stations[1].callsIn);
    EXPECT_FALSE(parseScenario("bbs N0BBS\n  callin soon\nend\n").ok());
}

}  // namespace
}  // namespace tncsim
