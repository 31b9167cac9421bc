// The real executables: meridian against tncsim hands a caller to pbbs and comes
// back with a warm start; a forced forward then hands over to relay and back; ALT N hands
// over to gather. The TNC link is set up once: one cold-start initialisation, one RESET.
#include <gtest/gtest.h>

#include "e2e/real_station.h"

namespace meridian::e2e {
namespace {

const char* const kScenario =
    "set linkdelay 0.2\n"
    "station N0CAL\n"
    "  callin 25\n"
    "  pause 3\n"
    "  send Hello from Ann\n"
    "  pause 3\n"
    "  send B\n"
    "  pause 10\n"
    "  disconnect\n"
    "end\n";

const std::string kEsc(1, '\x1b');

// Transcript lines of what the program sent the TNC that hold the text.
int sentLinesHolding(const std::string& transcript, const std::string& text) {
    int count = 0;
    std::size_t start = 0;
    while (start < transcript.size()) {
        std::size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        const std::string line = transcript.substr(start, end - start);
        if (line.find(" from-program ") != std::string::npos && line.find(text) != std::string::npos) ++count;
        start = end + 1;
    }
    return count;
}

TEST(RealStation, CallerToPbbsThenForcedForwardToRelayThenGather) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, kScenario);
    station.writeFile("MERIDIAN/MY-ADD.HAD", ".#NCA.CA.USA.NA\r\n");
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());

    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 30)) << station.debugText();
    // The caller connects, is handed to pbbs, says B and the PBBS hands back.
    ASSERT_TRUE(station.waitForDebug("console: hand-over to PBBS", 1, 40)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 40)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 20)) << station.debugText();
    EXPECT_NE(readHostFile(station.root() / "MERIDIAN" / "WHO.CON").find("N0CAL"), std::string::npos);
    EXPECT_NE(station.transcript().find("Welcome to N0CALL's PBBS, N0CAL."), std::string::npos);

    // Terminal mode, ALT M: release the hold ("N"), force a forward ("Y").
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 1, 20)) << station.debugText();
    station.pumpScreen(2500);
    station.forceForward();
    ASSERT_TRUE(station.waitForDebug("console: hand-over to RELAY", 1, 20)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 2, 30)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 3, 20)) << station.debugText();

    const std::string debug = station.debugText();
    EXPECT_EQ(countOf(debug, "console: main loop after a cold start"), 1) << debug;
    const std::string transcript = station.transcript();
    EXPECT_EQ(sentLinesHolding(transcript, "RESET"), 1) << "the TNC was reset again";
    EXPECT_EQ(sentLinesHolding(transcript, "AUTOLF OFF"), 1) << "the TNC was initialised again";

    // ALT N from terminal mode hands over to GATHER (what GATHER then does is its own test's).
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 2, 20)) << station.debugText();
    station.pumpScreen(2500);
    station.type(kEsc + "n");
    ASSERT_TRUE(station.waitForDebug("console: hand-over to GATHER", 1, 20)) << station.debugText();
}

}  // namespace
}  // namespace meridian::e2e

namespace meridian::e2e {
namespace {

const char* const kCallerScenario =
    "set linkdelay 0.2\n"
    "station N0CAL\n"
    "  callin 20\n"
    "  pause 30\n"
    "  disconnect\n"
    "end\n";

// A program directory with meridian alone: the PBBS program cannot be found.
TEST(RealStation, APbbsProgramThatCannotStartDisconnectsTheCallerAndTheLoopGoesOn) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, kCallerScenario);
    const std::filesystem::path programs = station.root().parent_path() / "programs";
    std::filesystem::create_directories(programs);
    std::filesystem::copy_file(std::filesystem::path(MERIDIAN_BIN_DIR) / "meridian", programs / "meridian");
    station.setProgramDir(programs);
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: hand-over to PBBS", 1, 60)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: the PBBS program did not start", 1, 30)) << station.debugText();
    EXPECT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 30)) << station.debugText();
    EXPECT_TRUE(
        station.waitUntil([&] { return station.sentTo("TNC1").find("D\\rD\\rMONI ON\\r") != std::string::npos; }, 10))
        << station.transcript();
}

TEST(RealStation, ATncThatVanishesLeavesTheLoopRunningAndTheFilesAlone) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    ASSERT_TRUE(station.startTncsim());
    const std::string cnfBefore = readHostFile(station.root() / "MERIDIAN" / "PBBS.CNF");
    const std::string comportBefore = readHostFile(station.root() / "MERIDIAN" / "COMPORT.SET");
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 60)) << station.debugText();
    station.stopTncsim();
    station.pumpScreen(3000);
    station.type(
        "\x1b"
        "3");
    EXPECT_TRUE(station.waitForDebug("console: terminal mode", 1, 20)) << station.debugText();
    station.type("hello\r");
    station.pumpScreen(3000);
    station.type(
        "\x1b"
        "3");
    EXPECT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 20)) << station.debugText();
    EXPECT_EQ(readHostFile(station.root() / "MERIDIAN" / "PBBS.CNF"), cnfBefore);
    EXPECT_EQ(readHostFile(station.root() / "MERIDIAN" / "COMPORT.SET"), comportBefore);
}

}  // namespace
}  // namespace meridian::e2e
