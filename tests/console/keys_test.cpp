// Which keys act in which mode and connection state, and what the small key actions run.
#include "console/mainloop_station.h"

#include "platform/keys.h"

namespace meridian::testing {
namespace {

constexpr sim::Micros kSecond = LoopStation::kSecond;

std::string alt(char letter) {
    return keys::alt(letter);
}

bool ran(const LoopStation& station, const std::string& commandLine) {
    for (const auto& argv : station.machine.programRuns()) {
        std::string joined;
        for (const std::string& word : argv) joined += (joined.empty() ? "" : " ") + word;
        if (joined == commandLine) return true;
    }
    return false;
}

struct KeyCase {
    const char* name;
    bool connected;
    std::string key;
    const char* program;  // the command line the key runs, "" for the interactive shell
    bool acts;
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

// Terminal mode at 10 s; a caller connects at 15 s when the case says so; the key at 25 s.
TEST_P(KeyTable, ActsOnlyWhenTheTableAllows) {
    const KeyCase& k = GetParam();
    LoopStation station;
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    if (k.connected) station.tnc1.sayAt(station.start() + 15 * kSecond, "\r*** CONNECTED to N0CAL\r");
    station.machine.pressKeyAt(station.start() + 25 * kSecond, k.key);
    const LoopEnd end = station.runFor(50);
    ASSERT_EQ(end.kind, LoopEnd::Watchdog) << station.machine.screen().text();
    EXPECT_EQ(station.block.linkUp, k.connected ? 1 : 0);
    const bool acted =
        std::string(k.program).empty() ? station.machine.interactiveShells() > 0 : ran(station, k.program);
    EXPECT_EQ(acted, k.acts) << station.machine.screen().text();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(KeyCase{"F2Shell", false, LoopStation::f(2), "", true},
                      KeyCase{"F2ShellConnected", true, LoopStation::f(2), "", false},
                      KeyCase{"F5Reader", false, LoopStation::f(5), "RN", true},
                      KeyCase{"F5ReaderConnected", true, LoopStation::f(5), "RN", false},
                      KeyCase{"F7Editor", false, LoopStation::f(7), "EDITOR.EXE", true},
                      KeyCase{"F7EditorConnected", true, LoopStation::f(7), "EDITOR.EXE", false},
                      KeyCase{"F10ForwardFile", false, LoopStation::f(10), "EDITOR \\MSG\\MESSAGE.FWD", true},
                      KeyCase{"F10ForwardFileConnected", true, LoopStation::f(10), "EDITOR \\MSG\\MESSAGE.FWD", false},
                      KeyCase{"AltJRouting", false, alt('J'), "EDITOR RELAY.BBS", true},
                      KeyCase{"AltJRoutingConnected", true, alt('J'), "EDITOR RELAY.BBS", false},
                      KeyCase{"AltXStatistics", false, alt('X'), "DR", true},
                      KeyCase{"AltXStatisticsConnected", true, alt('X'), "DR", true},
                      KeyCase{"EndScreenBuffer", false, keys::extended(keys::kEnd), "LIST SCRNDMP.TXT", true},
                      KeyCase{"EndScreenBufferConnected", true, keys::extended(keys::kEnd), "LIST SCRNDMP.TXT", false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct EnterCase {
    const char* name;
    const char* twoTnc;
    std::string key;
    bool leavesEnter;
    friend void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }
};

class EnterPending : public ::testing::TestWithParam<EnterCase> {};

// Empty lines (a lone CR) TNC 1 got from a run in terminal mode with the key at 25 s, less
// those of the same run without the key: the Enter a key action leaves behind.
TEST_P(EnterPending, TheTncGetsItsCarriageReturnAfterTheAction) {
    const EnterCase& k = GetParam();
    auto emptyLines = [&](bool press) {
        LoopStation station;
        std::vector<std::string> cnf = samplePbbsCnf();
        cnf[7] = k.twoTnc;
        station.writeLines("MERIDIAN/PBBS.CNF", cnf);
        station.machine.answerProgram("LIST", [](const std::vector<std::string>&) { return 0; });
        station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
        if (press) station.machine.pressKeyAt(station.start() + 25 * kSecond, k.key);
        station.machine.pressKeyWhenShown(" any key to exit ", "z");
        const LoopEnd end = station.runFor(40);
        EXPECT_EQ(end.kind, LoopEnd::Watchdog);
        EXPECT_TRUE(station.machine.screen().shows("TERMINAL MODE")) << station.machine.screen().text();
        return std::count(station.tnc1.lines.begin(), station.tnc1.lines.end(), std::string());
    };
    const auto without = emptyLines(false);
    EXPECT_EQ(emptyLines(true) - without, k.leavesEnter ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, EnterPending,
                         ::testing::Values(EnterCase{"EndScreenBuffer", "TNC=1", keys::extended(keys::kEnd), true},
                                           EnterCase{"HomeOneTnc", "TNC=1", keys::extended(keys::kHome), true},
                                           EnterCase{"AltHHelp", "TNC=1", alt('H'), true},
                                           EnterCase{"AltPSplitScreen", "TNC=1", alt('P'), false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ALT V belongs to one station's callsign, however PBBS.CNF spells it.
TEST(Keys, AltVProtectsOnlyForItsOwnCallInAnyCase) {
    struct Case {
        const char* ownCall;
        bool protects;
    };
    for (const Case& k :
         {Case{"Q0RDO", true}, Case{"q0rdo", true}, Case{"Q0rDo", true}, Case{"N0CALL", false}, Case{"Q0RD", false}}) {
        LoopStation station;
        std::vector<std::string> cnf = samplePbbsCnf();
        cnf[2] = k.ownCall;
        station.writeLines("MERIDIAN/PBBS.CNF", cnf);
        station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
        station.machine.pressKeyAt(station.start() + 20 * kSecond, alt('V'));
        station.machine.pressKeyWhenShown("2 numbers max_", "7");
        station.machine.pressKeyWhenShown("2 numbers max_", "\r");
        const LoopEnd end = station.runFor(30);
        ASSERT_EQ(end.kind, LoopEnd::Watchdog);
        EXPECT_EQ(station.machine.screen().shows("2 numbers max_7"), k.protects) << k.ownCall << "\n"
                                                                                 << station.machine.screen().text();
        EXPECT_EQ(station.exists("MERIDIAN/PROT.TIM") ? station.read("MERIDIAN/PROT.TIM") : "",
                  k.protects ? "7\r\n1\r\n" : "")
            << k.ownCall;
    }
}

TEST(Keys, ReadyModeThrowsTypedKeysAwayButF3StillSwitches) {
    LoopStation station;
    for (const std::string& key : {std::string("q"), alt('C'), alt('X'), std::string(1, keys::kEscape)}) {
        station.machine.pressKeyAt(station.start() + 15 * kSecond, key);
    }
    station.machine.pressKeyAt(station.start() + 25 * kSecond, LoopStation::f(3));
    const LoopEnd end = station.runFor(35);
    ASSERT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_EQ(station.machine.sentTo("COM1").find('q'), std::string::npos);
    EXPECT_FALSE(ran(station, "DR"));
    EXPECT_FALSE(station.machine.screen().shows("Are you sure?"));
    EXPECT_TRUE(station.machine.screen().shows("TERMINAL MODE")) << station.machine.screen().text();
}

TEST(Keys, TypedLineGoesToTheTncWithTheCommandPrompt) {
    LoopStation station;
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    station.machine.pressKeyAt(station.start() + 20 * kSecond, "c");
    station.machine.pressKeyAt(station.start() + 20 * kSecond, "x");
    station.machine.pressKeyAt(station.start() + 20 * kSecond, std::string(1, keys::kBackspace));
    station.machine.pressKeyAt(station.start() + 20 * kSecond, " n0bbs\r");
    const LoopEnd end = station.runFor(25);
    ASSERT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_NE(station.machine.sentTo("COM1").find("cx\b n0bbs\r"), std::string::npos);
    EXPECT_TRUE(station.machine.screen().shows("cmd:c n0bbs")) << station.machine.screen().text();
}

TEST(Keys, F9DisconnectsAndTheConsoleShowsIt) {
    LoopStation station;
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    station.tnc1.sayAt(station.start() + 15 * kSecond, "\r*** CONNECTED to N0CAL\r");
    station.machine.pressKeyAt(station.start() + 25 * kSecond, LoopStation::f(9));
    const LoopEnd end = station.runFor(40);
    ASSERT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_NE(station.machine.sentTo("COM1").find("\x03|A\rD\rD\r"), std::string::npos);
    EXPECT_EQ(station.block.linkUp, 0);
    EXPECT_TRUE(station.machine.screen().shows("*** DISCONNECTED")) << station.machine.screen().text();
    EXPECT_TRUE(station.machine.screen().shows("ALT H for HELP"));
}

TEST(Keys, EscAsksAndOnlyYEndsTheProgram) {
    LoopStation station;
    station.writeLines("MERIDIAN/JUNK.TXT", {"junk"});
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    station.machine.pressKeyAt(station.start() + 20 * kSecond, std::string(1, keys::kEscape));
    station.machine.pressKeyAt(station.start() + 21 * kSecond, "n");
    station.machine.pressKeyAt(station.start() + 30 * kSecond, std::string(1, keys::kEscape));
    station.machine.pressKeyAt(station.start() + 31 * kSecond, "y");
    const LoopEnd end = station.runFor(60);
    EXPECT_EQ(end.kind, LoopEnd::End);
    EXPECT_GE(station.machine.nowMicros(), station.start() + 31 * kSecond);
    EXPECT_FALSE(station.exists("MERIDIAN/JUNK.TXT"));
}

TEST(Keys, HomeWithAnUnknownNumberMakesTncOneActive) {
    LoopStation station;
    std::vector<std::string> cnf = samplePbbsCnf();
    cnf[7] = "TNC=2";
    station.writeLines("MERIDIAN/PBBS.CNF", cnf);
    station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
    station.machine.pressKeyAt(station.start() + 20 * kSecond, keys::extended(keys::kHome));
    station.machine.pressKeyWhenShown("Enter COM port number", "2\r");
    station.machine.pressKeyAt(station.start() + 40 * kSecond, keys::extended(keys::kHome));
    station.machine.pressKeyAt(station.start() + 41 * kSecond, "7\r");
    const LoopEnd end = station.runFor(60);
    ASSERT_EQ(end.kind, LoopEnd::Watchdog);
    EXPECT_EQ(station.block.addressedTnc, 1);
    EXPECT_EQ(station.machine.channelOpenText(1).substr(0, 5), "COM1:");
}

TEST(Keys, AltPWithOneTncChangesNothingAndWithTwoTogglesTheDivider) {
    for (const bool two : {false, true}) {
        LoopStation station;
        std::vector<std::string> cnf = samplePbbsCnf();
        cnf[7] = two ? "TNC=2" : "TNC=1";
        station.writeLines("MERIDIAN/PBBS.CNF", cnf);
        station.machine.pressKeyAt(station.start() + 10 * kSecond, LoopStation::f(3));
        station.machine.pressKeyAt(station.start() + 20 * kSecond, alt('P'));
        const LoopEnd end = station.runFor(30);
        ASSERT_EQ(end.kind, LoopEnd::Watchdog);
        // With two TNCs the mode switch split the screen; ALT P took the split away again.
        EXPECT_FALSE(station.machine.screen().shows("now active:")) << two << "\n" << station.machine.screen().text();
    }
}

}  // namespace
}  // namespace meridian::testing
