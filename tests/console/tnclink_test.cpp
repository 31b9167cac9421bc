// The TNC link at start-up and the console's TNC routines: the exact command order for cold
// and warm starts with one or two TNCs of either type, auto-baud, the switch of the active
// TNC, the TNC clock, the TNCPARMS.SET upload and the pacing wait.
#include <gtest/gtest.h>

#include <regex>

#include "common/tnc_switch.h"
#include "console/console.h"
#include "console/station.h"
#include "console/tnclink.h"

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
    Lines list{"AUTOLF OFF", kantronics ? "RING OFF" : "CBELL OFF", kantronics ? "PARITY 4" : "PARITY 0",
               "CMDTIME 1",  "HEADERL ON",  "CMSG ON", kantronics ? "CR ON" : "ACRD ON",
               "FRACK 5",    "PACLEN 128",  "DWAIT 0", "TXFL ON", "FL ON", "XFL ON", "MCOM ON", "TRF OFF",
               "ECHO OFF",   "MCON OFF"};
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

INSTANTIATE_TEST_SUITE_P(Types, ColdStartOneTnc, ::testing::Values(true, false),
                         [](const auto& testCase) { return testCase.param ? std::string("Kantronics") : std::string("Other"); });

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
        {kCtrlC + "CONOK OFF"},                  // TNC 2 becomes active
        {port, kCtrlC + port},                   // TNC 1 active again
        {"DA <clock>"},
        {kCtrlC + "CONOK OFF"},                  // TNC 2 active for its clock
        {port, kCtrlC + port},                   // and TNC 1 once more
    });
    EXPECT_EQ(afterAutoBaud(s.tnc1), tnc1);
    const Lines tnc2 = join({
        {"INTFACE TERMINAL", "MONI OFF", "CONOK OFF"},
        {"BBSM ON", "INT BBS", "PBBS 0", "RESET"},
        {"RETRY 10", "MYC N0CALL-1"},
        {port},                                  // TNC 2 becomes active
        {kXon},
        parameterList(true),
        {kCtrlC + "CONOK OFF", port},            // TNC 1 active again
        {port},                                  // TNC 2 active for its clock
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

INSTANTIATE_TEST_SUITE_P(
    Cases, WarmStart,
    ::testing::Values(
        WarmCase{"OneTnc", "TNC=1",
                 {"MONI OFF", kXon, kCtrlC + "D", "CONOK OFF", "8BIT ON", "RETRY 10", "MYC N0CALL-1"},
                 {}},
        WarmCase{"TwoTncs", "TNC=2",
                 {"MONI OFF", kXon, kCtrlC + "D", "CONOK OFF", "8BIT ON", "RETRY 10", "MYC N0CALL-1",
                  "CONMODE CONVERS", kCtrlC + "CONMODE CONVERS"},
                 {"INTFACE TERMINAL", "MONI OFF", "CONOK OFF", "RETRY 10", kCtrlC + "CONOK OFF", "CONMODE CONVERS"}}),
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
    EXPECT_EQ(screen.rowText(24).substr(0, 48), std::string("Not able to establish communications with TNC #") +
                                                    (c.onSecond ? "2" : "1"));
    EXPECT_EQ(screen.cell(24, 48).foreground, 14);
    EXPECT_TRUE(screen.shows("Set ABAUD rate on TNC to 0 and try again."));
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
    EXPECT_EQ(s.tnc2.lines, (Lines{"MONI OFF", "CONOK OFF", "MONI ON", "CONMODE CONVERS", "CONOK OFF", "MONI OFF",
                                   "MONI ON", "CONMODE CONVERS", "MONI ON", "CONO ON"}));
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
                         ::testing::Values(FlowCase{"Xon", "\x11", false, 0}, FlowCase{"XoffThenXon", "\x13\x13\x11", false, 0},
                                           FlowCase{"OtherByte", "A", false, 1}, FlowCase{"Key", "", true, 1},
                                           FlowCase{"NoAnswer", "", false, 1}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace meridian::testing
