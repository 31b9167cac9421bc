// The TNC link at start-up and the console's TNC routines: the exact command order for cold
// and warm starts with one or two TNCs of either type, auto-baud, the switch of the active
// TNC, the TNC clock, the TNCPARMS.SET upload and the pacing wait.
#include <gtest/gtest.h>

#include <regex>

#include "common/tnc_switch.h"
#include "console/console.h"
#include "console/station.h"
#include "console/tnclink.h"
#include "platform/keys.h"

namespace meridian::testing {
namespace {

using Lines = std::vector<std::string>;

const std::string kCtrlC = "\x03";
const std::string kXon = "\x11";

// The lines a TNC received from its first "MONI OFF" on (what auto-baud sent before it is
// checked on its own), with the clock line reduced to its form.
Lines afterAutoBaud(const FakeTnc& tnc) {
    Lines out;
    bool started = false;
    for (const std::string& line : tnc.lines) {
        if (line == "MONI OFF") started = true;
        if (!started) continue;
        out.push_back(std::regex_match(line, std::regex("DA [0-9]{12}")) ? "DA <clock>" : line);
    }
    return out;
}

Lines parameterList(bool kantronics) {
    Lines list{"AUTOLF OFF",
               kantronics ? "RING OFF" : "CBELL OFF",
               kantronics ? "PARITY 4" : "PARITY 0",
               "CMDTIME 1",
               "HEADERL ON",
               "CMSG ON",
               kantronics ? "CR ON" : "ACRD ON",
               "FRACK 5",
               "PACLEN 128",
               "DWAIT 0",
               "TXFL ON",
               "FL ON",
               "XFL ON",
               "MCOM ON",
               "TRF OFF",
               "ECHO OFF",
               "MCON OFF"};
    if (kantronics) list.push_back("CS OFF");
    list.push_back("TXDELAY 30");
    return list;
}

Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<std::string> cnf(const std::string& tncType, const std::string& twoTnc) {
    auto lines = samplePbbsCnf();
    lines[16] = tncType;
    lines[7] = twoTnc;
    return lines;
}

class ColdStartOneTnc : public ::testing::TestWithParam<bool> {};

TEST_P(ColdStartOneTnc, SendsTheCommandsInOrder) {
    const bool kantronics = GetParam();
    Station s;
    s.prepare(cnf(kantronics ? "K" : "T", "TNC=1"));
    ASSERT_EQ(s.run(), Ending::MainLoop);
    const Lines expected = join({
        {"MONI OFF", kXon, kCtrlC + "D", "CONOK OFF", "8BIT ON"},
        {"BBSM ON", "INT BBS", "PBBS 0", kantronics ? "RESET" : "RESTART"},
        {"RETRY 10", "MAXFRAME 4", "MYC N0CALL-1"},
        {kXon},
        parameterList(kantronics),
        {"DA <clock>"},
    });
    EXPECT_EQ(afterAutoBaud(s.tnc1), expected);
    EXPECT_TRUE(s.tnc2.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Types, ColdStartOneTnc, ::testing::Values(true, false), [](const auto& testCase) {
    return testCase.param ? std::string("Kantronics") : std::string("Other");
});

TEST(ColdStartTwoTncs, BothTncsGetTheirCommandsInOrder) {
    Station s;
    s.prepare(cnf("K", "TNC=2"));
    ASSERT_EQ(s.run(), Ending::MainLoop);
    const std::string port = "CONMODE CONVERS";
    const Lines tnc1 = join({
        {"MONI OFF", kXon, kCtrlC + "D", "CONOK OFF", "8BIT ON"},
        {"BBSM ON", "INT BBS", "PBBS 0", "RESET"},
        {"RETRY 10", "MAXFRAME 4", "MYC N0CALL-1"},
        {kXon},
        parameterList(true),
        {kCtrlC + "CONOK OFF"},  // TNC 2 becomes active
        {port, kCtrlC + port},   // TNC 1 active again
        {"DA <clock>"},
        {kCtrlC + "CONOK OFF"},  // TNC 2 active for its clock
        {port, kCtrlC + port},   // and TNC 1 once more
    });
    EXPECT_EQ(afterAutoBaud(s.tnc1), tnc1);
    const Lines tnc2 = join({
        {"INTFACE TERMINAL", "MONI OFF", "CONOK OFF"},
        {"BBSM ON", "INT BBS", "PBBS 0", "RESET"},
        {"RETRY 10", "MYC N0CALL-1"},
        {port},  // TNC 2 becomes active
        {kXon},
        parameterList(true),
        {kCtrlC + "CONOK OFF", port},  // TNC 1 active again
        {port},                        // TNC 2 active for its clock
        {"DA <clock>"},
        {kCtrlC + "CONOK OFF", port},
    });
    // TNC 2's own lines begin with the open command, not "MONI OFF".
    Lines got2;
    bool started = false;
    for (const std::string& line : s.tnc2.lines) {
        if (line == "INTFACE TERMINAL") started = true;
        if (started) got2.push_back(std::regex_match(line, std::regex("DA [0-9]{12}")) ? "DA <clock>" : line);
    }
    EXPECT_EQ(got2, tnc2);
    EXPECT_EQ(s.machine.channelOpenText(1), "COM1:9600,N,8,1,CS0,DS0,CD0");
}

struct WarmCase {
    const char* name;
    const char* twoTnc;
    Lines tnc1;
    Lines tnc2;
};

class WarmStart : public ::testing::TestWithParam<WarmCase> {};

TEST_P(WarmStart, SendsNoResetParameterListOrClock) {
    const WarmCase& c = GetParam();
    Station s;
    s.prepare(cnf("K", c.twoTnc));
    s.block.warmStart = 1;
    ASSERT_EQ(s.run(), Ending::MainLoop);
    EXPECT_EQ(s.tnc1.lines, c.tnc1);
    EXPECT_EQ(s.tnc2.lines, c.tnc2);
    for (const std::string& line : s.tnc1.lines) {
        EXPECT_NE(line, "RESET");
        EXPECT_NE(line, "AUTOLF OFF");
        EXPECT_NE(line.substr(0, 3), "DA ");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WarmStart,
                         ::testing::Values(WarmCase{"OneTnc",
                                                    "TNC=1",
                                                    {"MONI OFF", kXon, kCtrlC + "D", "CONOK OFF", "8BIT ON", "RETRY 10",
                                                     "MYC N0CALL-1"},
                                                    {}},
                                           WarmCase{"TwoTncs",
                                                    "TNC=2",
                                                    {"MONI OFF", kXon, kCtrlC + "D", "CONOK OFF", "8BIT ON", "RETRY 10",
                                                     "MYC N0CALL-1", "CONMODE CONVERS", kCtrlC + "CONMODE CONVERS"},
                                                    {"INTFACE TERMINAL", "MONI OFF", "CONOK OFF", "RETRY 10",
                                                     kCtrlC + "CONOK OFF", "CONMODE CONVERS"}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// --- auto-baud ------------------------------------------------------------------------------

TEST(AutoBaud, AStarPromptIsAnsweredWithAStar) {
    Station s;
    s.prepare();
    s.tnc1.behaviour = FakeTnc::Behaviour::StarFirst;
    ASSERT_EQ(s.run(), Ending::MainLoop);
    ASSERT_GE(s.tnc1.lines.size(), 4u);
    EXPECT_EQ(s.tnc1.lines[0], kCtrlC + "X");
    EXPECT_EQ(s.tnc1.lines[1], kXon);
    EXPECT_EQ(s.tnc1.lines[2], "D");
    const auto star = std::find(s.tnc1.lines.begin(), s.tnc1.lines.end(), "*");
    const auto moni = std::find(s.tnc1.lines.begin(), s.tnc1.lines.end(), "MONI OFF");
    ASSERT_NE(star, s.tnc1.lines.end());
    EXPECT_LT(star, moni);
    // 9000 Hz for each answer read, 300 Hz once "cmd:" came.
    int answers = 0;
    for (const auto& tone : s.machine.tones()) answers += tone.hertz == 9000 ? 1 : 0;
    EXPECT_EQ(answers, 2);
}

struct SilentCase {
    const char* name;
    FakeTnc::Behaviour behaviour;
    bool onSecond;
};

class AutoBaudNeverMeetsPrompt : public ::testing::TestWithParam<SilentCase> {};

TEST_P(AutoBaudNeverMeetsPrompt, GivesUpAfterTheRoundsAndEnds) {
    const SilentCase& c = GetParam();
    Station s;
    s.prepare(cnf("K", c.onSecond ? "TNC=2" : "TNC=1"));
    (c.onSecond ? s.tnc2 : s.tnc1).behaviour = c.behaviour;
    const auto before = s.snapshotFiles();
    EXPECT_EQ(s.run(), Ending::EndProgram);
    const TextScreen& screen = s.machine.screen();
    // The number straight after the text, and the advice straight after the number, running on
    // into row 25.
    EXPECT_EQ(screen.rowText(24),
              std::string("Not able to establish communications with TNC #") + (c.onSecond ? "2" : "1") +
                  " Set ABAUD rate on TNC to 0 and ");
    EXPECT_EQ(screen.rowText(25).substr(0, 11), "try again. ");
    EXPECT_EQ(screen.cell(24, 47).foreground, 11);
    EXPECT_EQ(screen.cell(24, 48).foreground, 14);
    EXPECT_EQ(screen.cell(24, 50).foreground, 11);
    EXPECT_EQ(s.machine.tones().back().hertz, 300);
    // Nothing but the start-up's own files changed (OPTION.BAT, FWD.TIM are written before).
    auto after = s.snapshotFiles();
    after.erase("MERIDIAN/OPTION.BAT");
    after.erase("MERIDIAN/FWD.TIM");
    EXPECT_EQ(after, before);
    const FakeTnc& quiet = c.onSecond ? s.tnc2 : s.tnc1;
    if (c.behaviour == FakeTnc::Behaviour::Silent) {
        // Every round without an answer sent an empty line.
        EXPECT_EQ(quiet.lines.size(), 3u + 10'000u);
    }
    for (const std::string& line : quiet.lines) EXPECT_NE(line, "MONI OFF");
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoBaudNeverMeetsPrompt,
                         ::testing::Values(SilentCase{"Silent", FakeTnc::Behaviour::Silent, false},
                                           SilentCase{"Garbage", FakeTnc::Behaviour::Garbage, false},
                                           SilentCase{"SecondSilent", FakeTnc::Behaviour::Silent, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AutoBaud, ShowsItsRoundAndEscEndsItWithTheFailureText) {
    Station s;
    s.prepare();
    s.tnc1.behaviour = FakeTnc::Behaviour::Silent;
    // The key comes when the count shows that a hundred rounds have gone by.
    s.machine.pressKeyWhenShown("round 101 of 10000. Esc gives up.", std::string(1, keys::kEscape));
    const std::string comport = s.read("MERIDIAN/COMPORT.SET");
    EXPECT_EQ(s.run(), Ending::EndProgram);
    EXPECT_EQ(s.exitCode, 1);
    EXPECT_TRUE(s.machine.screen().shows("Not able to establish communications with TNC #1 Set ABAUD rate"));
    EXPECT_LT(s.tnc1.lines.size(), 3u + 200u);
    EXPECT_GE(s.tnc1.lines.size(), 3u + 100u);
    EXPECT_EQ(s.read("MERIDIAN/COMPORT.SET"), comport);
}

TEST(AutoBaud, OtherKeysDoNotEndIt) {
    Station s;
    s.prepare();
    s.tnc1.behaviour = FakeTnc::Behaviour::StarFirst;
    s.machine.typeKeys("abc\r");
    ASSERT_EQ(s.run(), Ending::MainLoop);
    EXPECT_FALSE(s.machine.keyWaiting());
}

constexpr sim::Micros kSecond = 1'000'000;

// At a warm start the TNC is away for a while (a serial server restarting): the opening tries
// again about once a second for a minute, then every ten seconds, for as long as it takes, and
// goes on where it was when it answers.
TEST(TncAway, AtAWarmStartTheOpeningWaitsForItAsLongAsItTakes) {
    Station s;
    s.prepare();
    s.block.warmStart = 1;
    s.machine.failOpens("COM1", 68, 150);
    const std::string comport = s.read("MERIDIAN/COMPORT.SET");
    const sim::Micros start = s.machine.nowMicros();
    ASSERT_EQ(s.run(), Ending::MainLoop);
    const double seconds = static_cast<double>(s.machine.nowMicros() - start) / kSecond;
    // 60 tries in the first minute, 90 more ten seconds apart.
    EXPECT_GE(seconds, 960);
    EXPECT_LT(seconds, 975);
    EXPECT_EQ(s.read("MERIDIAN/COMPORT.SET"), comport);
    EXPECT_FALSE(s.exists("MERIDIAN/COMPORT.BAK"));
    const TextScreen& screen = s.machine.screen();
    EXPECT_EQ(screen.rowText(4).substr(0, 48), "COM port ERROR, TNC may be overloaded with data!");
    EXPECT_EQ(screen.cell(4, 1).foreground, 12);
    EXPECT_TRUE(screen.shows("Trying again every 10 seconds, try 150."));
    EXPECT_EQ(s.tnc1.lines,
              (Lines{"MONI OFF", kXon, kCtrlC + "D", "CONOK OFF", "8BIT ON", "RETRY 10", "MYC N0CALL-1"}));
}

TEST(TncAway, ALineThatGoesAwayDuringTheOpeningIsOpenedAgainWhenItComesBack) {
    Station s;
    s.prepare();
    s.block.warmStart = 1;
    Timetable timetable;
    const sim::Micros start = s.machine.nowMicros();
    // Gone after the first lines, back 70 seconds later.
    timetable.at(start + 1'500'000, [&] { s.machine.detach("COM1"); });
    timetable.at(start + 70 * kSecond, [&] { s.machine.attach("COM1", s.tnc1); });
    s.machine.attach("TIMETABLE", timetable);
    const std::string comport = s.read("MERIDIAN/COMPORT.SET");
    ASSERT_EQ(s.run(), Ending::MainLoop);
    EXPECT_GE(s.machine.nowMicros() - start, 70 * kSecond);
    EXPECT_EQ(s.tnc1.opens, 2);
    // What the TNC missed while it was away is sent once it is back.
    EXPECT_EQ(s.tnc1.lines,
              (Lines{"MONI OFF", kXon, kCtrlC + "D", "CONOK OFF", "8BIT ON", "RETRY 10", "MYC N0CALL-1"}));
    EXPECT_EQ(s.read("MERIDIAN/COMPORT.SET"), comport);
}

TEST(TncAway, KeysAreTakenMeanwhileAndEscEndsTheWait) {
    Station s;
    s.prepare();
    s.block.warmStart = 1;
    s.machine.failOpens("COM1", 68);
    const sim::Micros start = s.machine.nowMicros();
    s.machine.pressKeyAt(start + 10 * kSecond, "x");
    s.machine.pressKeyAt(start + 20 * kSecond, std::string(1, keys::kEscape));
    const std::string comport = s.read("MERIDIAN/COMPORT.SET");
    EXPECT_EQ(s.run(), Ending::EndProgram);
    // The "x" neither ended the wait nor made it any faster.
    EXPECT_GE(s.machine.nowMicros() - start, 20 * kSecond);
    EXPECT_LT(s.machine.nowMicros() - start, 23 * kSecond);
    EXPECT_TRUE(s.machine.screen().shows("Trying again each second, try 2"));
    EXPECT_EQ(s.read("MERIDIAN/COMPORT.SET"), comport);
    EXPECT_FALSE(s.machine.channelOpen(1));
}

// A cold start whose device refuses or is absent (a serial server that boots after the PC, a USB
// adapter that appears late): the open is tried again on the retry schedule for as long as it
// takes, the screen names the device and what the system said, and COMPORT.SET stays as it is.
struct RetryCase {
    const char* name;
    int failedOpens;
    double secondsAtLeast;  // when the try that opens it comes
};

class AutoBaudRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(AutoBaudRetry, ARefusingDeviceIsTriedOnTheScheduleAndComportSetIsKept) {
    const RetryCase& c = GetParam();
    Station s;
    s.prepare();
    s.writeLines("MERIDIAN/COMPORT.SET", {"tcp:127.0.0.1:7301:", "COM2:", "1", "2"});
    s.machine.attach("tcp:127.0.0.1:7301", s.tnc3);
    s.machine.failOpens("tcp:127.0.0.1:7301", 68, c.failedOpens);
    const std::string comport = s.read("MERIDIAN/COMPORT.SET");
    const sim::Micros start = s.machine.nowMicros();
    EXPECT_EQ(s.run(), Ending::MainLoop);
    const double seconds = static_cast<double>(s.machine.nowMicros() - start) / kSecond;
    EXPECT_GE(seconds, c.secondsAtLeast);
    // The opening and the set-up after it take under half a minute.
    EXPECT_LT(seconds, c.secondsAtLeast + 30);
    EXPECT_EQ(s.read("MERIDIAN/COMPORT.SET"), comport);
    EXPECT_FALSE(s.exists("MERIDIAN/COMPORT.BAK"));
    // Once for auto-baud, once for the opening after it.
    EXPECT_EQ(s.tnc3.opens, 2);
}

INSTANTIATE_TEST_SUITE_P(Schedule, AutoBaudRetry,
                         ::testing::Values(RetryCase{"TenSeconds", 10, 10}, RetryCase{"OneMinute", 60, 60},
                                           RetryCase{"ThenTenSecondsApart", 62, 80}, RetryCase{"FiveMinutes", 84, 300},
                                           RetryCase{"PastTheOldLimitOfAHundred", 150, 960}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A device that is not there at all (no device of that name) while the operator watches: the
// screen names it, what the system said and the try count, and Esc is the way out.
TEST(AutoBaud, AnAbsentDeviceIsShownWithItsTryCountAndNeverGivenUp) {
    Station s;
    s.prepare();
    s.writeLines("MERIDIAN/COMPORT.SET", {"tcp:127.0.0.1:7301:", "COM2:", "1", "2"});
    const sim::Micros start = s.machine.nowMicros();
    s.machine.pressKeyAt(start + 600 * kSecond, std::string(1, keys::kEscape));
    EXPECT_EQ(s.run(), Ending::EndProgram);
    EXPECT_GE(s.machine.nowMicros() - start, 600 * kSecond);
    const TextScreen& screen = s.machine.screen();
    EXPECT_TRUE(screen.shows("Device unavailable: tcp:127.0.0.1:7301")) << screen.text();
    EXPECT_FALSE(screen.shows("Set ABAUD rate"));
    // 60 tries in the first minute, then one each ten seconds: 114 by the tenth minute.
    EXPECT_TRUE(screen.shows("Given up at try 114;")) << screen.text();
    EXPECT_EQ(s.read("MERIDIAN/COMPORT.SET"), "tcp:127.0.0.1:7301:\r\nCOM2:\r\n1\r\n2\r\n");
    EXPECT_FALSE(s.exists("MERIDIAN/COMPORT.BAK"));
}

TEST(AutoBaud, ADeviceThatComesUpWithinTheLimitKeepsComportSet) {
    Station s;
    s.prepare();
    s.writeLines("MERIDIAN/COMPORT.SET", {"tcp:127.0.0.1:7301:", "COM2:", "1", "2"});
    s.machine.attach("tcp:127.0.0.1:7301", s.tnc3);
    s.machine.failOpens("tcp:127.0.0.1:7301", 68, 40);
    const std::string comport = s.read("MERIDIAN/COMPORT.SET");
    const sim::Micros start = s.machine.nowMicros();
    EXPECT_EQ(s.run(), Ending::MainLoop);
    EXPECT_GE(s.machine.nowMicros() - start, 40 * kSecond);
    EXPECT_EQ(s.read("MERIDIAN/COMPORT.SET"), comport);
    EXPECT_FALSE(s.exists("MERIDIAN/COMPORT.BAK"));
}

// The colour of each set-up text: white for TNC 1, magenta (5, not light magenta) for TNC 2.
TEST(ColdStartTwoTncs, TncTwoSetUpTextsAreMagenta) {
    Station s;
    s.prepare(cnf("K", "TNC=2"));
    s.machine.pressKeyWhenShown("Setting parameters...", "");
    ASSERT_EQ(s.run(), Ending::MainLoop);
    const TextScreen& screen = s.machine.screen();
    std::vector<int> clockColours;
    std::vector<int> parameterColours;
    for (int row = 1; row <= kScreenRows; ++row) {
        const std::string text = screen.rowText(row);
        if (text.rfind("Setting TNC's DATE/TIME string...", 0) == 0)
            clockColours.push_back(screen.cell(row, 1).foreground);
        if (text.rfind("Setting parameters...", 0) == 0) parameterColours.push_back(screen.cell(row, 1).foreground);
    }
    EXPECT_EQ(clockColours, (std::vector<int>{15, 5}));
    EXPECT_EQ(parameterColours, (std::vector<int>{15, 5}));
}

// --- switchTnc and the groups ----------------------------------------------------------------

struct LinkFixture : ::testing::Test {
    LinkFixture() : console(s.machine, s.block) {
        s.makeTree();
        s.block.comDevice1 = "COM1:";
        s.block.comDevice2 = "COM2:";
        s.block.tncNumber1 = 1;
        s.block.tncNumber2 = 2;
        s.block.addressedTnc = 1;
        s.block.comParams = "9600,N,8,1";
        s.block.textColour = 11;
        console.portCommand = "CONMODE CONVERS";
        s.machine.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    }
    void settle() { s.machine.advance(200'000); }
    Station s;
    Console console;
};

TEST_F(LinkFixture, SwitchWithOneTncOnlyDrainsAndKeepsTheChannel) {
    s.block.twoTnc = "TNC=1";
    s.tnc1.sayAt(s.machine.nowMicros() + 1000, "left over\r");
    s.machine.advance(5000);
    makeTncActive(console, 1);
    EXPECT_EQ(s.tnc1.closes, 0);
    EXPECT_TRUE(s.tnc1.lines.empty());
    EXPECT_EQ(s.machine.bytesWaiting(1), 0u);
}

TEST_F(LinkFixture, SwitchToTheSecondTncReopensTheChannelsCrossed) {
    s.block.twoTnc = "TNC=2";
    s.block.addressedTnc = 2;
    switchTnc(s.machine, s.block, console.portCommand, console.mode);
    settle();
    EXPECT_EQ(s.machine.channelOpenText(1), "COM2:9600,N,8,1,CS0,DS0,CD0");
    EXPECT_EQ(s.machine.channelOpenText(2), "COM1:9600,N,8,1,CS0,DS0,CD0");
    EXPECT_EQ(s.tnc1.lines, (Lines{kCtrlC + "CONOK OFF"}));
    EXPECT_EQ(s.tnc2.lines, (Lines{"CONMODE CONVERS"}));
    EXPECT_TRUE(s.machine.screen().shows("Addressing COM2:"));
    EXPECT_EQ(s.block.cursorRow, 19);
}

TEST_F(LinkFixture, SwitchWhileLinkedSendsNoPortCommand) {
    s.block.twoTnc = "TNC=2";
    s.block.linkUp = 1;
    makeTncActive(console, 1);
    settle();
    EXPECT_EQ(s.tnc1.lines, Lines{});
    EXPECT_EQ(s.tnc2.lines, (Lines{kCtrlC + "CONOK OFF"}));
}

TEST_F(LinkFixture, NamedGroupsSendTheirLines) {
    s.block.twoTnc = "TNC=2";
    s.machine.openChannel(2, "COM2:9600,N,8,1,CS0,DS0,CD0");
    quietTncs(console);
    wakeTncs(console);
    quietSecondTnc(console);
    wakeSecondTnc(console);
    pbbsMonitorOn(console);
    settle();
    EXPECT_EQ(s.tnc1.lines, (Lines{"MONI OFF", "CONOK OFF", "MONI ON", "CONMODE CONVERS", "MONI ON", "CONOK ON"}));
    EXPECT_EQ(s.tnc2.lines,
              (Lines{"MONI OFF", "CONOK OFF", "MONI ON", "CONMODE CONVERS", "CONOK OFF", "MONI OFF", "MONI ON",
                     "CONMODE CONVERS", "MONI ON", "CONO ON"}));
    EXPECT_EQ(s.block.lineCounter, 0);
}

TEST_F(LinkFixture, ClockLineCarriesTheDateAndTime) {
    s.block.twoTnc = "TNC=1";
    setTncClock(console);
    settle();
    ASSERT_EQ(s.tnc1.lines.size(), 1u);
    EXPECT_EQ(s.tnc1.lines[0].substr(0, 9), "DA 920123");
    EXPECT_EQ(console.mode, kTerminalMode);
    EXPECT_TRUE(s.machine.screen().shows("Setting TNC's DATE/TIME string..."));
}

TEST_F(LinkFixture, ParmsUploadSkipsMoniLines) {
    s.block.twoTnc = "TNC=1";
    s.writeLines("MERIDIAN/TNCPARMS.SET", {"MAXFRAME 2", "MONI ON", "moni off", "PACLEN 80"});
    s.machine.drive().changeDirectory("\\MERIDIAN");
    uploadTncParms(console);
    settle();
    EXPECT_EQ(s.tnc1.lines, (Lines{kXon, "MONI OFF", "MAXFRAME 2", "PACLEN 80"}));
}

TEST_F(LinkFixture, ParmsUploadWithoutTheFileSendsNothingMore) {
    s.block.twoTnc = "TNC=1";
    s.machine.drive().changeDirectory("\\MERIDIAN");
    tncParmsKey(console);
    settle();
    EXPECT_EQ(s.tnc1.lines, (Lines{"MONI OFF", "CONOK OFF", kXon, "MONI OFF", "MONI ON"}));
}

struct FlowCase {
    const char* name;
    std::string fromTnc;  // bytes the TNC sends after the wait begins ("" = nothing)
    bool key;
    float abortFlag;
};

class PacingWait : public ::testing::TestWithParam<FlowCase> {};

TEST_P(PacingWait, EndsWithXonOrAborts) {
    const FlowCase& c = GetParam();
    Station s;
    s.makeTree();
    Console console(s.machine, s.block);
    s.block.twoTnc = "TNC=1";
    s.block.commandLine = "UPLOAD.TXT";
    s.machine.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    if (!c.fromTnc.empty()) s.tnc1.sayAt(s.machine.nowMicros() + 2'500'000, c.fromTnc);
    if (c.key) s.machine.pressKeyAt(s.machine.nowMicros() + 3'000'000, "q");
    const Micros start = s.machine.nowMicros();
    transmitPacingWait(console);
    EXPECT_EQ(s.block.abortFlag, c.abortFlag);
    EXPECT_EQ(s.block.commandLine.empty(), c.abortFlag == 1);
    if (c.fromTnc.empty() && !c.key) {
        EXPECT_GT(s.machine.nowMicros() - start, Micros{600} * 1'000'000);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PacingWait,
                         ::testing::Values(FlowCase{"Xon", "\x11", false, 0},
                                           FlowCase{"XoffThenXon", "\x13\x13\x11", false, 0},
                                           FlowCase{"OtherByte", "A", false, 1}, FlowCase{"Key", "", true, 1},
                                           FlowCase{"NoAnswer", "", false, 1}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace meridian::testing
