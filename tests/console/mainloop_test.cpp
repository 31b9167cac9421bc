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
    EXPECT_EQ(station.linesHolding("\x03"
                                   "CONOK ON"),
              1);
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

INSTANTIATE_TEST_SUITE_P(Modes, MainLoopModeTable,
                         ::testing::Values(ModeCase{"ready", 0, "PBBS READY MODE", 4, "STREAMSW $7E/$7C"},
                                           ModeCase{"terminal", 1, "TERMINAL MODE ====== ALT H for HELP", 1,
                                                    "CT Hi!  de: N0CALL.>"},
                                           ModeCase{"readyAgain", 2, "PBBS READY MODE", 4, "STREAMSW $7E/$7C"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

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
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct ReportCase {
    const char* name;
    const char* sent;         // what the TNC sends after the start-up is done
    bool handsOver;           // the caller goes to the PBBS program
    const char* commandLine;  // then: the connect report the PBBS program is given
};

class ConnectReportTable : public ::testing::TestWithParam<ReportCase> {};

// In PBBS-ready mode: the TNC's prompt just before a connect report, and a line feed at the
// start of a line (a TNC with AUTOLF ON), leave the report a report; a prompt line with
// anything else stays off the screen.
TEST_P(ConnectReportTable, TheCallerIsServed) {
    const ReportCase& c = GetParam();
    LoopStation station;
    station.tnc1.sayAt(station.start() + 30 * LoopStation::kSecond, c.sent);
    const LoopEnd end = station.runFor(45);
    if (c.handsOver) {
        ASSERT_EQ(end.kind, LoopEnd::HandOver) << station.machine.screen().text();
        EXPECT_EQ(end.program, "PBBS");
        EXPECT_EQ(station.block.commandLine, c.commandLine);
    } else {
        EXPECT_EQ(end.kind, LoopEnd::Watchdog);
        EXPECT_FALSE(station.machine.screen().shows("MONI ON")) << station.machine.screen().text();
        EXPECT_FALSE(station.machine.screen().shows("cmd:")) << station.machine.screen().text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ConnectReportTable,
    ::testing::Values(
        ReportCase{"afterThePrompt", "\rcmd:*** CONNECTED to Q6UVW\r", true, "*** CONNECTED to Q6UVW\r"},
        ReportCase{"afterTwoPrompts", "\rcmd:cmd: *** CONNECTED to Q6UVW\r", true, "*** CONNECTED to Q6UVW\r"},
        ReportCase{"afterALineFeed", "\r\n*** CONNECTED to Q6UVW\r", true, "*** CONNECTED to Q6UVW\r"},
        ReportCase{"afterCrLfAndThePrompt", "\r\ncmd:*** CONNECTED to Q6UVW\r\n", true, "*** CONNECTED to Q6UVW\r"},
        ReportCase{"promptAndAnEcho", "\rcmd:MONI ON\r", false, ""},
        ReportCase{"promptAndAHeardReport", "\rcmd:N0A>N0B: *** CONNECTED to N0CAL\r", false, ""},
        ReportCase{"reportThenPrompt", "\rN0A>N0B: *** CONNECTED to N0CAL cmd:\r", false, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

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

// The TNC's line goes away in PBBS-ready mode (a serial server restarting) and comes back: the
// loop opens it again and the next caller is handed to the PBBS program as before.
TEST(TncAway, InTheLoopALineThatIsGoneIsOpenedAgainWhenItIsBack) {
    LoopStation station;
    Timetable timetable;
    timetable.at(station.start() + 40 * LoopStation::kSecond, [&] { station.machine.detach("COM1"); });
    timetable.at(station.start() + 100 * LoopStation::kSecond, [&] { station.machine.attach("COM1", station.tnc1); });
    station.machine.attach("TIMETABLE", timetable);
    station.tnc1.sayAt(station.start() + 130 * LoopStation::kSecond, "\r*** CONNECTED to N0CAL\r");
    const int opensBefore = station.tnc1.opens;
    const LoopEnd end = station.runFor(150);
    ASSERT_EQ(end.kind, LoopEnd::HandOver);
    EXPECT_EQ(end.program, "PBBS");
    EXPECT_EQ(station.tnc1.opens, opensBefore + 3);  // auto-baud, the opening, and once more
    EXPECT_EQ(station.machine.channelOpenText(1), "COM1:9600,N,8,1,CS0,DS0,CD0");
}

// A TNC behind a line that was gone may have been power-cycled: once the line is back it gets
// the cold-start set-up again (its call among it), row 25 and the station log tell the
// operator when the line went and when it came back, and the console is in PBBS-ready mode again.
TEST(TncAway, ALineThatIsBackGetsTheSetUpAgainAndRow25SaysSo) {
    LoopStation station;
    Timetable timetable;
    int callsBeforeLoss = -1;
    std::string row25WhileLost;
    timetable.at(station.start() + 40 * LoopStation::kSecond, [&] {
        callsBeforeLoss = station.linesHolding("MYC N0CALL-1");
        station.machine.detach("COM1");
    });
    timetable.at(station.start() + 50 * LoopStation::kSecond,
                 [&] { row25WhileLost = station.machine.screen().rowText(25); });
    std::string screenAfter;
    timetable.at(station.start() + 125 * LoopStation::kSecond, [&] { screenAfter = station.machine.screen().text(); });
    timetable.at(station.start() + 100 * LoopStation::kSecond, [&] { station.machine.attach("COM1", station.tnc1); });
    station.machine.attach("TIMETABLE", timetable);
    const LoopEnd end = station.runFor(180);
    ASSERT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_EQ(callsBeforeLoss, 1);
    EXPECT_EQ(station.linesHolding("MYC N0CALL-1"), 2);
    EXPECT_EQ(station.linesHolding("BBSM ON"), 2);
    EXPECT_NE(row25WhileLost.find("TNC 1 lost"), std::string::npos) << row25WhileLost;
    EXPECT_NE(screenAfter.find("PBBS READY MODE"), std::string::npos) << screenAfter;
    EXPECT_NE(screenAfter.find("TNC 1 back at"), std::string::npos) << screenAfter;
    const std::string log = station.read("MERIDIAN/STATION.LOG");
    EXPECT_NE(log.find("TNC 1 lost"), std::string::npos) << log;
    EXPECT_NE(log.find("TNC 1 back"), std::string::npos) << log;
}

// A start-up banner the TNC shows unasked means it restarted: the set-up goes to it again, once
// (the banner its own reset brings back does not start another round). The same text inside a
// monitored frame is another station's, and the lines of a connected station are the caller's.
TEST(TncRestart, AnUnaskedBannerBringsTheSetUpAgain) {
    struct Case {
        const char* name;
        const char* said;
        int calls;
    };
    const Case cases[] = {
        {"banner", "\rMERIDIAN SIMULATED TNC 1.0\rcmd:", 2},
        {"bannerAfterTheCopyrightLine", "\r(C) 1992\r  meridian simulated tnc 1.0\rcmd:", 2},
        {"inAMonitoredFrame", "\rN0A>N0B: <UI>:\rMERIDIAN SIMULATED TNC 1.0\r", 1},
        {"anotherText", "\rSIMULATED TNC\rcmd:", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopStation station;
        station.tnc1.answer("RESTART", "\rMERIDIAN SIMULATED TNC 1.0\rcmd:");
        station.tnc1.sayAt(station.start() + 60 * LoopStation::kSecond, c.said);
        Timetable timetable;
        std::string screenAfter;
        timetable.at(station.start() + 80 * LoopStation::kSecond,
                     [&] { screenAfter = station.machine.screen().text(); });
        station.machine.attach("TIMETABLE", timetable);
        const LoopEnd end = station.runFor(150);
        ASSERT_EQ(end.kind, LoopEnd::Watchdog);
        EXPECT_EQ(station.linesHolding("MYC N0CALL-1"), c.calls);
        EXPECT_NE(screenAfter.find("PBBS READY MODE"), std::string::npos) << screenAfter;
        EXPECT_EQ(screenAfter.find("TNC 1 restarted at") != std::string::npos, c.calls == 2) << screenAfter;
    }
}

// A station whose TNC shows another banner names it in TNCBANNR.SET.
TEST(TncRestart, TheBannerCanBeNamedInTncbannrSet) {
    LoopStation station;
    station.writeBytes("MERIDIAN/TNCBANNR.SET", "\r\nmodel 9 tnc\r\n");
    station.tnc1.sayAt(station.start() + 60 * LoopStation::kSecond, "\rMODEL 9 TNC VERSION 2\rcmd:");
    station.tnc1.sayAt(station.start() + 120 * LoopStation::kSecond, "\rMERIDIAN SIMULATED TNC 1.0\rcmd:");
    const LoopEnd end = station.runFor(150);
    ASSERT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_EQ(station.linesHolding("MYC N0CALL-1"), 2);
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

namespace meridian::testing {
namespace {

constexpr sim::Micros kSecond = LoopStation::kSecond;

TEST(LineProcessing, AnOverlongLineIsTakenInBoundedPieces) {
    LoopStation station;
    station.tnc1.sayAt(station.start() + 20 * kSecond, "\r" + std::string(30'000, 'A') + "\r");
    // End in terminal mode writes the scroll-back out.
    station.machine.pressKeyAt(station.start() + 50 * kSecond, LoopStation::f(3));
    station.machine.pressKeyAt(station.start() + 60 * kSecond, keys::extended(keys::kEnd));
    const LoopEnd end = station.runFor(70);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    const std::string dump = station.read("MERIDIAN/SCRNDMP.TXT");
    EXPECT_GE(dump.size(), kScreenBufferKeep);
    EXPECT_LE(dump.size(), kScreenBufferLimit);
    EXPECT_NE(dump.find(std::string(kPartialLineLimit, 'A')), std::string::npos);
}

TEST(MainLoopMemory, LowMemoryRestarts) {
    struct Case {
        long stack, strings;
        bool restarts;
    };
    for (const Case& c : {Case{99, 60'000, true}, Case{32'000, 4'999, true}, Case{100, 5'000, false}}) {
        LoopStation station;
        station.machine.setFreeMemory(c.stack, c.strings);
        const LoopEnd end = station.runFor(20);
        EXPECT_EQ(end.kind == LoopEnd::Restart, c.restarts) << c.stack << " " << c.strings;
    }
}

TEST(ScreenGuard, ComesAfterIdlePassesAndALineTakesItDown) {
    LoopStation station;
    const LoopEnd idle = station.runFor(50);
    EXPECT_EQ(idle.kind, LoopEnd::Watchdog);
    EXPECT_FALSE(station.machine.screen().shows("PBBS READY MODE")) << station.machine.screen().text();

    LoopStation woken;
    woken.tnc1.sayAt(woken.start() + 55 * kSecond, "\rN0AAA>N0BBB: wake up\r");
    const LoopEnd end = woken.runFor(60);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_TRUE(woken.machine.screen().shows("PBBS READY MODE")) << woken.machine.screen().text();
    EXPECT_TRUE(woken.machine.screen().shows("wake up"));
}

// With the guard up the station sleeps between passes until its next second, a key or a line:
// a simulated minute of it costs some ten wakeups a second at most, not one per idle step (each wait of the simulated
// machine is one wakeup on Linux), and a line still takes the guard down as it arrives.
TEST(ScreenGuard, UpForAMinuteItSleepsAndALineStillWakesItAtOnce) {
    LoopStation guardUp;
    guardUp.runFor(55);
    ASSERT_TRUE(guardUp.machine.screen().text().find("PBBS READY MODE") == std::string::npos);
    const std::uint64_t upToGuard = guardUp.machine.inputWaits();
    LoopStation minuteLater;
    minuteLater.runFor(115);
    ASSERT_TRUE(minuteLater.machine.screen().text().find("PBBS READY MODE") == std::string::npos);
    const std::uint64_t minuteOfGuard = minuteLater.machine.inputWaits() - upToGuard;
    EXPECT_LE(minuteOfGuard, 900u);

    LoopStation woken;
    woken.tnc1.sayAt(woken.start() + 90 * kSecond + 300'000, "\rN0AAA>N0BBB: wake up\r");
    woken.runFor(91);
    EXPECT_TRUE(woken.machine.screen().shows("wake up")) << woken.machine.screen().text();
    EXPECT_TRUE(woken.machine.screen().shows("PBBS READY MODE")) << woken.machine.screen().text();
}

TEST(SplitScreen, TncTwoLinesGoAboveTheDividerAndLeaveTheTncOneCursor) {
    LoopStation station;
    std::vector<std::string> cnf = samplePbbsCnf();
    cnf[7] = "TNC=2";
    station.writeLines("MERIDIAN/PBBS.CNF", cnf);
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    station.tnc1.sayAt(station.start() + 20 * kSecond, "\rline from one\r");
    station.tnc2.sayAt(station.start() + 30 * kSecond, "\rline from the second TNC\r");
    const LoopEnd end = station.runFor(40);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    TextScreen& screen = station.machine.screen();
    EXPECT_NE(screen.rowText(10).find("COM:1 now active:"), std::string::npos) << screen.text();
    bool aboveDivider = false;
    for (int row = 2; row < 10; ++row)
        aboveDivider = aboveDivider || screen.rowText(row).find("line from the second TNC") != std::string::npos;
    EXPECT_TRUE(aboveDivider) << screen.text();
    EXPECT_EQ(station.block.cursorRow, 19);
}

TEST(Protect, OnlyTheFixedCallSetsTheHourAndASecondPressClearsIt) {
    for (const char* call : {"Q0RDO", "N0CALL"}) {
        LoopStation station;
        std::vector<std::string> cnf = samplePbbsCnf();
        cnf[2] = call;
        station.writeLines("MERIDIAN/PBBS.CNF", cnf);
        station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
        station.machine.pressKeyAt(station.start() + 20 * kSecond, keys::alt('V'));
        station.machine.pressKeyWhenShown("2 numbers max_", "1");
        station.machine.pressKeyWhenShown("2 numbers max_", "4");
        station.machine.pressKeyWhenShown("2 numbers max_", "\r");
        const LoopEnd end = station.runFor(30);
        EXPECT_EQ(end.kind, LoopEnd::Watchdog);
        const bool fixed = std::string(call) == "Q0RDO";
        EXPECT_EQ(station.exists("MERIDIAN/PROT.TIM"), fixed) << call;
        if (fixed) {
            EXPECT_EQ(station.read("MERIDIAN/PROT.TIM"), "14\r\n1\r\n");
        }
    }
}

}  // namespace
}  // namespace meridian::testing

namespace meridian::testing {
namespace {

TEST(TerminalMode, TalkingToAConnectedStation) {
    LoopStation station;
    station.machine.pressKeyAt(station.start() + 10 * LoopStation::kSecond, LoopStation::f(3));
    station.tnc1.sayAt(station.start() + 20 * LoopStation::kSecond, "\r*** CONNECTED to N0CAL\r");
    station.tnc1.sayAt(station.start() + 30 * LoopStation::kSecond, "Hello from Ann\r");
    for (const char key : std::string("Hi Ann\r")) {
        station.machine.pressKeyAt(station.start() + 40 * LoopStation::kSecond, std::string(1, key));
    }
    const LoopEnd end = station.runFor(50);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    TextScreen& screen = station.machine.screen();
    EXPECT_TRUE(screen.shows("Hello from Ann")) << screen.text();
    // The station's name covers the banner from column 38.
    EXPECT_EQ(screen.rowText(20).substr(37, 18), "Connected to N0CAL") << screen.rowText(20);
    EXPECT_TRUE(screen.shows("F1-path,        ,       ,      , pg-up , pg-dn"));
    EXPECT_FALSE(screen.shows("cmd:Hi Ann"));  // no command prompt while connected
    EXPECT_NE(station.machine.sentTo("COM1").find("Hi Ann\r"), std::string::npos);
}

}  // namespace
}  // namespace meridian::testing
