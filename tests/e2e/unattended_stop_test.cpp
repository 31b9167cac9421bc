// The real executables when the station is left alone: a console that ends while the Message
// Thief has the TNC in host mode (killed, or asked to stop with SIGTERM), and the next start,
// which must find the TNC again and reach PBBS-ready mode.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "e2e/real_station.h"

namespace meridian::e2e {
namespace {

const std::string kEsc(1, '\x1b');
// MT.CNF line 8 as the transcript shows what the program sent.
const std::string kHostExit = "from-program \\xC0Q\\xC0";

// From PBBS-ready mode to terminal mode (F3) and into the Message Thief (ALT B), which puts the
// TNC into host mode.
void intoTheThief(RealStation& station) {
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 60)) << station.debugText();
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 1, 20)) << station.debugText();
    station.pumpScreen(1500);
    station.type(kEsc + "b");
    ASSERT_TRUE(station.waitForDebug("thief: watching in host mode", 1, 20)) << station.debugText();
    ASSERT_TRUE(
        station.waitUntil([&] { return station.transcript().find("INT HOST\\rRESET") != std::string::npos; }, 10))
        << station.transcript();
}

// The console dies while the TNC is in host mode (a crash, a power cut of the PC): the TNC
// stays there, and the next cold start brings it out before its auto-baud.
TEST(RealStationUnattended, ATncLeftInHostModeIsBroughtBackAtTheNextColdStart) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    intoTheThief(station);
    ASSERT_GE(station.signalMeridianAndWait(SIGKILL, 10), 0);
    EXPECT_EQ(countOf(station.transcript(), kHostExit), 0) << station.transcript();

    ASSERT_TRUE(station.startMeridian());
    EXPECT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 60)) << station.debugText();
    EXPECT_GE(countOf(station.transcript(), kHostExit), 1) << station.transcript();
    EXPECT_EQ(countOf(station.debugText(), "console: main loop after a cold start"), 2) << station.debugText();
}

// Asked to stop while the Thief runs (systemctl stop): host mode is left, the console ends with
// status 0, and the next start reaches PBBS-ready mode within 30 seconds.
TEST(RealStationUnattended, SigtermWhileTheThiefRunsLeavesHostModeAndEndsWithStatusZero) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    intoTheThief(station);
    const int status = station.signalMeridianAndWait(SIGTERM, 30);
    ASSERT_GE(status, 0) << "still running after SIGTERM\n" << station.debugText();
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_TRUE(station.waitForDebug("thief: host mode left", 1, 1)) << station.debugText();
    EXPECT_TRUE(station.waitForDebug("console: stopped on request", 1, 1)) << station.debugText();
    EXPECT_GE(countOf(station.transcript(), kHostExit), 1) << station.transcript();

    ASSERT_TRUE(station.startMeridian());
    EXPECT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 30)) << station.debugText();
}

// SIGHUP (the operator's session closed) in PBBS-ready mode: the same clean end.
TEST(RealStationUnattended, SighupInPbbsReadyModeEndsWithStatusZero) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 60)) << station.debugText();
    station.pumpScreen(2000);
    const int status = station.signalMeridianAndWait(SIGHUP, 20);
    ASSERT_GE(status, 0) << "still running after SIGHUP\n" << station.debugText();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(station.waitForDebug("console: stopped on request", 1, 1)) << station.debugText();
}

}  // namespace
}  // namespace meridian::e2e
