// The sample station in examples/ starts on the simulated machine and reaches the main loop,
// with its logo kept for later and its TNC reached over the simulator's address; its own route
// is set, so it can poll and forward, and the R: line it signs forwarded mail with is sound.
#include <gtest/gtest.h>

#include "common/forwarder_settings.h"
#include "console/mainloop_station.h"
#include "reception/addresses.h"

namespace meridian::testing {
namespace {

const std::filesystem::path kExample = std::filesystem::path(MERIDIAN_SOURCE_DIR) / "examples/station";

void copyExample(const std::filesystem::path& root) {
    std::filesystem::copy(kExample, root,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

TEST(ExampleStation, StartsAndReachesTheMainLoop) {
    FakeTnc simulator;  // declared first, so it outlives the machine
    Station s;
    copyExample(s.root.path);
    s.machine.attach("tcp:127.0.0.1:7301", simulator);
    ASSERT_EQ(s.run(), Ending::MainLoop);
    EXPECT_EQ(s.block.ownCall, "N0CALL");
    EXPECT_EQ(s.block.comDevice1, "tcp:127.0.0.1:7301:");
    EXPECT_EQ(std::count(simulator.lines.begin(), simulator.lines.end(), "MYC N0CALL-1"), 1);
    EXPECT_TRUE(s.tnc1.lines.empty());
    s.machine.screen().restoreSnapshot(3);
    EXPECT_TRUE(s.machine.screen().shows("N0CALL packet mail station"));
}

// The console's own route (MY-ADD.HAD) and the one RELAY and GATHER read (second-section line
// 21) are the same suffix, without a leading dot: the R: line puts the dot between the call and
// the route, and a neighbour learns the station's whole hierarchical address from it.
TEST(ExampleStation, OwnRouteIsSetAndGivesAWellFormedRLine) {
    FakeTnc simulator;
    Station s;
    copyExample(s.root.path);
    s.machine.attach("tcp:127.0.0.1:7301", simulator);
    ASSERT_EQ(s.run(), Ending::MainLoop);
    EXPECT_EQ(s.block.ownRoute, "#NCA.CA.USA.NA");

    const std::optional<ForwarderSection> section = parseForwarderSection(s.read("MERIDIAN/PBBS.CNF"));
    ASSERT_TRUE(section.has_value());
    EXPECT_EQ(section->linesPresent, kForwarderSectionLines);
    HandoverBlock poll = s.block;
    UnreadSectionLines extras;
    EXPECT_TRUE(applyForwarderSection(*section, poll, extras));
    EXPECT_EQ(poll.ownRoute, s.block.ownRoute);

    // "R:" YYMMDD "/" HHMM "z " number "@" own call "." own route " [" QTH "]  Z:" ZIP " [MD-109V]."
    const std::string rLine = "R:920123/1030z 17@" + poll.ownCall + "." + poll.ownRoute + " [" + poll.qthText +
        "]  Z:" + poll.zipText + " [MD-109V].";
    EXPECT_EQ(rLine, "R:920123/1030z 17@N0CALL.#NCA.CA.USA.NA [Anytown]  Z:12345 [MD-109V].");
    EXPECT_LE(rLine.size(), 79u);  // nothing is cut off
    EXPECT_EQ(extractRAddress(rLine), "N0CALL.#NCA.CA.USA.NA");
}

// With the sample's own route ALT M goes on to offer a forward and ALT N hands over to GATHER.
TEST(ExampleStation, ForwardAndPollKeysFindTheOwnRoute) {
    for (const bool poll : {false, true}) {
        FakeTnc simulator;
        LoopStation station;
        copyExample(station.root.path);
        station.machine.attach("tcp:127.0.0.1:7301", simulator);
        station.machine.pressKeyAt(station.start() + 10 * LoopStation::kSecond, LoopStation::f(3));
        station.machine.pressKeyAt(station.start() + 20 * LoopStation::kSecond, keys::alt(poll ? 'N' : 'M'));
        station.machine.pressKeyWhenShown("Put mailfwd on HOLD?", "N");
        station.machine.pressKeyWhenShown("Put mailfwd on HOLD?", "\r");
        station.machine.pressKeyWhenShown("Force a mail forward?", "N");
        station.machine.pressKeyWhenShown("Force a mail forward?", "\r");
        const LoopEnd end = station.runFor(40);
        if (poll) {
            EXPECT_EQ(end.kind, LoopEnd::HandOver);
            EXPECT_EQ(end.program, "GATHER");
            EXPECT_EQ(station.block.ownRoute, "#NCA.CA.USA.NA");
            EXPECT_EQ(station.block.warmStart, 1);
        } else {
            EXPECT_EQ(end.kind, LoopEnd::Watchdog);
            EXPECT_FALSE(station.machine.screen().shows("Can't forward mail")) << station.machine.screen().text();
            EXPECT_EQ(station.read("BBS/MFR/MAIL"), "YES\r\n");
        }
    }
}

}  // namespace
}  // namespace meridian::testing
