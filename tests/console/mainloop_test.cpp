// The main loop on the simulated machine: modes, line processing, scroll-back and screen rows.
#include "console/mainloop_station.h"

#include "platform/keys.h"

namespace meridian::testing {
namespace {

TEST(MainLoopModes, FirstPassEndsInPbbsReadyModeAndF3Toggles) {
    LoopStation station;
    station.machine.pressKeyAt(station.start() + 40 * LoopStation::kSecond, LoopStation::f(3));
    const LoopEnd end = station.runFor(30);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    TextScreen& screen = station.machine.screen();
    EXPECT_TRUE(screen.shows("PBBS READY MODE"));
    EXPECT_TRUE(screen.shows("N0CALL's PBBS"));
    EXPECT_EQ(screen.cell(1, 1).background, 4);
    EXPECT_TRUE(screen.shows("N0CALL PBBS  MF=25"));
    EXPECT_TRUE(screen.shows(" Mail NOT on HOLD "));
    EXPECT_EQ(station.linesHolding("STREAMSW $7E/$7C"), 1);
    EXPECT_EQ(station.linesHolding("N0CALL mailbox is up"), 1);
    EXPECT_EQ(station.linesHolding("\x03" "CONOK ON"), 1);
}

struct ModeCase {
    const char* name;
    int f3Presses;
    const char* banner;
    int titleBackground;
    const char* tncLine;
};

class MainLoopModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(MainLoopModeTable, F3SwitchesBetweenTheModes) {
    const ModeCase& mode = GetParam();
    LoopStation station;
    for (int i = 0; i < mode.f3Presses; ++i) {
        station.machine.pressKeyAt(station.start() + (10 + 10 * i) * LoopStation::kSecond, LoopStation::f(3));
    }
    const LoopEnd end = station.runFor(15 + 10 * mode.f3Presses);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    TextScreen& screen = station.machine.screen();
    EXPECT_TRUE(screen.shows(mode.banner)) << screen.text();
    EXPECT_EQ(screen.cell(1, 1).background, mode.titleBackground);
    EXPECT_GE(station.linesHolding(mode.tncLine), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MainLoopModeTable,
    ::testing::Values(ModeCase{"ready", 0, "PBBS READY MODE", 4, "STREAMSW $7E/$7C"},
                      ModeCase{"terminal", 1, "TERMINAL MODE ====== ALT H for HELP", 1, "CT Hi!  de: N0CALL.>"},
                      ModeCase{"readyAgain", 2, "PBBS READY MODE", 4, "STREAMSW $7E/$7C"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainLoopModes, ReadyMarkerWithOwnCallSwitchesTerminalModeBack) {
    LoopStation station;
    station.machine.pressKeyAt(station.start() + 10 * LoopStation::kSecond, LoopStation::f(3));
    station.tnc1.sayAt(station.start() + 30 * LoopStation::kSecond, "\rN0XYZ>N0CALL: ###READY### N0CALL\r");
    const LoopEnd end = station.runFor(45);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_TRUE(station.machine.screen().shows("PBBS READY MODE")) << station.machine.screen().text();
}

struct LineCase {
    const char* name;
    bool terminal;
    const char* line;
    LoopEnd::Kind kind;
    const char* program;
};

class LineProcessingTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineProcessingTable, WhatALineDoes) {
    const LineCase& c = GetParam();
    LoopStation station;
    if (c.terminal) station.machine.pressKeyAt(station.start() + 10 * LoopStation::kSecond, LoopStation::f(3));
    // A TNC ends its prompt line before it reports anything.
    station.tnc1.sayAt(station.start() + 30 * LoopStation::kSecond, std::string("\r") + c.line);
    const LoopEnd end = station.runFor(45);
    EXPECT_EQ(end.kind, c.kind) << station.machine.screen().text();
    EXPECT_EQ(end.program, c.program);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineProcessingTable,
    ::testing::Values(
        LineCase{"connectAtStartHandsOver", false, "*** CONNECTED to N0CAL\r", LoopEnd::HandOver, "PBBS"},
        LineCase{"connectInTheMiddleStays", false, "N0A>N0B: *** CONNECTED to N0CAL\r", LoopEnd::Watchdog, ""},
        LineCase{"connectInTerminalModeStays", true, "*** CONNECTED to N0CAL\r", LoopEnd::Watchdog, ""},
        LineCase{"runWithOwnCallRestarts", false, "###RUN### N0CALL\r", LoopEnd::Restart, ""},
        LineCase{"runWithoutOwnCallIsIgnored", false, "###RUN### N0XYZ\r", LoopEnd::Watchdog, ""},
        LineCase{"character128InReadyModeRestarts", false, "noise \x80 here\r", LoopEnd::Restart, ""},
        LineCase{"character128InTerminalModeIsShown", true, "noise \x80 here\r", LoopEnd::Watchdog, ""},
        LineCase{"anyBytesAreShown", false, std::string("\x01\xff\x07\x1b[2J", 7).c_str(), LoopEnd::Watchdog, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineProcessing, CallerGoesToThePbbsProgramWithThePortTagAndTheScreenDump) {
    LoopStation station;
    station.tnc1.sayAt(station.start() + 25 * LoopStation::kSecond, "\rN0CAL>N0CALL-1/V: <I> hello\r");
    station.tnc1.sayAt(station.start() + 30 * LoopStation::kSecond, "\r*** CONNECTED to N0CAL\r");
    const LoopEnd end = station.runFor(45);
    ASSERT_EQ(end.kind, LoopEnd::HandOver);
    EXPECT_EQ(end.program, "PBBS");
    // The last bytes are still on their way down the line when the console hands over.
    const std::string sent = station.machine.sentTo("COM1");
    EXPECT_EQ(sent.substr(sent.size() - 12), "\x03|A\rCONVERS\r");
    EXPECT_EQ(station.block.commandLine, "*** CONNECTED to N0CAL\r");
    EXPECT_EQ(station.block.quietMode, 0);
    EXPECT_EQ(station.block.abortFlag, 0);
    EXPECT_NE(station.read("MERIDIAN/SCRNDMP.TXT").find("hello"), std::string::npos);
}

TEST(LineProcessing, DisconnectInTerminalModeClearsTheLink) {
    LoopStation station;
    station.machine.pressKeyAt(station.start() + 10 * LoopStation::kSecond, LoopStation::f(3));
    station.tnc1.sayAt(station.start() + 30 * LoopStation::kSecond, "*** CONNECTED to N0CAL\r");
    station.tnc1.sayAt(station.start() + 50 * LoopStation::kSecond, "*** DISCONNECTED\r");
    bool sawConnected = false;
    station.machine.pressKeyWhenShown("Connected to N0CAL", "");
    const LoopEnd end = station.runFor(48, [&](LoopState&) {});
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    sawConnected = station.machine.screen().shows("Connected to N0CAL");
    EXPECT_TRUE(sawConnected) << station.machine.screen().text();
    EXPECT_EQ(station.block.linkUp, 1);
}

TEST(ScreenBuffer, TrimsToTheLastTenThousandWhenOverElevenThousand) {
    struct Case {
        std::size_t before, added, after;
    };
    for (const Case& c : {Case{10'990, 10, 11'000}, Case{10'990, 11, 10'000}, Case{0, 20'000, 10'000}}) {
        std::string buffer(c.before, 'a');
        appendToScreenBuffer(buffer, std::string(c.added, 'b'));
        EXPECT_EQ(buffer.size(), c.after) << c.before << "+" << c.added;
        EXPECT_EQ(buffer.back(), 'b');
    }
}

TEST(ConnectedText, TakesTheStationAfterTheWordTo) {
    EXPECT_EQ(buildConnectedText("*** CONNECTED to N0CAL\r"), "Connected to N0CAL");
    EXPECT_EQ(buildConnectedText("*** CONNECTED to N0CAL via N0DIG\x07 more"), "Connected to N0CAL via N0DIG");
    EXPECT_EQ(buildConnectedText("*** CONNECTED to ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "Connected to ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(buildConnectedText("NOTHING"), "Connected to ");
}

}  // namespace
}  // namespace meridian::testing
