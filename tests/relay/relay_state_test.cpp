// RELAY's run error handling: failing steps are counted and skipped, and past 2500 of them RELAY
// hands back to MERIDIAN at once with the fields MERIDIAN expects.
#include <gtest/gtest.h>

#include "platform/control.h"
#include "reception/reception_fixture.h"
#include "relay/relay_state.h"

namespace meridian {
namespace {

class RelayStateTest : public testing::StationTest {};

TEST_F(RelayStateTest, CountedErrorsHandBackPastTheLimit) {
    Relay relay(machine_, block_);
    relay.savedOwnRoute = ".#NCA.CA.USA.NA";
    block_.ownRoute = "scratch";
    block_.forwardMode = 1;
    block_.abortFlag = 1;
    for (int i = 0; i < kRelayErrorLimit; ++i) {
        EXPECT_FALSE(countedStep(relay, [] { throw DosError(kFileNotFound, "missing"); }));
    }
    EXPECT_TRUE(countedStep(relay, [] {}));
    EXPECT_EQ(relay.handledErrors, kRelayErrorLimit);
    EXPECT_FALSE(quietStep(relay, [] { throw DosError(kDiskFull, "full"); }));
    EXPECT_EQ(relay.handledErrors, kRelayErrorLimit) << "quiet steps are not counted";
    try {
        countedStep(relay, [] { throw DosError(kFileNotFound, "one too many"); });
        FAIL() << "no hand-back";
    } catch (const HandOver& handOver) {
        EXPECT_EQ(handOver.program, "MERIDIAN");
    }
    EXPECT_EQ(block_.partnerCall, "");
    EXPECT_EQ(block_.forwardMode, 0);
    EXPECT_EQ(block_.warmStart, 1);
    EXPECT_EQ(block_.abortFlag, 0);
    EXPECT_EQ(block_.ownRoute, ".#NCA.CA.USA.NA");
}

}  // namespace
}  // namespace meridian
