// The framed windows: the table's geometry, the title rule, the frame, shadow and title as
// drawn, and the help window's columns, tones and key wait.
#include <gtest/gtest.h>

#include "console/framed_window.h"
#include "console/station.h"

namespace meridian::testing {
namespace {

struct Geometry {
    const char* selector;
    int top, left, bottom, right, foreground, background;
};

class WindowTable : public ::testing::TestWithParam<Geometry> {};

TEST_P(WindowTable, FrameShadowAndColoursWhereTheTableSays) {
    const Geometry& g = GetParam();
    Station s;
    s.block.ownCall = "N0CALL";
    s.block.commandLine = g.selector;
    s.machine.pressKey("x");  // for the help window's key wait
    drawWindow(s.machine, s.block, "SOUND=N");
    const TextScreen& screen = s.machine.screen();
    EXPECT_EQ(screen.cell(g.top, g.left).ch, 201);
    EXPECT_EQ(screen.cell(g.top, g.right).ch, 187);
    EXPECT_EQ(screen.cell(g.bottom, g.left).ch, 200);
    EXPECT_EQ(screen.cell(g.bottom, g.right).ch, 188);
    EXPECT_EQ(screen.cell(g.top + 1, g.left).ch, 186);
    EXPECT_EQ(screen.cell(g.top + 1, g.right).ch, 186);
    EXPECT_EQ(screen.cell(g.bottom, g.left + 1).ch, 205);
    EXPECT_EQ(screen.cell(g.top + 1, g.left).foreground, g.foreground);
    EXPECT_EQ(screen.cell(g.top + 1, g.left).background, g.background);
    // Outside the frame: untouched above and left of it.
    if (g.top > 1) {
        EXPECT_EQ(screen.cell(g.top - 1, g.left).ch, ' ');
    }
    if (g.left > 1) {
        EXPECT_EQ(screen.cell(g.top, g.left - 1).ch, ' ');
    }
    // Shadow: two cells right of it from the second row, and the row below from L+2.
    EXPECT_EQ(screen.cell(g.top, g.right + 1).ch, ' ');
    EXPECT_EQ(screen.cell(g.top + 1, g.right + 1).ch, 219);
    EXPECT_EQ(screen.cell(g.bottom + 1, g.right + 2).ch, 219);
    EXPECT_EQ(screen.cell(g.bottom + 1, g.left + 1).ch, ' ');
    EXPECT_EQ(screen.cell(g.bottom + 1, g.left + 2).ch, 219);
    const bool blackShadow = std::string(g.selector) == "HH" || std::string(g.selector) == "N";
    EXPECT_EQ(screen.cell(g.bottom + 1, g.left + 2).foreground, blackShadow ? 0 : 8);
    // The colours stay the window's.
    EXPECT_EQ(screen.foreground(), g.foreground);
    EXPECT_EQ(screen.background(), g.background);
}

INSTANTIATE_TEST_SUITE_P(Selectors, WindowTable,
                         ::testing::Values(Geometry{"H", 2, 2, 22, 78, 14, 6},
                                           Geometry{"SEARCH", 12, 30, 15, 70, 15, 1},
                                           Geometry{"HH", 4, 4, 20, 75, 15, 1}, Geometry{"N", 9, 2, 11, 70, 15, 4},
                                           Geometry{"P", 4, 2, 8, 65, 0, 7}, Geometry{"RR", 9, 15, 11, 46, 15, 2},
                                           Geometry{"Q", 13, 19, 15, 47, 0, 4}, Geometry{"M", 11, 7, 14, 68, 15, 4},
                                           Geometry{"E", 9, 19, 11, 44, 15, 6}, Geometry{"K", 8, 2, 14, 50, 15, 1},
                                           Geometry{"R", 9, 8, 11, 52, 15, 4}, Geometry{"CH", 9, 9, 11, 29, 15, 4},
                                           Geometry{"RV", 9, 2, 11, 23, 0, 6}, Geometry{"C", 12, 19, 16, 57, 0, 1},
                                           Geometry{"CS", 13, 19, 15, 50, 0, 4}, Geometry{"MT", 13, 19, 15, 48, 0, 4},
                                           Geometry{"U", 11, 2, 13, 55, 0, 4}, Geometry{"U2", 20, 2, 22, 78, 0, 2}),
                         [](const auto& testCase) { return std::string(testCase.param.selector); });

TEST(WindowTitle, KeptAtTheLimitDroppedOneOver) {
    WindowSpec spec = *findWindow("CS");  // 50 - 19 - 4 = 27 characters fit
    const std::string fits(27, 'T');
    const std::string over(28, 'T');
    spec.title = fits;
    EXPECT_EQ(windowTitle(spec, ""), fits);
    spec.title = over;
    EXPECT_EQ(windowTitle(spec, ""), "");
    // The help window's title carries the callsign and obeys the same rule.
    const WindowSpec help = *findWindow("H");
    EXPECT_EQ(windowTitle(help, "N0CALL"), "HELP for N0CALL");
    EXPECT_EQ(windowTitle(help, std::string(63, 'C')), "HELP for " + std::string(63, 'C'));
    EXPECT_EQ(windowTitle(help, std::string(64, 'C')), "");
}

TEST(WindowTitle, DrawnInBracketsAtColumnFivePastTheLeft) {
    Station s;
    s.block.commandLine = "MT";
    drawWindow(s.machine, s.block, "SOUND=Y");
    const TextScreen& screen = s.machine.screen();
    EXPECT_EQ(screen.cell(13, 24).ch, 181);
    EXPECT_EQ(screen.rowText(13).substr(24, 13), "MESSAGE THIEF");
    EXPECT_EQ(screen.cell(13, 38).ch, 198);
    // Windows other than help open silently and do not wait for a key.
    EXPECT_TRUE(s.machine.tones().empty());
}

TEST(WindowTitle, UnknownSelectorDrawsNothing) {
    Station s;
    const std::string before = s.machine.screen().text();
    s.block.commandLine = "ZZ";
    drawWindow(s.machine, s.block, "SOUND=Y");
    EXPECT_EQ(s.machine.screen().text(), before);
}

struct HelpCase {
    const char* ownCall;
    const char* tncType;
    bool protectLine;
    bool portLine;
};

class HelpWindow : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpWindow, ListsTheKeysAndWaitsForOne) {
    const HelpCase& c = GetParam();
    Station s;
    s.block.ownCall = c.ownCall;
    s.block.tncType = c.tncType;
    s.block.commandLine = "H";
    s.machine.pressKeyWhenShown(" any key to exit ", "z");
    drawWindow(s.machine, s.block, "SOUND=Y");
    const TextScreen& screen = s.machine.screen();
    EXPECT_EQ(screen.rowText(4).substr(4, 32), "END --- dsply/save screen buffer");
    EXPECT_EQ(screen.rowText(19).substr(4, 21), "ALT B - message thief");
    EXPECT_EQ(screen.rowText(4).substr(43, 33), "F1 -- set path/filename for dnlds");
    EXPECT_EQ(screen.rowText(14).substr(43, 14), "ESC - exit pgm");
    EXPECT_EQ(screen.shows("ALT V - protect"), c.protectLine);
    EXPECT_EQ(screen.shows("~A = TNC port2, |A = TNC port1"), c.portLine);
    EXPECT_EQ(screen.cell(4, 5).foreground, 15);
    EXPECT_EQ(screen.rowText(22).substr(30, 19), "[ any key to exit ]");
    EXPECT_EQ(screen.cell(22, 32).foreground, 10);
    EXPECT_EQ(screen.cell(22, 32).background, 0);
    EXPECT_EQ(screen.cell(22, 31).foreground, 14);
    // The key was taken.
    EXPECT_EQ(s.machine.inkey(), "");
    // Rising tones while it opens, 300 Hz first, 50 Hz a step, then 6000 Hz.
    const auto& tones = s.machine.tones();
    ASSERT_GE(tones.size(), 3u);
    EXPECT_EQ(tones[0].hertz, 300);
    EXPECT_EQ(tones[1].hertz, 350);
    EXPECT_EQ(tones.back().hertz, 6000);
}

INSTANTIATE_TEST_SUITE_P(Cases, HelpWindow,
                         ::testing::Values(HelpCase{"N0CALL", "K", false, true}, HelpCase{"Q0RDO", "T", true, false}));

TEST(HelpWindowSound, OffOpensSilentlyButStillBeepsForTheKey) {
    Station s;
    s.block.commandLine = "H";
    s.machine.pressKey("z");
    drawWindow(s.machine, s.block, "SOUND=N");
    ASSERT_EQ(s.machine.tones().size(), 1u);
    EXPECT_EQ(s.machine.tones()[0].hertz, 6000);
}

}  // namespace
}  // namespace meridian::testing
