// The TNC input drain: what each mode reads and shows, the two ports, the windows it sets or
// leaves alone, and how long it waits when nothing comes.
#include <gtest/gtest.h>

#include "common/drain.h"
#include "console/station.h"

namespace meridian::testing {
namespace {

struct DrainFixture : ::testing::Test {
    DrainFixture() {
        s.block.textColour = 11;
        s.block.twoTnc = "TNC=1";
        s.machine.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    }
    void tncSays(FakeTnc& tnc, const std::string& bytes) {
        tnc.sayAt(s.machine.nowMicros() + 1000, bytes);
        s.machine.advance(100'000);
    }
    Station s;
    int mode = 0;
};

TEST_F(DrainFixture, NothingWaitingReturnsAfterOnePause) {
    const Micros start = s.machine.nowMicros();
    drainTncInput(s.machine, s.block, mode);
    const Micros took = s.machine.nowMicros() - start;
    EXPECT_GE(took, kDrainPauseMicros);
    EXPECT_LT(took, 2 * kDrainPauseMicros);
}

TEST_F(DrainFixture, InitialisingModeShowsAnswersWithoutThePrompt) {
    mode = 3;
    tncSays(s.tnc1, "cmd:HEADERLN was OFF\rcmd:");
    drainTncInput(s.machine, s.block, mode);
    EXPECT_EQ(s.machine.bytesWaiting(1), 0u);
    const TextScreen& screen = s.machine.screen();
    EXPECT_TRUE(screen.shows("HEADERLN was OFF"));
    EXPECT_FALSE(screen.shows("cmd"));
    EXPECT_EQ(screen.windowTop(), 2);
    EXPECT_EQ(screen.windowBottom(), 19);
}

TEST_F(DrainFixture, OtherModesThrowEverythingAwayFromBothPorts) {
    s.block.twoTnc = "TNC=2";
    s.machine.openChannel(2, "COM2:9600,N,8,1,CS0,DS0,CD0");
    s.tnc1.sayAt(s.machine.nowMicros() + 1000, "MONITOR ON\rcmd:");
    s.tnc2.sayAt(s.machine.nowMicros() + 1000, "from two\rcmd:");
    s.machine.advance(100'000);
    const std::string before = s.machine.screen().text();
    drainTncInput(s.machine, s.block, mode);
    EXPECT_EQ(s.machine.bytesWaiting(1), 0u);
    EXPECT_EQ(s.machine.bytesWaiting(2), 0u);
    EXPECT_EQ(s.machine.screen().text(), before);
}

TEST_F(DrainFixture, ALongAnswerArrivingSlowlyIsReadToItsEnd) {
    // Bytes keep coming for a while at line speed; the drain waits for the last of them.
    const std::string answer(600, 'x');
    s.tnc1.sayAt(s.machine.nowMicros() + 1000, answer);
    s.machine.advance(2000);
    drainTncInput(s.machine, s.block, mode);
    EXPECT_EQ(s.machine.bytesWaiting(1), 0u);
}

TEST_F(DrainFixture, SuppressFlagLeavesWindowsAndColours) {
    s.block.lineCounter = 1;
    TextScreen& screen = s.machine.screen();
    screen.setScrollWindow(5, 9);
    screen.setColours(14, 4);
    drainTncInput(s.machine, s.block, mode);
    EXPECT_EQ(screen.windowTop(), 5);
    EXPECT_EQ(screen.windowBottom(), 9);
    EXPECT_EQ(screen.foreground(), 14);
    EXPECT_EQ(screen.background(), 4);
}

TEST_F(DrainFixture, WithoutTheFlagTheConsoleWindowIsSet) {
    TextScreen& screen = s.machine.screen();
    screen.setScrollWindow(5, 9);
    screen.setColours(14, 4);
    drainTncInput(s.machine, s.block, mode);
    EXPECT_EQ(screen.windowTop(), 2);
    EXPECT_EQ(screen.windowBottom(), 19);
    EXPECT_EQ(screen.foreground(), 11);
    EXPECT_EQ(screen.background(), 0);
}

TEST_F(DrainFixture, ClosedChannelsReadAsEmpty) {
    s.machine.closeAllChannels();
    s.block.twoTnc = "TNC=2";
    mode = 3;
    EXPECT_NO_THROW(drainTncInput(s.machine, s.block, mode));
}

TEST_F(DrainFixture, AnAnswerWithoutLineEndsIsShownInPiecesNotHeldForever) {
    mode = 3;
    tncSays(s.tnc1, std::string(kDrainLineLimit + 10, 'y'));
    drainTncInput(s.machine, s.block, mode);
    EXPECT_TRUE(s.machine.screen().shows(std::string(70, 'y')));
}

}  // namespace
}  // namespace meridian::testing
