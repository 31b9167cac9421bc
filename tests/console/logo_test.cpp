// The logo screen: LOGO.TXT in the "HH" frame after the wipe, long lines wrapping, and the
// empty frame when the file is missing.
#include <gtest/gtest.h>

#include "console/station.h"
#include "utilities/logo.h"

namespace meridian::testing {
namespace {

struct LogoFixture : ::testing::Test {
    LogoFixture() {
        s.makeTree();
        s.machine.drive().changeDirectory("\\MERIDIAN");
    }
    Station s;
};

TEST_F(LogoFixture, LinesStandAtColumnFourFromRowFour) {
    s.writeLines("MERIDIAN/LOGO.TXT", {"N0CALL PBBS", "", "Welcome"});
    showLogo(s.machine, s.block);
    const TextScreen& screen = s.machine.screen();
    EXPECT_EQ(screen.rowText(4).substr(3, 11), "N0CALL PBBS");
    EXPECT_EQ(screen.rowText(6).substr(3, 7), "Welcome");
    EXPECT_EQ(screen.cell(4, 4).foreground, 15);
    EXPECT_EQ(screen.cell(4, 4).background, 4);
    EXPECT_EQ(s.block.abortFlag, 0);
    EXPECT_EQ(s.machine.tones().back().hertz, 300);
    EXPECT_EQ(screen.foreground(), 14);
    EXPECT_EQ(screen.background(), 0);
}

TEST_F(LogoFixture, ALongLineWrapsAndTheNextStartsBelowIt) {
    s.writeLines("MERIDIAN/LOGO.TXT", {std::string(77, 'a'), "b", std::string(78, 'c'), "d"});
    showLogo(s.machine, s.block);
    const TextScreen& screen = s.machine.screen();
    EXPECT_EQ(screen.rowText(4).substr(3), std::string(77, 'a'));
    EXPECT_EQ(screen.rowText(5).substr(3, 1), "b");
    EXPECT_EQ(screen.rowText(6).substr(3), std::string(77, 'c'));
    EXPECT_EQ(screen.rowText(7).substr(0, 1), "c");
    EXPECT_EQ(screen.rowText(8).substr(3, 1), "d");
}

TEST_F(LogoFixture, WithoutTheFileOnlyTheWipeAndTheEmptyFrame) {
    showLogo(s.machine, s.block);
    const TextScreen& screen = s.machine.screen();
    EXPECT_EQ(s.block.abortFlag, 1);
    EXPECT_EQ(screen.cell(4, 4).ch, 201);
    EXPECT_EQ(screen.cell(20, 75).ch, 188);
    EXPECT_EQ(screen.cell(10, 40).ch, ' ');
    EXPECT_EQ(screen.cell(10, 40).background, 1);
    // Outside the frame the blue wipe.
    EXPECT_EQ(screen.cell(1, 1).background, 1);
    EXPECT_EQ(screen.cell(25, 80).background, 1);
    ASSERT_EQ(s.machine.tones().size(), 1u);
    EXPECT_EQ(s.machine.tones()[0].hertz, 300);
}

}  // namespace
}  // namespace meridian::testing
