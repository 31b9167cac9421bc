// The exchanges the station's programs rely on, pinned byte for byte: prompt, auto-baud,
// connect and disconnect reports, a neighbour's answers, host-mode frames, transparent exit.
#include <gtest/gtest.h>

#include "tncsim/tnc_harness.h"

namespace tncsim {
namespace {

using testing::TncHarness;

const char* const kNeighbour = R"(
set linkdelay 0.2
bbs N0BBS
  hello Welcome to N0BBS
  known $77_N0OLD
  answer to SYSOP SUBJ
  answer at NOWHERE U
  message SB ALL @ WW < N0BBS $1001_N0BBS
  title Club meeting
  text Friday 8 pm.
  text 73
end
bbs N0BSY
  connect busy
end
)";

// A TNC set up as the console leaves it: CR-only line ends, no echo, a callsign.
TncHarness& prepared(TncHarness& h) {
    h.line("AUTOLF OFF");
    h.line("ECHO OFF");
    h.line("MYC N0STA");
    h.take();
    return h;
}

TEST(TncConventions, AutoBaudShowsAStarTextUntilAStarArrives) {
    Scenario scenario;
    scenario.autoBaud = true;
    TncHarness h(scenario);
    EXPECT_NE(h.take().find('*'), std::string::npos);
    EXPECT_EQ(h.tnc.mode(), TncMode::AutoBaud);
    h.type("\x03X\r\x11\rD\r");
    std::string answer = h.take();
    EXPECT_NE(answer.find('*'), std::string::npos);
    EXPECT_EQ(answer.find("cmd:"), std::string::npos);
    h.type("*");
    answer = h.take();
    EXPECT_EQ(answer.substr(answer.size() - 4), "cmd:");
    EXPECT_EQ(h.tnc.mode(), TncMode::Command);
}

TEST(TncConventions, ConnectReportsAndTheNeighbourGreeting) {
    TncHarness h(testing::scenarioFrom(kNeighbour));
    prepared(h);
    h.line("C N0BBS");
    EXPECT_EQ(h.take(), "\rcmd:");
    h.runSeconds(2);
    EXPECT_EQ(h.take(), "\r*** CONNECTED to N0BBS\r[XX-1.0-H$]\rWelcome to N0BBS\r>\r");
    EXPECT_EQ(h.tnc.mode(), TncMode::Converse);
    EXPECT_EQ(h.tnc.connectedTo(), "N0BBS");

    h.type("\x03");
    EXPECT_EQ(h.take(), "\rcmd:");
    h.line("D");
    h.runSeconds(2);
    EXPECT_EQ(h.take(), "\rcmd:\r*** DISCONNECTED\rcmd:");
}

TEST(TncConventions, FailedConnectsEndWithTheDisconnectReport) {
    TncHarness h(testing::scenarioFrom(kNeighbour));
    prepared(h);
    h.line("C N0BSY");
    h.runSeconds(2);
    EXPECT_EQ(h.take(), "\rcmd:\r*** BUSY from N0BSY\r*** DISCONNECTED\rcmd:");

    h.line("RETRY 2");
    h.line("C N0GONE");
    h.take();
    h.runSeconds(8);  // three tries of three seconds
    EXPECT_EQ(h.take(), "");
    h.runSeconds(2);
    EXPECT_EQ(h.take(), "\r*** RETRY count exceeded\r*** DISCONNECTED\rcmd:");

    // A connect given up with D while it is still trying.
    h.line("C N0GONE");
    h.line("D");
    h.take();
    h.runSeconds(1);
    EXPECT_EQ(h.take(), "\r*** DISCONNECTED\rcmd:");
    h.runSeconds(20);
    EXPECT_EQ(h.take(), "");
}

TEST(TncConventions, ReportTextsComeFromTheScenario) {
    Scenario scenario = testing::scenarioFrom(std::string(kNeighbour) +
                                              "set connecttext \"*** LINKED to \"\nset disconnecttext \"*** GONE\"\n");
    TncHarness h(scenario);
    prepared(h);
    h.line("C N0BBS");
    h.runSeconds(2);
    EXPECT_NE(h.take().find("\r*** LINKED to N0BBS\r"), std::string::npos);
    h.type("\x03");
    h.line("D");
    h.runSeconds(2);
    EXPECT_NE(h.take().find("\r*** GONE\r"), std::string::npos);
}

// The neighbour's answer to each kind of S line, as the forwarder reads it.
TEST(TncConventions, NeighbourAnswersSendLines) {
    TncHarness h(testing::scenarioFrom(kNeighbour));
    prepared(h);
    h.line("C N0BBS");
    h.runSeconds(2);
    h.take();
    h.line("[PU-4.37-NB$]");
    h.runSeconds(1);
    EXPECT_EQ(h.take(), ">\r");

    struct Case {
        const char* sendLine;
        const char* answer;
    } cases[] = {
        {"SB ALL @ WW < N0STA $2001_N0STA", "OK\r"},
        {"SB ALL @ WW < N0STA $77_N0OLD", "NO\r>\r"},
        {"SP SYSOP < N0STA", "Subject:\r"},
        {"SP N0XYZ @ NOWHERE < N0STA $2002_N0STA", "U\r"},
    };
    for (const Case& c : cases) {
        h.line(c.sendLine);
        h.runSeconds(1);
        EXPECT_EQ(h.take(), c.answer) << c.sendLine;
        if (std::string(c.answer) == "OK\r") {
            h.type("Meeting notes\rLine one\rLine two\r\x1A\r");
            h.runSeconds(2);
            EXPECT_EQ(h.take(), ">\r");
        } else if (std::string(c.answer) == "Subject:\r") {
            h.line("For the sysop");
            h.runSeconds(1);
            EXPECT_EQ(h.take(), "Enter message, end with Ctrl-Z or /EX:\r");
            h.type("Hello\r/EX\r");
            h.runSeconds(1);
            EXPECT_EQ(h.take(), "Message saved.\r>\r");
        }
    }
    // The message it took is known now.
    h.line("SB ALL @ WW < N0STA $2001_N0STA");
    h.runSeconds(1);
    EXPECT_EQ(h.take(), "NO\r>\r");
    EXPECT_NE(h.air.transcript().heardBy("N0BBS").find("Meeting notes\rLine one\rLine two\r\x1A\r"), std::string::npos);

    // Its own mail after "F>", and its prompt when there is no more.
    h.line("F>");
    h.runSeconds(1);
    EXPECT_EQ(h.take(), "SB ALL @ WW < N0BBS $1001_N0BBS\r");
    h.line("Ok - send it.");
    h.runSeconds(1);
    EXPECT_EQ(h.take(), "Club meeting\rFriday 8 pm.\r73\r\x1A\r");
    h.line("F>");
    h.runSeconds(1);
    EXPECT_EQ(h.take(), ">\r");
}

TEST(TncConventions, HostModeFramesEndWith192) {
    Scenario scenario = testing::scenarioFrom(R"(
set ports 2
chatter
  port 2
  frame 5 N0AAA>N0BBB,N0DIG* I3 Hello there
  frame 6 N0BBB>N0AAA RR4
end
)");
    TncHarness h(scenario);
    prepared(h);
    h.line("HOST ON");
    h.line("RESTART");
    EXPECT_EQ(h.tnc.mode(), TncMode::Host);
    h.take();
    h.runSeconds(8);
    EXPECT_EQ(h.take(),
              "M20N0AAA>N0BBB,N0DIG*/H: <I3>\rHello there\r\xC0"
              "M20N0BBB>N0AAA/H: <RR4>\r\xC0");
    h.type("\x03\x03\x03");
    EXPECT_EQ(h.tnc.mode(), TncMode::Command);
    EXPECT_EQ(h.take(), "\rcmd:");
    h.line("HOST OFF");
    h.line("HOOFF");
    h.line("RESTART");
    EXPECT_EQ(h.tnc.mode(), TncMode::Command);

    // The other way in and out: the interface setting and the 192 Q 192 sequence.
    h.line("INT HOST");
    h.line("RESET");
    EXPECT_EQ(h.tnc.mode(), TncMode::Host);
    h.type("\xC0Q\xC0");
    EXPECT_EQ(h.tnc.mode(), TncMode::Command);
    h.line("INT BBS");
    h.line("RESET");
    EXPECT_EQ(h.tnc.mode(), TncMode::Command);
}

TEST(TncConventions, ConnectRequestInHostModeIsAStatusFrame) {
    TncHarness h(testing::scenarioFrom("station N0CAL\n  callin 5\n  send Hello\nend\n"));
    prepared(h);
    h.line("CONOK OFF");
    h.line("HOST ON");
    h.line("RESTART");
    h.take();
    h.runSeconds(8);
    std::string frames = h.take();
    EXPECT_NE(frames.find("S1A*** connect request from N0CAL\xC0"), std::string::npos) << frames;
    EXPECT_NE(frames.find("I1AHello\r\xC0"), std::string::npos) << frames;
}

TEST(TncConventions, TransparentModeLeftByThreeCtrlCBetweenGuardPauses) {
    TncHarness h(testing::scenarioFrom("station N0BIN\n  receivebinary\nend\n"));
    prepared(h);
    h.line("C N0BIN");
    h.runSeconds(2);
    h.type("\x03");
    h.line("CR OFF");
    h.line("T");
    h.take();
    EXPECT_EQ(h.tnc.mode(), TncMode::Transparent);
    // The size line and bytes that include Ctrl-C, CR and 192 pass unchanged.
    h.type(std::string(" 6 \r") + std::string("A\x03\r\xC0\x03Z", 6));
    h.runSeconds(1);
    h.type("X\x03\x03\x03");  // no guard pause before them: data
    h.runSeconds(3);
    EXPECT_EQ(h.tnc.mode(), TncMode::Transparent);
    std::string heard = h.air.transcript().heardBy("N0BIN");
    EXPECT_EQ(heard, std::string(" 6 \rA\x03\r\xC0\x03ZX\x03\x03\x03", 14));

    h.runSeconds(4);
    h.type("\x03\x03\x03", 0);
    h.runSeconds(0.5);
    EXPECT_EQ(h.tnc.mode(), TncMode::Transparent);  // the guard after them has not passed yet
    h.runSeconds(1.5);
    EXPECT_EQ(h.tnc.mode(), TncMode::Command);
    h.take();
    h.line(
        "\x03"
        "CR ON");
    std::string answer = h.take();
    EXPECT_NE(answer.find("CR "), std::string::npos) << answer;
    EXPECT_EQ(h.air.transcript().heardBy("N0BIN").size(), 14u);
}

}  // namespace
}  // namespace tncsim
