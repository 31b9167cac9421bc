// The real executables when the TNC goes away: tncsim stopped while the operator is in the
// PBBS program, a warm start that waits for it (a minute of wall time), and the
// station back in PBBS-ready mode once tncsim listens on the same port again; and RELAY
// missing from the program directory, with the console still in terminal mode.
#include <gtest/gtest.h>

#include "e2e/real_station.h"

namespace meridian::e2e {
namespace {

const std::string kEsc(1, '\x1b');

TEST(RealStationTncAway, AWarmStartWaitsForTheTncAndGoesOnWhenItIsBack) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    ASSERT_TRUE(station.startTncsim());
    const int port = station.tncsimPort();
    const std::string comportBefore = readHostFile(station.root() / "MERIDIAN" / "COMPORT.SET");
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 60)) << station.debugText();

    // F3 to terminal mode, F4 to the PBBS program as operator.
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 1, 20)) << station.debugText();
    station.pumpScreen(2500);
    station.type(kEsc + "4");
    ASSERT_TRUE(station.waitForDebug("console: hand-over to PBBS", 1, 20)) << station.debugText();
    station.pumpScreen(2000);

    // The TNC goes away; the operator's B ends the PBBS program, which hands back for a warm start.
    station.stopTncsim();
    station.type("B\r");
    ASSERT_TRUE(station.waitForDebug("console: serial error, trying again each second", 1, 20)) << station.debugText();
    EXPECT_TRUE(station.waitForDebug("Connection refused", 1, 1)) << station.debugText();

    // A minute without the TNC: the console keeps trying and nothing is given up.
    station.pumpScreen(60'000);
    ASSERT_TRUE(station.meridianRunning());
    EXPECT_EQ(countOf(station.debugText(), "console: main loop after a warm start"), 0) << station.debugText();
    EXPECT_EQ(readHostFile(station.root() / "MERIDIAN" / "COMPORT.SET"), comportBefore);

    // The TNC is back on the same port: the warm start goes on to PBBS-ready mode.
    ASSERT_TRUE(station.startTncsim(port));
    ASSERT_TRUE(station.waitForDebug("console: the TNC answered again after", 1, 20)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 20)) << station.debugText();
    EXPECT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 20)) << station.debugText();
    EXPECT_TRUE(station.waitUntil([&] { return station.transcript().find("MYC") != std::string::npos; }, 10))
        << station.transcript();

    const std::string debug = station.debugText();
    EXPECT_EQ(countOf(debug, "console: main loop after a cold start"), 1) << debug;
    EXPECT_EQ(readHostFile(station.root() / "MERIDIAN" / "COMPORT.SET"), comportBefore);
    EXPECT_FALSE(std::filesystem::exists(station.root() / "MERIDIAN" / "COMPORT.BAK"));
}

// A cold start with the device absent (a serial server that boots after the PC): the console
// keeps trying past the two minutes after which it once gave the configuration up, and goes
// on to PBBS-ready mode when the device is there, COMPORT.SET as it was.
TEST(RealStationTncAway, AColdStartWaitsForAnAbsentDeviceAndKeepsComportSet) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    ASSERT_TRUE(station.startTncsim());
    const int port = station.tncsimPort();
    station.stopTncsim();
    const std::string comportBefore = readHostFile(station.root() / "MERIDIAN" / "COMPORT.SET");
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: auto-baud cannot open the TNC", 1, 20)) << station.debugText();

    // Over two and a half minutes without the device (a try a second for a minute, then one every
    // ten seconds): past the point where the configuration was once given up, nothing given up.
    ASSERT_TRUE(station.waitForDebug("console: auto-baud still cannot open the TNC, try 70", 1, 220))
        << station.debugText();
    ASSERT_TRUE(station.meridianRunning());
    EXPECT_EQ(readHostFile(station.root() / "MERIDIAN" / "COMPORT.SET"), comportBefore);
    EXPECT_FALSE(std::filesystem::exists(station.root() / "MERIDIAN" / "COMPORT.BAK"));

    // The device is there: the same start goes on to PBBS-ready mode with the station's call.
    ASSERT_TRUE(station.startTncsim(port));
    ASSERT_TRUE(station.waitForDebug("console: auto-baud opened the TNC after", 1, 30)) << station.debugText();
    EXPECT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 60)) << station.debugText();
    EXPECT_TRUE(station.waitUntil([&] { return station.transcript().find("MYC") != std::string::npos; }, 10))
        << station.transcript();
    EXPECT_EQ(countOf(station.debugText(), "console: main loop after a cold start"), 1) << station.debugText();
    EXPECT_EQ(readHostFile(station.root() / "MERIDIAN" / "COMPORT.SET"), comportBefore);
    EXPECT_FALSE(std::filesystem::exists(station.root() / "MERIDIAN" / "COMPORT.BAK"));
}

// The TNC goes away while the console waits in PBBS-ready mode and comes back on the same port:
// the loop opens the line again and the TNC hears the console's next mode switch.
TEST(RealStationTncAway, InTheLoopTheLineIsOpenedAgainWhenTheTncIsBack) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    ASSERT_TRUE(station.startTncsim());
    const int port = station.tncsimPort();
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 60)) << station.debugText();
    station.stopTncsim();
    ASSERT_TRUE(station.waitForDebug("console: the line of channel 1 is gone", 1, 20)) << station.debugText();
    station.pumpScreen(8000);
    ASSERT_TRUE(station.startTncsim(port));
    ASSERT_TRUE(station.waitForDebug("console: channel 1 is open again", 1, 20)) << station.debugText();
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 1, 20)) << station.debugText();
    EXPECT_TRUE(station.waitUntil([&] { return station.transcript().find("STREAMSW $00") != std::string::npos; }, 10))
        << station.transcript();
}

// tncsim stopped and started fresh (a power-cycled TNC that knows no call): once the loop has
// the line again, the TNC is given its call and the rest of the set-up within half a minute.
TEST(RealStationTncAway, AFreshTncOnTheLineThatIsBackGetsItsCallAgain) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    ASSERT_TRUE(station.startTncsim());
    const int port = station.tncsimPort();
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 60)) << station.debugText();
    station.stopTncsim();
    ASSERT_TRUE(station.waitForDebug("console: the line of channel 1 is gone", 1, 20)) << station.debugText();
    ASSERT_TRUE(station.startTncsim(port));  // its transcript begins afresh
    ASSERT_TRUE(station.waitForDebug("console: channel 1 is open again", 1, 20)) << station.debugText();
    EXPECT_TRUE(station.waitUntil([&] { return station.sentTo().find("MYC ") != std::string::npos; }, 30))
        << station.transcript();
    EXPECT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 30)) << station.debugText();
    EXPECT_NE(readHostFile(station.root() / "MERIDIAN" / "STATION.LOG").find("TNC 1 back"), std::string::npos);
}

// A program directory without relay: ALT M's forced forward cannot hand over, and the console
// stays in terminal mode without starting again.
TEST(RealStationTncAway, RelayMissingLeavesTheConsoleInTerminalMode) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    const std::filesystem::path programs = station.root().parent_path() / "programs";
    std::filesystem::create_directories(programs);
    std::filesystem::copy_file(std::filesystem::path(MERIDIAN_BIN_DIR) / "meridian", programs / "meridian");
    station.setProgramDir(programs);
    station.writeFile("MERIDIAN/MY-ADD.HAD", ".#NCA.CA.USA.NA\r\n");
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 60)) << station.debugText();
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 1, 20)) << station.debugText();
    station.pumpScreen(2500);
    station.forceForward();
    ASSERT_TRUE(station.waitForDebug("console: RELAY cannot be started", 1, 20)) << station.debugText();
    station.pumpScreen(5000);
    ASSERT_TRUE(station.meridianRunning());
    const std::string debug = station.debugText();
    EXPECT_EQ(countOf(debug, "console: hand-over to RELAY"), 0) << debug;
    EXPECT_EQ(countOf(debug, "console: main loop after a warm start"), 0) << debug;
    EXPECT_EQ(countOf(debug, "console: PBBS-ready mode"), 1) << debug;
    // Still in terminal mode: F3 switches to PBBS-ready mode.
    station.type(kEsc + "3");
    EXPECT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 20)) << station.debugText();
}

}  // namespace
}  // namespace meridian::e2e
