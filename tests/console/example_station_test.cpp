// The sample station in examples/ starts on the simulated machine and reaches the main loop,
// with its logo kept for later and its TNC reached over the simulator's address.
#include <gtest/gtest.h>

#include "console/station.h"

namespace meridian::testing {
namespace {

TEST(ExampleStation, StartsAndReachesTheMainLoop) {
    FakeTnc simulator;  // declared first, so it outlives the machine
    Station s;
    std::filesystem::copy(std::filesystem::path(MERIDIAN_SOURCE_DIR) / "examples/station", s.root.path,
                          std::filesystem::copy_options::recursive);
    s.machine.attach("tcp:127.0.0.1:7301", simulator);
    ASSERT_EQ(s.run(), Ending::MainLoop);
    EXPECT_EQ(s.block.ownCall, "N0CALL");
    EXPECT_EQ(s.block.comDevice1, "tcp:127.0.0.1:7301:");
    EXPECT_EQ(std::count(simulator.lines.begin(), simulator.lines.end(), "MYC N0CALL-1"), 1);
    EXPECT_TRUE(s.tnc1.lines.empty());
    s.machine.screen().restoreSnapshot(3);
    EXPECT_TRUE(s.machine.screen().shows("N0CALL packet mail station"));
}

}  // namespace
}  // namespace meridian::testing
