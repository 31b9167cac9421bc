// The TNC's radio side as the programs see it: monitor lines and port marks, callers and
// CONOK, nodes, a binary-transfer peer, flow control both ways, the beacon, and the frames of
// a BBS forwarding to another that the bulletin capture follows.
#include <gtest/gtest.h>

#include "tncsim/tnc_harness.h"

namespace tncsim {
namespace {

using testing::TncHarness;

TncHarness& prepared(TncHarness& h) {
    h.line("AUTOLF OFF");
    h.line("ECHO OFF");
    h.line("MYC N0STA");
    h.take();
    return h;
}

TEST(TncMonitor, MonitorLinesCarryThePortMarkOnTwoPorts) {
    const char* text = R"(
chatter
  port %d
  frame 1 N0AAA>N0BBB,N0DIG* I2 Hello Bob
  frame 2 N0AAA>N0BBB C
end
)";
    struct Case {
        int ports, port;
        const char* expected;
    } cases[] = {
        {1, 1, "N0AAA>N0BBB,N0DIG*: <I2>\rHello Bob\rN0AAA>N0BBB: <C>\r"},
        {2, 1, "N0AAA>N0BBB,N0DIG*/V: <I2>\rHello Bob\rN0AAA>N0BBB/V: <C>\r"},
        {2, 2, "N0AAA>N0BBB,N0DIG*/H: <I2>\rHello Bob\rN0AAA>N0BBB/H: <C>\r"},
    };
    for (const Case& c : cases) {
        char scenarioText[512];
        std::snprintf(scenarioText, sizeof scenarioText, text, c.port);
        Scenario scenario = testing::scenarioFrom(scenarioText);
        scenario.radioPorts = c.ports;
        TncHarness h(scenario);
        prepared(h);
        h.runSeconds(3);
        EXPECT_EQ(h.take(), c.expected) << c.ports << " ports, port " << c.port;
    }
}

TEST(TncMonitor, MonitorOffAndConverseModeShowNothing) {
    TncHarness h(testing::scenarioFrom("chatter\n  frame 2 N0AAA>N0BBB I0 one\n  frame 4 N0AAA>N0BBB I1 two\nend\n"));
    prepared(h);
    h.line("MONI OFF");
    h.take();
    h.runSeconds(3);
    EXPECT_EQ(h.take(), "");
    h.line("MONI ON");
    h.line("CONVERS");
    h.take();
    h.runSeconds(3);
    EXPECT_EQ(h.take(), "");
}

TEST(TncCallers, CallerIsReportedOnlyWhileConnectsAreAccepted) {
    const char* text = R"(
station N0CAL
  callin 5
  wait Hi!
  send Is the sysop in?
  disconnect
end
)";
    {
        TncHarness h(testing::scenarioFrom(text));
        prepared(h);
        h.line("CMSG ON");
        h.line("CT Hi! de N0STA");
        h.take();
        h.runSeconds(10);
        EXPECT_EQ(h.take(), "N0CAL>N0STA: <C>\r*** CONNECTED to N0CAL\rIs the sysop in?\r*** DISCONNECTED\rcmd:");
        EXPECT_EQ(h.air.transcript().heardBy("N0CAL"), "Hi! de N0STA\r");
    }
    {
        TncHarness h(testing::scenarioFrom(text));
        prepared(h);
        h.line("CONOK OFF");
        h.take();
        h.runSeconds(10);
        EXPECT_EQ(h.take(), "");
        auto notes = h.air.transcript().notes();
        EXPECT_NE(std::find(notes.begin(), notes.end(), "connect from N0CAL refused (CONOK OFF)"), notes.end());
        EXPECT_NE(std::find(notes.begin(), notes.end(), "the station answered busy"), notes.end());
    }
}

TEST(TncNodes, ANodeIsReachedWithOneConnectAndLeftWithTheNext) {
    TncHarness h(testing::scenarioFrom(R"(
node N0NOD
  banner N0NOD network node
  reaches N0BBS
end
bbs N0BBS
end
)"));
    prepared(h);
    h.line("C N0NOD");
    h.runSeconds(2);
    EXPECT_EQ(h.take(), "\rcmd:\r*** CONNECTED to N0NOD\rN0NOD network node\r");
    h.line("C N0FAR");
    h.runSeconds(2);
    EXPECT_EQ(h.take(), "*** RETRY count exceeded, N0FAR is not reachable from here\r");
    h.line("C N0BBS");
    h.runSeconds(3);
    EXPECT_EQ(h.take(), "*** CONNECTED to N0BBS\r[XX-1.0-H$]\r>\r");
    h.line("B");
    h.runSeconds(3);
    EXPECT_EQ(h.take(), "*** DISCONNECTED\rcmd:");
}

TEST(TncTransfer, PeerSendsABinaryFileTheWayTheUploadDoes) {
    TncHarness h(testing::scenarioFrom(R"(
station N0BIN
  wait SEND
  pause 10
  sendbinary hex 00 C0 03 0D 1A FF
  wait ABORTED
  send Got your answer
end
)"));
    prepared(h);
    h.line("C N0BIN");
    h.runSeconds(2);
    h.line("SEND");
    h.type("\x03");
    h.line("CR OFF");
    h.line("T");
    h.take();
    h.runSeconds(12);
    EXPECT_EQ(h.take(), std::string(" 6 \r\x00\xC0\x03\r\x1A\xFF", 10));
    h.line("N0STA ABORTED the download!");
    h.runSeconds(2);
    EXPECT_EQ(h.take(), "Got your answer\r");
}

// A long send goes out as frames, each there after its own airtime, not all of it at the end.
TEST(TncTransfer, ALongFileArrivesFrameByFrame) {
    TncHarness h(testing::scenarioFrom(R"(
set radiobaud 1200
station N0BIN
  wait SEND
  sendbinary 6000
end
)"));
    prepared(h);
    h.line("C N0BIN");
    h.runSeconds(2);
    h.line("SEND");
    h.take();
    // 6000 bytes take 50 s at 1200 baud: after 5 s some frames are there, and no more than 5 s
    // of them.
    h.runSeconds(5);
    const std::size_t early = h.take().size();
    EXPECT_GT(early, 256u);
    EXPECT_LT(early, 5u * 120 + 20);
    h.runSeconds(60);
    EXPECT_EQ(early + h.take().size(), std::string(" 6000 \r").size() + 6000);
}

TEST(TncFlowControl, XoffToTheProgramWhileItsTextWaitsForTheAir) {
    TncHarness h(testing::scenarioFrom("station N0RCV\nend\n"));
    prepared(h);
    h.line("C N0RCV");
    h.runSeconds(2);
    h.take();
    std::string longText;
    for (int line = 0; line < 100; ++line) longText += "This is line " + std::to_string(line) + " of a long upload.\r";
    h.type(longText);
    EXPECT_EQ(h.take(), "\x13");
    EXPECT_TRUE(h.tnc.heldProgramInput());
    h.runSeconds(30);
    EXPECT_EQ(h.take(), "\x11");
    h.runSeconds(30);
    EXPECT_EQ(h.air.transcript().heardBy("N0RCV"), longText);
}

TEST(TncFlowControl, XoffFromTheProgramHoldsOutputUntilXon) {
    TncHarness h;
    prepared(h);
    h.type("\x13");
    h.line("MONI");
    EXPECT_EQ(h.take(), "");
    EXPECT_TRUE(h.tnc.programHeldOutput());
    h.type("\x11");
    EXPECT_EQ(h.take(), "\rMONITOR ON\rcmd:");
}

TEST(TncBeacon, BeaconTextGoesOnTheAirAtIntervalsAndTheOtherTncHearsIt) {
    Scenario scenario;
    scenario.beaconMicros = 60 * kMicrosPerSecond;
    TncHarness h(scenario);
    Tnc second(h.air, "TNC2");
    std::string heardBySecond;
    second.setOutput([&](std::string_view bytes) { heardBySecond += bytes; });
    prepared(h);
    h.line("BT [Forwarding MAIL].");
    h.runSeconds(59);
    EXPECT_EQ(heardBySecond, "");
    h.runSeconds(2);
    EXPECT_EQ(heardBySecond, "N0STA>BEACON: <UI>\r\n[Forwarding MAIL].\r\n");
    h.runSeconds(60);
    EXPECT_EQ(heardBySecond.size(), 2 * std::string("N0STA>BEACON: <UI>\r\n[Forwarding MAIL].\r\n").size());

    // BEACON EVERY 0 stops it, and a new beacon text does not start it again.
    h.line("BEACON EVERY 0");
    h.line("BT another text");
    heardBySecond.clear();
    h.runSeconds(300);
    EXPECT_EQ(heardBySecond, "");
    h.line("BEACON EVERY 3");
    h.runSeconds(31);
    EXPECT_EQ(heardBySecond, "N0STA>BEACON: <UI>\r\nanother text\r\n");
}

// A bulletin forwarded between two other stations, as host-mode frames.
TEST(TncFeed, ForwardingBetweenOthersGivesNumberedFramesWithRepeatsAndGaps) {
    TncHarness h(testing::scenarioFrom(R"(
feed N0AAA N0BBB
  at 5
  gap 1
  repeat 1
  drop 3
  paclen 16
  message SB ALL @ WW < N0AAA $3001_N0AAA
  title Swap meet
  text Saturday at the fairground.
  text 73 de N0AAA
end
)"));
    prepared(h);
    h.line("HOST ON");
    h.line("RESTART");
    h.take();
    h.runSeconds(60);
    std::string frames = h.take();
    // Split at the delimiters and keep the sender's information frames.
    std::vector<std::string> sent;
    std::size_t start = 0;
    for (std::size_t end = frames.find('\xC0'); end != std::string::npos; end = frames.find('\xC0', start)) {
        std::string frame = frames.substr(start, end - start);
        if (frame.find("N0AAA>N0BBB: <I") != std::string::npos) sent.push_back(frame.substr(3));
        start = end + 1;
    }
    ASSERT_GE(sent.size(), 7u) << frames;
    EXPECT_EQ(sent[0], "N0AAA>N0BBB: <I0>\r[PU-4.37-NB$]\r");
    EXPECT_EQ(sent[1], "N0AAA>N0BBB: <I1>\rSB ALL @ WW < N0AAA $3001_N0AAA\r");
    EXPECT_EQ(sent[2], "N0AAA>N0BBB: <I2>\rSwap meet\r");
    EXPECT_EQ(sent[3], "N0AAA>N0BBB: <I3>\rSaturday at the ");
    EXPECT_EQ(sent[4], sent[3]);                                 // frame 1 repeated
    EXPECT_EQ(sent[5], "N0AAA>N0BBB: <I4>\rfairground.\r73 d");  // frame 2 heard
    // Frame 3 (send number 5, with the end mark) was missed; the sender goes on to "F>".
    EXPECT_EQ(sent[6], "N0AAA>N0BBB: <I6>\rF>\r");
    EXPECT_EQ(frames.find('\x1A'), std::string::npos);
}

TEST(TncBadInput, GarbageUnknownCommandsAndOverlongLinesAreAnsweredAndNoted) {
    TncHarness h;
    prepared(h);
    std::string garbage;
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != 17 && byte != 19 && byte != '\r' && byte != 3 && byte != 24 && byte != 8 && byte != 127)
            garbage += static_cast<char>(byte);
    }
    h.type(garbage);
    h.type("\r");
    EXPECT_EQ(h.take().substr(0, 1), "\r");  // answered, whatever the line made of it
    h.line("FOO BAR");
    EXPECT_EQ(h.take(), "\r?EH\rcmd:");
    h.line(std::string(5000, 'M'));
    EXPECT_EQ(h.take(), "\r?line too long\rcmd:");
    h.line("C N0@@@");
    EXPECT_EQ(h.take(), "\r?bad parameter\rcmd:");
    h.line("MONI");
    EXPECT_EQ(h.take(), "\rMONITOR ON\rcmd:");

    std::vector<std::string> notes = h.air.transcript().notes("TNC1");
    auto noted = [&](const std::string& start) {
        return std::any_of(notes.begin(), notes.end(),
                           [&](const std::string& note) { return note.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(noted("ignored byte \\x00 in command mode"));
    EXPECT_TRUE(noted("unknown command: FOO BAR"));
    EXPECT_TRUE(noted("command line longer than 256 bytes"));
    EXPECT_TRUE(noted("bad connect request: N0@@@"));
}

TEST(TncBadInput, ProgramGoneMidTransferLeavesTheTncUsable) {
    TncHarness h(testing::scenarioFrom("station N0BIN\n  receivebinary\nend\n"));
    prepared(h);
    h.line("C N0BIN");
    h.runSeconds(2);
    h.type("\x03");
    h.line("T");
    h.type(" 1000 \r" + std::string(100, 'x'));
    h.tnc.lineClosed(h.now);
    h.runSeconds(5);
    meridian::SerialSettings settings;
    h.tnc.lineOpened(settings, h.now);
    EXPECT_EQ(h.tnc.mode(), TncMode::Transparent);  // as the program left it
    h.runSeconds(2);
    h.type("\x03\x03\x03", 0);
    h.runSeconds(2);
    EXPECT_EQ(h.tnc.mode(), TncMode::Command);
    h.take();
    h.line("D");
    h.runSeconds(2);
    EXPECT_EQ(h.take(), "\rcmd:\r*** DISCONNECTED\rcmd:");
}

}  // namespace
}  // namespace tncsim
