// The first day with the real programs: "meridian --init" answered on its standard input
// writes a station that starts against tncsim, sets the TNC up with the new call and reaches
// PBBS-ready mode.
#include <gtest/gtest.h>

#include "e2e/program_run.h"
#include "e2e/real_station.h"

namespace meridian::e2e {
namespace {

TEST(RealStation, AStationWrittenByInitStartsAndReachesPbbsReadyMode) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    for (const auto& entry : std::filesystem::directory_iterator(station.root())) std::filesystem::remove_all(entry);
    ASSERT_TRUE(station.startTncsim());
    const std::string answers =
        "n1abc\nSpringfield\n01101\ntcp:127.0.0.1:" + std::to_string(station.tncsimPort()) + "\n#WMA.MA.USA.NA\n\n";
    const ProgramRun init =
        runProgramWith(std::filesystem::path(MERIDIAN_BIN_DIR) / "meridian", {"--init", station.root().string()},
                       station.root().parent_path(), {"PATH=/usr/bin:/bin"}, answers);
    ASSERT_EQ(init.status, 0) << init.out << init.err;
    EXPECT_NE(init.out.find("The station N1ABC is written in " + station.root().string()), std::string::npos)
        << init.out;

    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 30)) << station.debugText();
    EXPECT_NE(station.transcript().find("MYC N1ABC-1\\r"), std::string::npos) << station.transcript();
    EXPECT_EQ(station.transcript().find("N0CALL"), std::string::npos) << station.transcript();
    EXPECT_NE(readHostFile(station.root() / "MERIDIAN" / "STATION.LOG").find("MERIDIAN: cold start"),
              std::string::npos);
}

}  // namespace
}  // namespace meridian::e2e
