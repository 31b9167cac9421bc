// MERIDIAN's start-up on the simulated machine: the first run on an empty drive, PBBS.CNF and
// COMPORT.SET with their checks and failures, the small state files and the block it fills.
#include <gtest/gtest.h>

#include "common/text_rules.h"
#include "console/console.h"
#include "console/startup.h"
#include "console/station.h"
#include "platform/keys.h"

namespace meridian::testing {
namespace {

const char* const kAbortText = "Can't find \\ or ERROR in PBBS.CNF file, ABORTING....";

TEST(FirstRun, EmptyDriveCreatesTheTreeAndEndsWithoutTouchingTheTnc) {
    Station s;
    EXPECT_EQ(s.run(), Ending::EndProgram);
    for (const char* dir : {"MERIDIAN", "MSG", "BBS", "BBS/RELAY", "BBS/MFR", "BBS/LOG", "BBS/NAME", "BBS/HOME",
                            "BBS/STATS", "BBS/DATABASE", "BBS/XXX"}) {
        EXPECT_TRUE(std::filesystem::is_directory(s.root.path / dir)) << dir;
    }
    EXPECT_TRUE(s.machine.screen().shows("MERIDIAN just created the directories it needs to run."));
    EXPECT_TRUE(s.machine.screen().shows("Consult the .DOC file to see what files go where...."));
    EXPECT_TRUE(s.machine.screen().shows("docs/configuration.md"));
    // Where they are, for an operator who started it in some directory or with $MERIDIAN_ROOT.
    std::string shown;
    for (int row = 1; row <= 25; ++row) shown += s.machine.screen().rowText(row);
    std::string squeezed;
    for (char ch : shown)
        if (ch != ' ') squeezed += ch;
    EXPECT_NE(squeezed.find("Thedirectoriesarein" + s.root.path.string()), std::string::npos) << shown;
    EXPECT_NE(squeezed.find("meridian--init"), std::string::npos) << shown;
    EXPECT_EQ(s.tnc1.opens, 0);
    EXPECT_TRUE(s.tnc1.lines.empty());
}

TEST(FirstRun, OnlyMeridianMissingIsCreatedSilently) {
    Station s;
    s.prepare();
    const std::string cnf = s.read("MERIDIAN/PBBS.CNF");
    std::filesystem::remove_all(s.root.path / "MERIDIAN");
    // Without its home directory there is no PBBS.CNF either: the start goes as far as that.
    EXPECT_EQ(s.run(), Ending::EndProgram);
    EXPECT_TRUE(std::filesystem::is_directory(s.root.path / "MERIDIAN"));
    EXPECT_FALSE(s.machine.screen().shows("MERIDIAN just created"));
    EXPECT_TRUE(s.machine.screen().shows(kAbortText));
}

TEST(Startup, ColdStartReachesTheMainLoopWithTheBlockFilled) {
    Station s;
    s.prepare();
    s.writeLines("MERIDIAN/MY-ADD.HAD", {".#NCA.CA.USA.NA"});
    s.writeLines("MSG/MESSAGE.DAT", {"  12 PN  N0CALL  W1XYZ  01-20 Hello"});
    s.block.partnerCall = "W1AW";
    s.block.requesterCall = "W1AW";
    s.block.forwardMode = 1;
    ASSERT_EQ(s.run(), Ending::MainLoop);
    const HandoverBlock& b = s.block;
    EXPECT_EQ(b.comDevice1, "COM1:");
    EXPECT_EQ(b.comDevice2, "COM2:");
    EXPECT_EQ(b.tncNumber1, 1);
    EXPECT_EQ(b.tncNumber2, 2);
    EXPECT_EQ(b.addressedTnc, 1);
    EXPECT_EQ(b.uploadPacing, "5");
    EXPECT_EQ(b.comParams, "9600,N,8,1");
    EXPECT_EQ(b.ownCall, "N0CALL");
    EXPECT_EQ(b.connectText, "*** CONNECTED to");
    EXPECT_EQ(b.disconnectText, "*** DISCONNECTED");
    EXPECT_EQ(b.twoTnc, "TNC=1");
    EXPECT_EQ(b.tncType, "K");
    EXPECT_EQ(b.ownRoute, ".#NCA.CA.USA.NA");
    EXPECT_EQ(b.partnerCall, "");
    EXPECT_EQ(b.requesterCall, "");
    EXPECT_EQ(b.forwardMode, 0);
    EXPECT_EQ(b.linkUp, 0);
    EXPECT_EQ(b.sysopMail, "Y");
    EXPECT_EQ(b.abortFlag, 0);
    EXPECT_EQ(b.textColour, 11);
    EXPECT_EQ(b.cursorRow, 19);
    EXPECT_EQ(b.cursorCol, 1);
    EXPECT_EQ(b.lineCounter, 0);
    // The start-up command ran through the operator's shell.
    ASSERT_EQ(s.machine.operatorLines().size(), 1u);
    EXPECT_EQ(s.machine.operatorLines()[0], "echo started");
    // OPTION.BAT and FWD.TIM were created.
    EXPECT_EQ(s.read("MERIDIAN/OPTION.BAT"),
              "Edit this .BAT file to do anything you want.\r\nIt's run once a day at 0601 hrs.\r\n");
    EXPECT_EQ(s.read("MERIDIAN/FWD.TIM"), "*\r\n");
    EXPECT_NE(s.read("MERIDIAN/STATION.LOG").find("01-23-1992 10:30:15 MERIDIAN: cold start\r\n"), std::string::npos);
}

TEST(Startup, WarmStartMapsTwoToOneAndKeepsOptionBatAlone) {
    Station s;
    s.prepare();
    s.block.warmStart = 2;
    ASSERT_EQ(s.run(), Ending::MainLoop);
    EXPECT_EQ(s.block.warmStart, 1);
    EXPECT_FALSE(s.exists("MERIDIAN/OPTION.BAT"));
    EXPECT_EQ(s.block.sysopMail, "N");
}

// A run that was killed left a message half received and a replace half done: the next start,
// cold or warm, takes them away and leaves the stored message and the files they were for.
TEST(Startup, WorkFilesOfAnInterruptedRunAreRemoved) {
    for (float warmStart : {0.0f, 2.0f}) {
        SCOPED_TRACE(warmStart == 0 ? "cold start" : "warm start");
        Station s;
        s.prepare();
        s.block.warmStart = warmStart;
        s.writeBytes("MSG/1.MSG", "a stored message\r\n");
        s.writeBytes("MSG/2.TMP", "half a message");
        s.writeBytes("MSG/MESSAGE.CNT", "2\r\n");
        s.writeBytes("MSG/~x7Kp2Q.$$$", "3");
        s.writeBytes("BBS/RELAY/~AB12CD.$$$", "half a BID list");
        s.writeBytes("MERIDIAN/~Q9Z8Y7.$$$", " 1");
        ASSERT_EQ(s.run(), Ending::MainLoop);
        for (const char* gone : {"MSG/2.TMP", "MSG/~x7Kp2Q.$$$", "BBS/RELAY/~AB12CD.$$$", "MERIDIAN/~Q9Z8Y7.$$$"}) {
            EXPECT_FALSE(s.exists(gone)) << gone;
        }
        EXPECT_EQ(s.read("MSG/1.MSG"), "a stored message\r\n");
        EXPECT_EQ(s.read("MSG/MESSAGE.CNT"), "2\r\n");
    }
}

// --- PBBS.CNF ------------------------------------------------------------------------------

struct CnfCase {
    const char* name;
    std::function<void(Station&)> arrange;
    const char* whatIsWrong;  // the beginning of the second line, below the old text
};

class PbbsCnfFailure : public ::testing::TestWithParam<CnfCase> {};

TEST_P(PbbsCnfFailure, AbortsWithItsTextWhatIsWrongAndChangesNothing) {
    Station s;
    s.prepare();
    std::filesystem::remove(s.root.path / "MERIDIAN/COMPORT.SET");
    GetParam().arrange(s);
    const auto before = s.snapshotFiles();
    EXPECT_EQ(s.run(), Ending::EndProgram);
    EXPECT_EQ(s.exitCode, 1);
    const TextScreen& screen = s.machine.screen();
    EXPECT_EQ(screen.rowText(12).substr(0, std::string(kAbortText).size()), kAbortText);
    EXPECT_EQ(screen.cell(12, 1).foreground, 12);
    const std::string expected = GetParam().whatIsWrong;
    // It may run on into the next row.
    const std::string shown = screen.rowText(13) + screen.rowText(14);
    EXPECT_EQ(shown.substr(0, expected.size()), expected) << shown;
    EXPECT_EQ(screen.cell(13, 1).foreground, 12);
    EXPECT_EQ(s.snapshotFiles(), before);
    EXPECT_EQ(s.tnc1.opens, 0);
}

std::vector<std::string> cnfWith(int line, const std::string& text) {
    std::vector<std::string> lines = samplePbbsCnf();
    lines[static_cast<std::size_t>(line - 1)] = text;
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PbbsCnfFailure,
    ::testing::Values(CnfCase{"Missing", [](Station& s) { std::filesystem::remove(s.root.path / "MERIDIAN/PBBS.CNF"); },
                              "PBBS.CNF cannot be opened in \\MERIDIAN ("},
                      CnfCase{"Empty", [](Station& s) { s.writeBytes("MERIDIAN/PBBS.CNF", ""); },
                              "PBBS.CNF line 1: the file is empty, its first section has 21 lines"},
                      CnfCase{"TwentyLines",
                              [](Station& s) {
                                  auto lines = samplePbbsCnf();
                                  lines.resize(20);
                                  s.writeLines("MERIDIAN/PBBS.CNF", lines);
                              },
                              "PBBS.CNF line 21: the file ends at line 20, its first section has 21 lines"},
                      CnfCase{"FiveLines",
                              [](Station& s) {
                                  auto lines = samplePbbsCnf();
                                  lines.resize(5);
                                  s.writeLines("MERIDIAN/PBBS.CNF", lines);
                              },
                              "PBBS.CNF line 6: the file ends at line 5,"},
                      CnfCase{
                          "StartupCommandNotFound",
                          [](Station& s) { s.machine.answerOperatorLines([](std::string_view) { return 127; }); },
                          "PBBS.CNF line 21: the start-up command \"echo started\" found nothing to run (status 127)"},
                      CnfCase{"SerialParametersThatOpenNothing",
                              [](Station& s) { s.writeLines("MERIDIAN/PBBS.CNF", cnfWith(2, "FAST,N,8,1")); },
                              "PBBS.CNF line 2: the serial parameters \"FAST,N,8,1\" open no port ("},
                      CnfCase{"SerialParametersInAShortFile",
                              [](Station& s) {
                                  auto lines = cnfWith(2, "9600,Q,8,1");
                                  lines.resize(3);
                                  s.writeLines("MERIDIAN/PBBS.CNF", lines);
                              },
                              "PBBS.CNF line 2: the serial parameters \"9600,Q,8,1\" open no port ("}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PbbsCnf, AbortWithSoundOnBeepsAndQuietsTheOpenTncs) {
    Station s;
    s.prepare();
    auto lines = samplePbbsCnf();
    lines[8] = "SOUND=Y";
    lines.resize(12);
    s.writeLines("MERIDIAN/PBBS.CNF", lines);
    // A warm start: the channel came open from the previous program.
    s.block.warmStart = 1;
    s.machine.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    ScreenWatch watch(s.machine, kAbortText);
    s.machine.attach("WATCH", watch);
    EXPECT_EQ(s.run(), Ending::EndProgram);
    ASSERT_FALSE(s.machine.tones().empty());
    const sim::ToneRecord beep = s.machine.tones().back();
    EXPECT_EQ(beep.hertz, 300);
    EXPECT_EQ(beep.ticks, 10);
    // The beep comes first: the text was not on the screen while it sounded.
    EXPECT_FALSE(watch.seenAt.has_value())
        << "shown " << (watch.seenAt.value_or(0) - beep.at) << " us after the beep began";
    EXPECT_TRUE(s.machine.screen().shows(kAbortText));
    s.machine.advance(100'000);
    EXPECT_EQ(s.tnc1.lines, (std::vector<std::string>{"MONI OFF", "CONOK OFF"}));
}

TEST(PbbsCnf, AbortBeforeLineNineIsSilent) {
    Station s;
    s.prepare();
    auto lines = samplePbbsCnf();
    lines.resize(5);
    s.writeLines("MERIDIAN/PBBS.CNF", lines);
    EXPECT_EQ(s.run(), Ending::EndProgram);
    for (const auto& tone : s.machine.tones()) EXPECT_NE(tone.ticks, 10);
}

struct LineCheck {
    int line;
    const char* written;
    const char* expected;  // nullptr: the line is a fault (no port opens with it)
};

class PbbsCnfChecks : public ::testing::TestWithParam<LineCheck> {};

TEST_P(PbbsCnfChecks, LineIsTakenOrReplaced) {
    HandoverBlock block;
    sim::SimMachine machine(std::filesystem::temp_directory_path(), LocalTime{});
    Console console(machine, block);
    const LineCheck check = GetParam();
    const auto fault = applyPbbsCnfFirstSection(console, cnfWith(check.line, check.written));
    if (check.expected == nullptr) {
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->line, check.line);
        return;
    }
    EXPECT_FALSE(fault.has_value());
    const std::string got = check.line == 2 ? block.comParams : console.forwardMinutes;
    EXPECT_EQ(got, check.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PbbsCnfChecks,
                         ::testing::Values(LineCheck{2, "1200,N,8,1", "9600,N,8,1"}, LineCheck{2, "300", "9600,N,8,1"},
                                           LineCheck{2, "2400,E,7,1", "2400,E,7,1"},
                                           LineCheck{2, "4800,N,8,1", "4800,N,8,1"}, LineCheck{2, "4800", nullptr},
                                           LineCheck{2, "", nullptr}, LineCheck{2, "9600,X,8,1", nullptr},
                                           LineCheck{18, "0", "25"}, LineCheck{18, "", "25"},
                                           LineCheck{18, "0025", "0025"}, LineCheck{18, "15,45", "15,45"}));

TEST(PbbsCnf, EmptyAndNonNumericLinesAreKeptAsWritten) {
    HandoverBlock block;
    sim::SimMachine machine(std::filesystem::temp_directory_path(), LocalTime{});
    Console console(machine, block);
    auto lines = samplePbbsCnf();
    lines[0] = "fast";  // the upload pause is a text; the upload reads its value
    lines[4] = "";
    lines[9] = "";
    EXPECT_FALSE(applyPbbsCnfFirstSection(console, lines).has_value());
    EXPECT_EQ(block.uploadPacing, "fast");
    EXPECT_EQ(block.connectText, "");
    EXPECT_EQ(console.portCommand, "");
    EXPECT_EQ(console.tncCall, "N0CALL-1");
    EXPECT_EQ(console.announceText, "N0CALL mailbox is up");
}

// --- COMPORT.SET ---------------------------------------------------------------------------

struct ComportCase {
    const char* name;
    std::vector<std::string> lines;  // empty with `missing` = no file
    bool missing;
    const char* device1;
    float number1;
    bool fileAfter;
    const char* contentAfter;  // nullptr = as written
};

class ComportSet : public ::testing::TestWithParam<ComportCase> {};

TEST_P(ComportSet, DevicesNumbersAndTheFileAfterwards) {
    const ComportCase& c = GetParam();
    Station s;
    s.prepare();
    std::filesystem::remove(s.root.path / "MERIDIAN/COMPORT.SET");
    if (!c.missing) s.writeLines("MERIDIAN/COMPORT.SET", c.lines);
    EXPECT_EQ(s.run(), Ending::MainLoop);
    EXPECT_EQ(s.block.comDevice1, c.device1);
    EXPECT_EQ(s.block.tncNumber1, c.number1);
    EXPECT_EQ(s.exists("MERIDIAN/COMPORT.SET"), c.fileAfter);
    if (c.fileAfter && c.contentAfter != nullptr) {
        EXPECT_EQ(s.read("MERIDIAN/COMPORT.SET"), c.contentAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComportSet,
    ::testing::Values(ComportCase{"Missing", {}, true, "COM1:", 1, true, "COM1:\r\nCOM2:\r\n1\r\n2\r\n"},
                      ComportCase{"Empty", {}, false, "COM1:", 1, true, "COM1:\r\nCOM2:\r\n1\r\n2\r\n"},
                      ComportCase{"OwnDevices", {"COM3:", "COM1:", "3", "1"}, false, "COM3:", 3, true, nullptr},
                      ComportCase{"ZeroInLineThree", {"COM3:", "COM1:", "0", "1"}, false, "COM1:", 1, false, nullptr},
                      ComportCase{"ZeroInLineFour", {"COM3:", "COM1:", "3", "0"}, false, "COM1:", 1, false, nullptr},
                      ComportCase{"NotANumber", {"COM3:", "COM1:", "three", "1"}, false, "COM1:", 1, false, nullptr},
                      ComportCase{"TooShort", {"COM3:", "COM1:"}, false, "COM1:", 1, false, nullptr}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A device that does not exist is never given up for another: COMPORT.SET stays, and the
// console never turns to COM1 (whatever may be there) behind the operator's back.
TEST(ComportSetDevice, ThatDoesNotExistIsTriedAgainAndComportSetKept) {
    Station s;
    s.prepare();
    s.writeLines("MERIDIAN/COMPORT.SET", {"COM7:", "COM8:", "1", "2"});
    s.machine.pressKeyAt(s.machine.nowMicros() + 400'000'000, std::string(1, keys::kEscape));
    EXPECT_EQ(s.run(), Ending::EndProgram);
    EXPECT_FALSE(s.machine.screen().shows("RE-WRITING COMPORT.SET"));
    EXPECT_EQ(s.read("MERIDIAN/COMPORT.SET"), "COM7:\r\nCOM8:\r\n1\r\n2\r\n");
    EXPECT_FALSE(s.exists("MERIDIAN/COMPORT.BAK"));
    EXPECT_EQ(s.tnc1.opens, 0);
}

TEST(ComportSetDevice, AFewFailedOpensAreRetried) {
    Station s;
    s.prepare();
    s.machine.failOpens("COM1", 68, 100);
    EXPECT_EQ(s.run(), Ending::MainLoop);
}

// --- the small state files -------------------------------------------------------------------

TEST(StateFiles, AreReadIntoTheConsole) {
    Station s;
    s.prepare();
    s.writeLines("MERIDIAN/MT.CNF", {"ON"});
    s.writeLines("MERIDIAN/COUNT.MSG", {"499"});
    s.writeLines("MERIDIAN/PROT.TIM", {"7", "1"});
    s.writeLines("MERIDIAN/MAIL.HLD", {"Y"});
    s.writeLines("MERIDIAN/HOLDING.MSG", {"held"});
    s.writeBytes("MERIDIAN/SCRNDMP.TXT", "line one\r\nline two\r\n");
    s.writeLines("MERIDIAN/FWD.TIM", {"08"});
    s.makeTree();
    Console console(s.machine, s.block);
    s.machine.drive().changeDirectory("\\MERIDIAN");
    readStateFiles(console);
    EXPECT_EQ(console.mtAuto, "ON");
    EXPECT_TRUE(console.maintenanceDue);
    EXPECT_EQ(console.protHour, 7);
    EXPECT_EQ(console.protFlag, 1);
    EXPECT_TRUE(console.holdLogExists);
    EXPECT_EQ(console.screenBuffer, "line one\r\nline two\r\n");
    EXPECT_EQ(s.read("MERIDIAN/FWD.TIM"), "08\r\n");
}

struct StateCase {
    const char* name;
    const char* file;
    std::string content;  // "<none>" = no file
    bool cold;
    std::function<void(const Console&, const Station&)> check;
};

class StateFileCases : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateFileCases, Check) {
    const StateCase& c = GetParam();
    Station s;
    s.makeTree();
    if (c.content != "<none>") s.writeBytes(std::string("MERIDIAN/") + c.file, c.content);
    s.block.warmStart = c.cold ? 0 : 1;
    Console console(s.machine, s.block);
    s.machine.drive().changeDirectory("\\MERIDIAN");
    readStateFiles(console);
    c.check(console, s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateFileCases,
    ::testing::Values(
        StateCase{"CountAtLimit", "COUNT.MSG", "498\r\n", true,
                  [](const Console& c, const Station&) { EXPECT_FALSE(c.maintenanceDue); }},
        StateCase{"CountNotANumber", "COUNT.MSG", "many\r\n", true,
                  [](const Console& c, const Station&) { EXPECT_FALSE(c.maintenanceDue); }},
        StateCase{"ProtHourZero", "PROT.TIM", "0\r\n1\r\n", true,
                  [](const Console& c, const Station&) { EXPECT_EQ(c.protHour, 25); }},
        StateCase{"ProtMissing", "PROT.TIM", "<none>", true,
                  [](const Console& c, const Station&) {
                      EXPECT_EQ(c.protHour, 25);
                      EXPECT_EQ(c.protFlag, 0);
                  }},
        StateCase{"WhatNewAtLimitKept", "WHAT.NEW", std::string(2000, 'x'), true,
                  [](const Console&, const Station& s) { EXPECT_TRUE(s.exists("MERIDIAN/WHAT.NEW")); }},
        StateCase{"WhatNewOverLimitDeleted", "WHAT.NEW", std::string(2001, 'x'), true,
                  [](const Console&, const Station& s) { EXPECT_FALSE(s.exists("MERIDIAN/WHAT.NEW")); }},
        StateCase{"WhatNewOverLimitKeptWarm", "WHAT.NEW", std::string(2001, 'x'), false,
                  [](const Console&, const Station& s) { EXPECT_TRUE(s.exists("MERIDIAN/WHAT.NEW")); }},
        StateCase{"FwdTimEmpty", "FWD.TIM", "", true,
                  [](const Console&, const Station& s) { EXPECT_EQ(s.read("MERIDIAN/FWD.TIM"), "*\r\n"); }},
        StateCase{"OptionBatKept", "OPTION.BAT", "MYJOB\r\n", true,
                  [](const Console&, const Station& s) { EXPECT_EQ(s.read("MERIDIAN/OPTION.BAT"), "MYJOB\r\n"); }},
        StateCase{"HugeScreenDumpIsCut", "SCRNDMP.TXT", std::string(5000, 'a') + std::string(10000, 'b'), true,
                  [](const Console& c, const Station&) { EXPECT_EQ(c.screenBuffer, std::string(10000, 'b')); }},
        StateCase{"ScreenDumpAtLimitWhole", "SCRNDMP.TXT", std::string(11000, 'c'), true,
                  [](const Console& c, const Station&) { EXPECT_EQ(c.screenBuffer.size(), 11000u); }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MailHold, OnlyALineYPutsMailOnHold) {
    for (const auto& [content, expected] : std::vector<std::pair<std::string, std::string>>{
             {"Y\r\n", "Y"}, {"N\r\n", "N"}, {"y\r\n", "N"}, {"", "N"}, {"<none>", "N"}}) {
        SCOPED_TRACE(content);
        Station s;
        s.makeTree();
        if (content != "<none>") s.writeBytes("MERIDIAN/MAIL.HLD", content);
        Console console(s.machine, s.block);
        console.mailHold = "Y";
        s.machine.drive().changeDirectory("\\MERIDIAN");
        readMailHold(console);
        EXPECT_EQ(console.mailHold, expected);
    }
}

TEST(RelayBbs, LinesOfFourCharactersOrFewerAreRemoved) {
    Station s;
    s.prepare();
    s.writeLines("MERIDIAN/RELAY.BBS", {"W1AW W1AW", "ABCD", "ABCDE", "", "K", "N0BBS 12345"});
    s.block.warmStart = 1;
    ASSERT_EQ(s.run(), Ending::MainLoop);
    EXPECT_EQ(s.read("MERIDIAN/RELAY.BBS"), "W1AW W1AW\r\nABCDE\r\nN0BBS 12345\r\n");
    EXPECT_FALSE(s.exists("MERIDIAN/RELAY.BAK"));
}

TEST(RelayBbs, MissingFileStaysMissing) {
    Station s;
    s.prepare();
    s.block.warmStart = 1;
    ASSERT_EQ(s.run(), Ending::MainLoop);
    EXPECT_FALSE(s.exists("MERIDIAN/RELAY.BBS"));
}

}  // namespace
}  // namespace meridian::testing
