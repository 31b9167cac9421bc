// The scheduler on the simulated clock: forwarding minutes and hours, the hold, maintenance
// only in PBBS-ready mode, ALT M, ALT N, F4, the PBBS program that never started, and a
// hand-over that comes back with a warm start.
#include "console/mainloop_station.h"

#include "console/scheduler.h"
#include "platform/keys.h"
#include "utilities/mail_check.h"

namespace meridian::testing {
namespace {

constexpr sim::Micros kSecond = LoopStation::kSecond;

// Moves the station's clock (it starts at 10:30:15 on 01-23-1992) to a later time of the day,
// or of the next day when `nextDay`.
void setClock(LoopStation& station, int hour, int minute, int second, bool nextDay = false) {
    const sim::Micros target = sim::SimMachine::toMicros(LocalTime{1992, 1, nextDay ? 24 : 23, hour, minute, second});
    station.machine.advance(target - station.machine.nowMicros());
}

TEST(ForwardingMinutes, AreASubstringTest) {
    struct Case {
        const char* minutes;
        int minute;
        bool checks;
    };
    for (const Case& c :
         {Case{"25", 25, true}, Case{"25", 0, false}, Case{"25", 2, false}, Case{"0025", 0, true},
          Case{"0025", 2, true}, Case{"0025", 25, true}, Case{"0025", 5, false}, Case{"0025", 20, false}}) {
        EXPECT_EQ(digitsOccurIn(c.minutes, c.minute), c.checks) << c.minutes << " at minute " << c.minute;
    }
}

TEST(ForwardingHours, AnyLineHoldingTheHourOrAStar) {
    struct Case {
        std::vector<std::string> lines;
        const char* hour;
        bool forwards;
    };
    for (const Case& c :
         {Case{{"*"}, "14", true}, Case{{"08"}, "08", true}, Case{{"08"}, "09", false}, Case{{"0214"}, "14", true},
          Case{{"1420"}, "14", true}, Case{{"02", "14"}, "14", true}, Case{{}, "14", false}, Case{{""}, "00", false}}) {
        EXPECT_EQ(forwardingHourIn(c.lines, c.hour), c.forwards) << c.hour;
    }
}

struct ClockCase {
    const char* name;
    const char* forwardMinutes;
    const char* fwdTim;  // nullptr: no FWD.TIM
    bool hold;
    int hour, minute;  // the clock is set to 40 seconds before this minute
    bool terminal;     // F3 before the minute
    bool handsOver;
};

class SchedulerClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(SchedulerClock, HandsOverToRelayOnlyInAForwardingMinuteAndHour) {
    const ClockCase& c = GetParam();
    LoopStation station;
    std::vector<std::string> cnf = samplePbbsCnf();
    cnf[17] = c.forwardMinutes;
    station.writeLines("MERIDIAN/PBBS.CNF", cnf);
    station.writeLines("BBS/MFR/MAIL", {"YES"});
    if (c.fwdTim != nullptr) station.writeLines("MERIDIAN/FWD.TIM", {c.fwdTim});
    if (c.hold) station.writeLines("MERIDIAN/MAIL.HLD", {"Y"});
    int minute = c.minute - 1, hour = c.hour;
    if (minute < 0) {
        minute = 59;
        hour = (hour + 23) % 24;
    }
    setClock(station, hour, minute, 20, hour < 10);
    if (c.terminal) station.machine.pressKeyAt(station.machine.nowMicros() + 10 * kSecond, LoopStation::f(3));
    const LoopEnd end = station.runFor(90);
    EXPECT_EQ(end.kind == LoopEnd::HandOver && end.program == "RELAY", c.handsOver) << station.machine.screen().text();
    if (c.fwdTim == nullptr) {
        EXPECT_EQ(station.read("MERIDIAN/FWD.TIM"), "*\r\n");  // made at start-up
    }
}

INSTANTIATE_TEST_SUITE_P(Clock, SchedulerClock,
                         ::testing::Values(ClockCase{"minute25", "25", "*", false, 11, 25, false, true},
                                           ClockCase{"minute26", "25", "*", false, 11, 26, false, false},
                                           ClockCase{"minute00With0025", "0025", "*", false, 11, 0, false, true},
                                           ClockCase{"minute02With0025", "0025", "*", false, 11, 2, false, true},
                                           ClockCase{"minute00With25", "25", "*", false, 11, 0, false, false},
                                           ClockCase{"hour08Only", "25", "08", false, 8, 25, false, true},
                                           ClockCase{"hour08OnlyAtNine", "25", "08", false, 9, 25, false, false},
                                           ClockCase{"onHold", "25", "*", true, 11, 25, false, false},
                                           ClockCase{"terminalMode", "25", "*", false, 11, 25, true, false},
                                           ClockCase{"fwdTimMissingIsMadeAtStart", "25", nullptr, false, 11, 25, false,
                                                     true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SchedulerClock, NoMailFlaggedRemovesTheForwardDirectoryAndStays) {
    LoopStation station;
    station.writeLines("MSG/MESSAGE.FWD", {"  12 B   ALL    N0BBS  01-20 Test"});
    setClock(station, 11, 24, 30);
    const LoopEnd end = station.runFor(80);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_FALSE(station.exists("MSG/MESSAGE.FWD"));
}

struct MaintenanceCase {
    const char* name;
    int hour, minute;
    bool nextDay;
    bool terminal;
    bool connected;
    bool runs;
};

class ScheduledMaintenance : public ::testing::TestWithParam<MaintenanceCase> {};

TEST_P(ScheduledMaintenance, RunsOnlyInPbbsReadyModeAndNotConnected) {
    const MaintenanceCase& c = GetParam();
    LoopStation station;
    int runs = 0;
    setClock(station, c.hour, c.minute - 1, 10, c.nextDay);
    if (c.terminal) station.machine.pressKeyAt(station.machine.nowMicros() + 10 * kSecond, LoopStation::f(3));
    if (c.connected) station.tnc1.sayAt(station.machine.nowMicros() + 20 * kSecond, "\r*** CONNECTED to N0CAL\r");
    const LoopEnd end =
        station.runFor(120, [&](LoopState& s) { s.entries.dailyMaintenance = [&](Console&) { ++runs; }; });
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_EQ(runs, c.runs ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Maintenance, ScheduledMaintenance,
                         ::testing::Values(MaintenanceCase{"at0045", 0, 45, true, false, false, true},
                                           MaintenanceCase{"at0717", 7, 17, true, false, false, true},
                                           MaintenanceCase{"at1200", 12, 0, false, false, false, false},
                                           MaintenanceCase{"at0045InTerminalMode", 0, 45, true, true, false, false},
                                           MaintenanceCase{"at0045Connected", 0, 45, true, true, true, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ScheduledMaintenance, RunsAfterAStartThatFoundTheCountHigh) {
    LoopStation station;
    station.writeLines("MERIDIAN/COUNT.MSG", {"499"});
    int runs = 0;
    const LoopEnd end =
        station.runFor(60, [&](LoopState& s) { s.entries.dailyMaintenance = [&](Console&) { ++runs; }; });
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_EQ(runs, 1);
}

// ALT M in terminal mode with its answers typed when the prompts show.
LoopEnd holdMail(LoopStation& station, const std::string& holdAnswer, const std::string& forceAnswer) {
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    station.machine.pressKeyAt(station.start() + 20 * kSecond, keys::alt('M'));
    // One key at a time: the answer (if any), then Enter.
    if (!holdAnswer.empty()) station.machine.pressKeyWhenShown("Put mailfwd on HOLD?", holdAnswer);
    station.machine.pressKeyWhenShown("Put mailfwd on HOLD?", "\r");
    if (!forceAnswer.empty()) {
        station.machine.pressKeyWhenShown("Force a mail forward?", forceAnswer);
        station.machine.pressKeyWhenShown("Force a mail forward?", "\r");
    }
    return station.runFor(50);
}

TEST(HoldMail, EnterPutsTheMailOnHold) {
    LoopStation station;
    const LoopEnd end = holdMail(station, "", "");
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_EQ(station.read("MERIDIAN/MAIL.HLD"), "Y\r\n");
}

TEST(HoldMail, ReleasingWithoutAnOwnRouteRefusesToForce) {
    LoopStation station;
    station.writeLines("MERIDIAN/MAIL.HLD", {"Y"});
    const LoopEnd end = holdMail(station, "n", "y");
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_FALSE(station.exists("MERIDIAN/MAIL.HLD"));
    EXPECT_EQ(station.read("BBS/MFR/MAIL"), "YES\r\n");
    EXPECT_TRUE(station.machine.screen().shows("Can't forward mail until BBS connection has taken place!"));
}

TEST(HoldMail, ForcedForwardHandsOverToRelayWithTheScreenDump) {
    LoopStation station;
    station.writeLines("MERIDIAN/MY-ADD.HAD", {".#NCA.CA.USA.NA"});
    station.writeLines("MERIDIAN/MAIL.HLD", {"Y"});
    station.writeLines("MERIDIAN/FWD.TIM", {"08", "10"});
    const LoopEnd end = holdMail(station, "N", "Y");
    ASSERT_EQ(end.kind, LoopEnd::HandOver);
    EXPECT_EQ(end.program, "RELAY");
    EXPECT_EQ(station.block.abortFlag, 0);
    EXPECT_TRUE(station.exists("MERIDIAN/SCRNDMP.TXT"));
}

TEST(HoldMail, ForcedForwardOutsideTheHoursStays) {
    LoopStation station;
    station.writeLines("MERIDIAN/MY-ADD.HAD", {".#NCA.CA.USA.NA"});
    station.writeLines("MERIDIAN/FWD.TIM", {"08"});
    const LoopEnd end = holdMail(station, "N", "Y");
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_TRUE(station.machine.screen().shows("TERMINAL MODE"));
}

TEST(HandOvers, AltNGoesToGatherAndF4ToThePbbsProgramAsOperator) {
    struct Case {
        std::string key;
        const char* program;
        float quietMode;
    };
    for (const Case& c : {Case{keys::alt('N'), "GATHER", 0}, Case{LoopStation::f(4), "PBBS", 1}}) {
        LoopStation station;
        station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
        station.tnc1.sayAt(station.start() + 15 * kSecond, "\rN0AAA>N0BBB: some monitored text\r");
        station.machine.pressKeyAt(station.start() + 25 * kSecond, c.key);
        const LoopEnd end = station.runFor(40);
        ASSERT_EQ(end.kind, LoopEnd::HandOver) << c.program;
        EXPECT_EQ(end.program, c.program);
        EXPECT_EQ(station.block.quietMode, c.quietMode);
        EXPECT_EQ(station.block.abortFlag, 0);
        EXPECT_NE(station.read("MERIDIAN/SCRNDMP.TXT").find("some monitored text"), std::string::npos) << c.program;
    }
}

TEST(HandOvers, APbbsProgramThatNeverStartedDisconnectsTheCaller) {
    LoopStation station;
    station.block.warmStart = kWarmStartPbbsNotStarted;
    // The number with the blanks the old PRINT gave it.
    ScreenWatch notice(station.machine, "ERROR # 53  , PBBS.EXE pgm. not found!");
    station.machine.attach("WATCH", notice);
    const LoopEnd end = station.runFor(10);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_NE(station.machine.sentTo("COM1").find("\x03"
                                                  "D\rD\rMONI ON\r"),
              std::string::npos);
    EXPECT_EQ(station.block.linkUp, 0);
    EXPECT_EQ(station.block.warmStart, 1);
    EXPECT_TRUE(notice.seenAt.has_value());
}

TEST(HandOvers, GatherHandsBackAndTheConsoleWarmStartsWithItsScrollBack) {
    LoopStation station;
    int gatherRuns = 0;
    ProgramRegistry programs;
    programs["MERIDIAN"] = runMeridianStation;
    programs["GATHER"] = [&](Machine& machine, HandoverBlock& block) {
        ++gatherRuns;
        machine.closeAllChannels();
        block.warmStart = 1;
        throw HandOver{"MERIDIAN"};
    };
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    station.tnc1.sayAt(station.start() + 15 * kSecond, "\rN0AAA>N0BBB: before the poll\r");
    station.machine.pressKeyAt(station.start() + 25 * kSecond, keys::alt('N'));
    station.machine.pressKeyAt(station.start() + 60 * kSecond, LoopStation::f(3));
    station.machine.pressKeyAt(station.start() + 70 * kSecond, std::string(1, keys::kEscape));
    station.machine.pressKeyAt(station.start() + 71 * kSecond, "Y");
    const ChainResult result = runChain(station.machine, station.block, "MERIDIAN", programs, 5);
    ASSERT_EQ(result.steps.size(), 3u);
    EXPECT_EQ(result.steps[0].endedBy, "HANDOVER GATHER");
    EXPECT_EQ(result.steps[2].endedBy, "END 0");
    EXPECT_EQ(gatherRuns, 1);
    EXPECT_EQ(station.linesHolding("RESET"), 1);
    EXPECT_EQ(station.linesHolding("AUTOLF OFF"), 1);
    EXPECT_EQ(station.linesHolding("MYC N0CALL-1"), 2);
    EXPECT_NE(station.read("MERIDIAN/SCRNDMP.TXT").find("before the poll"), std::string::npos);
}

}  // namespace
}  // namespace meridian::testing

namespace meridian::testing {
namespace {

TEST(SchedulerClock, AfterACheckWithNothingToForwardTheKeysStillAct) {
    LoopStation station;
    setClock(station, 11, 24, 40);
    station.machine.pressKeyAt(station.machine.nowMicros() + 45 * kSecond, LoopStation::f(3));
    const LoopEnd end = station.runFor(70);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_TRUE(station.machine.screen().shows("TERMINAL MODE")) << station.machine.screen().text();
}

}  // namespace
}  // namespace meridian::testing

namespace meridian::testing {
namespace {

TEST(OptionBat, RunsAtSixOhOneInPbbsReadyModeOnly) {
    for (const bool terminal : {false, true}) {
        LoopStation station;
        setClock(station, 6, 0, 20, true);
        if (terminal) station.machine.pressKeyAt(station.machine.nowMicros() + 10 * kSecond, LoopStation::f(3));
        const LoopEnd end = station.runFor(90);
        EXPECT_EQ(end.kind, LoopEnd::Watchdog);
        int runs = 0;
        for (const std::string& line : station.machine.operatorLines()) runs += line == "sh OPTION.BAT" ? 1 : 0;
        EXPECT_EQ(runs, terminal ? 0 : 1) << (terminal ? "terminal" : "ready");
        // Back in PBBS-ready mode afterwards: its stream switch went out a second time.
        if (!terminal) {
            EXPECT_EQ(station.linesHolding("STREAMSW $7E/$7C"), 2);
        }
    }
}

}  // namespace
}  // namespace meridian::testing

namespace meridian::testing {
namespace {

// RELAY or GATHER that cannot be started: the console carries on where it was, with a notice
// on the screen, the TNCs woken again, and no new start.
struct NotStartedCase {
    const char* name;
    const char* program;
    std::function<void(LoopStation&)> arrange;  // what leads to the hand-over
    bool terminal;                              // the console was (and stays) in terminal mode
};

class ProgramNotStarted : public ::testing::TestWithParam<NotStartedCase> {};

TEST_P(ProgramNotStarted, TheConsoleCarriesOnWhereItWas) {
    const NotStartedCase& c = GetParam();
    LoopStation station;
    station.machine.refuseHandOver(c.program, std::string("no program named ") + c.program);
    c.arrange(station);
    ScreenWatch notice(station.machine, std::string("Can't start ") + c.program + ": no program named " + c.program);
    station.machine.attach("WATCH", notice);
    // Afterwards the console is in the mode it was in and takes what the operator types.
    const sim::Micros runStart = station.machine.nowMicros();
    if (c.terminal) station.machine.pressKeyAt(runStart + 60 * kSecond, "x");
    int modeAfterwards = -1;
    Timetable timetable;
    timetable.at(runStart + 100 * kSecond, [&] {
        if (station.loop != nullptr) modeAfterwards = station.loop->c.mode;
    });
    station.machine.attach("TIMETABLE", timetable);
    const LoopEnd end = station.runFor(120);
    EXPECT_EQ(modeAfterwards, c.terminal ? kTerminalMode : kPbbsReadyMode);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog) << end.program;
    EXPECT_TRUE(notice.seenAt.has_value());
    // No new start: the TNC was given its call once.
    EXPECT_EQ(station.linesHolding("MYC N0CALL-1"), 1);
    EXPECT_FALSE(station.exists("MERIDIAN/SCRNDMP.TXT"));
    const TextScreen& screen = station.machine.screen();
    if (c.terminal) {
        EXPECT_TRUE(screen.shows("TERMINAL MODE")) << screen.text();
        EXPECT_GE(station.linesHolding("MONI ON"), 1);
        // The key typed after the notice went to the TNC as typed text.
        EXPECT_NE(station.machine.sentTo("COM1").rfind("x"), std::string::npos);
    }
    // The TNCs were quieted for the hand-over and woken again after it failed.
    const std::vector<std::string>& lines = station.tnc1.lines;
    const auto quiet = std::find(lines.rbegin(), lines.rend(), "MONI OFF");
    const auto woken = std::find(lines.rbegin(), lines.rend(), "MONI ON");
    ASSERT_NE(woken, lines.rend());
    EXPECT_LT(woken, quiet) << "MONI ON must come after the last MONI OFF";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramNotStarted,
    ::testing::Values(NotStartedCase{"RelayForcedWithAltM", "RELAY",
                                     [](LoopStation& station) {
                                         station.writeLines("MERIDIAN/MY-ADD.HAD", {".#NCA.CA.USA.NA"});
                                         station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
                                         station.machine.pressKeyAt(station.start() + 20 * kSecond, keys::alt('M'));
                                         station.machine.pressKeyWhenShown("Put mailfwd on HOLD?", "N");
                                         station.machine.pressKeyWhenShown("Put mailfwd on HOLD?", "\r");
                                         station.machine.pressKeyWhenShown("Force a mail forward?", "Y");
                                         station.machine.pressKeyWhenShown("Force a mail forward?", "\r");
                                     },
                                     true},
                      NotStartedCase{"GatherOnAltN", "GATHER",
                                     [](LoopStation& station) {
                                         station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
                                         station.machine.pressKeyAt(station.start() + 20 * kSecond, keys::alt('N'));
                                     },
                                     true},
                      NotStartedCase{"RelayAtAForwardingMinute", "RELAY",
                                     [](LoopStation& station) {
                                         station.writeLines("BBS/MFR/MAIL", {"YES"});
                                         setClock(station, 11, 24, 20);
                                     },
                                     false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// MERIDIAN as it starts for real has the subsystems behind its keys, not the loop's empty
// entries: the message-base upkeep behind ALT E writes LIMIT.MSG when there is none.
TEST(HandOvers, TheProgramItselfHasEverySubsystemBehindItsKeys) {
    LoopStation station;
    Watchdog watchdog(station.start() + 600 * kSecond);
    station.machine.attach("WATCHDOG", watchdog);
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    station.machine.pressKeyAt(station.start() + 15 * kSecond, keys::alt('E'));
    try {
        runMeridianStation(station.machine, station.block);
    } catch (const WatchdogExpired&) {
    } catch (const Restart&) {
    } catch (const HandOver&) {
    } catch (const EndProgram&) {}
    station.machine.detach("WATCHDOG");
    EXPECT_TRUE(station.exists("MERIDIAN/LIMIT.MSG")) << station.machine.screen().text();
}

}  // namespace
}  // namespace meridian::testing
