// The screen guard's end states in each mode and the ring tone.
#include <gtest/gtest.h>

#include "common/ring_tone.h"
#include "common/screen_guard.h"
#include "console/station.h"

namespace meridian::testing {
namespace {

struct GuardCase {
    int mode;
    int foreground, background;  // colours left set
    float lineCounter;
    bool tone;
};

class ScreenGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(ScreenGuard, EndState) {
    const GuardCase& c = GetParam();
    Station s;
    TextScreen& screen = s.machine.screen();
    screen.setColours(15, 0);
    screen.clearAll();
    screen.print("something on the screen");
    s.block.abortFlag = static_cast<float>(c.mode);
    runScreenGuard(s.machine, s.block);
    EXPECT_EQ(screen.foreground(), c.foreground);
    EXPECT_EQ(screen.background(), c.background);
    EXPECT_EQ(s.block.lineCounter, c.lineCounter);
    EXPECT_FALSE(screen.cursorVisible());
    EXPECT_EQ(screen.windowTop(), 1);
    EXPECT_EQ(screen.windowBottom(), 24);
    EXPECT_EQ(!s.machine.tones().empty(), c.tone);
    if (c.tone) {
        EXPECT_EQ(s.machine.tones().front().hertz, 300);
    }
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(screen.cell(row, col).ch, static_cast<unsigned char>(' ')) << row << "," << col;
            ASSERT_EQ(screen.cell(row, col).background, c.mode == 1 || c.mode == 4 ? 1 : 0) << row << "," << col;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ScreenGuard,
                         ::testing::Values(GuardCase{0, 0, 0, 0, true}, GuardCase{1, 0, 1, 1, false},
                                           GuardCase{2, 0, 0, 0, true}, GuardCase{3, 0, 0, 0, true},
                                           GuardCase{4, 15, 1, 1, false}));

TEST(ScreenGuardCurtains, ShowTheirTextBeforeTheScreenIsCleared) {
    Station s;
    s.block.abortFlag = 0;
    // A key arrives once the text shows (and ends its 2-second wait early).
    s.machine.pressKeyWhenShown("Screen Guard!", "k");
    runScreenGuard(s.machine, s.block);
    EXPECT_EQ(s.machine.inkey(), "k");
}

TEST(ScreenGuardModes, UnknownValueIsTakenAsTheCurtains) {
    Station s;
    s.block.abortFlag = 9;
    s.machine.pressKeyWhenShown("Screen Guard!", "k");
    runScreenGuard(s.machine, s.block);
    EXPECT_EQ(s.machine.inkey(), "k");
}

TEST(RingTone, PlaysThirtyTrillsUnlessSoundIsOff) {
    for (const char* option : {"SOUND=Y", "", "SOUND=X", "SOUND=N"}) {
        SCOPED_TRACE(option);
        Station s;
        s.machine.setHotKey(4, HotKeyState::On);
        ringTone(s.machine, option);
        const bool silent = std::string(option) == "SOUND=N";
        EXPECT_EQ(s.machine.tones().size(), silent ? 0u : 60u);
        if (!silent) {
            EXPECT_EQ(s.machine.tones()[0].hertz, 521);
            EXPECT_EQ(s.machine.tones()[1].hertz, 6511);
            EXPECT_EQ(s.machine.tones()[0].ticks, 0.5);
            EXPECT_EQ(s.machine.hotKeyState(4), HotKeyState::Off);
            EXPECT_EQ(s.machine.hotKeyState(5), HotKeyState::Off);
        }
    }
}

}  // namespace
}  // namespace meridian::testing
