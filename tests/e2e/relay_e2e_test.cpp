// The real executables: meridian hands over to relay, relay forwards a bulletin and a personal
// message to a tncsim neighbour, takes the neighbour's own mail in the reverse turn and hands
// back; meridian is then in PBBS-ready mode again. Forced with ALT M from terminal mode (against
// a plain neighbour, and one that speaks as a common BBS of the field does: CR LF, "OK "), and
// by the scheduler at a forwarding minute.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "e2e/station_files.h"

namespace meridian::e2e {
namespace {

const std::string kEsc(1, '\x1b');

struct NeighbourCase {
    const char* name;
    const char* neighbourLines;  // how this neighbour speaks
};

std::string scenarioFor(const NeighbourCase& c) {
    return std::string("set linkdelay 0.2\nset radiobaud 9600\nbbs N0BBS\n") + c.neighbourLines +
        "  hello Welcome to the N0BBS mailbox in Rivertown.\n"
        "  message SB ALL @ WW < N0BBS $3001_N0BBS\n"
        "  title Net tonight\n"
        "  text The traffic net meets at nine.\n"
        "end\n";
}

std::string todayMmDd() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d", local.tm_mon + 1, local.tm_mday);
    return text;
}

// The station with a bulletin and a personal message listed for N0BBS, mail flagged, and every
// hour a forwarding hour.
void prepareForward(RealStation& station) {
    station.writeFile("MERIDIAN/RELAY.BBS", "N0BBS  N0BBS WW USA NA\r\n");
    station.writeFile("MERIDIAN/MESSAGE.HLD", "NOBODY\r\n");
    station.writeFile("MERIDIAN/FWD.TIM", "*\r\n");
    station.writeFile("BBS/MFR/N0BBS.CON", "C N0BBS\r\n");
    station.writeFile("BBS/MFR/N0BBS.MFD", "1\r\n2\r\n");
    station.writeFile("BBS/MFR/MAIL", "YES\r\n");
    storeMessage(station, {1, 'B', 500, "ALL", "WW", "N0ANN", "03-13-1993", "Hamfest on Sunday"}, "$1001_N0CALL",
                 "The hamfest opens at 8.\r\n73 de N0ANN\r\n");
    storeMessage(station, {2, 'P', 500, "N0BOB", "N0BBS", "N0ANN", "03-13-1993", "Sked"}, "", "Same time on 40 m?\r\n");
}

// What a whole forward leaves: the neighbour heard the exact S lines, the R: line, the bodies,
// Ctrl-Z and "F>"; the list is gone; the sent log and the statistics are written; the personal
// mail killed; the neighbour's bulletin stored; the beacon names who has mail.
void expectForwarded(RealStation& station) {
    const std::string transcript = station.transcript();
    const std::string heard = "\\r" + heardBy(transcript, "N0BBS");
    EXPECT_NE(heard.find("\\rSP N0BOB @ N0BBS < N0ANN \\r"), std::string::npos) << transcript;
    EXPECT_NE(heard.find("\\rSB ALL @ WW < N0ANN $1001_N0CALL\\r"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("z 1@N0CALL.#NCA.CA.USA.NA ["), std::string::npos) << transcript;
    EXPECT_NE(transcript.find(" [MD-109V].\\r"), std::string::npos) << transcript;
    EXPECT_NE(heard.find("\\rThe hamfest opens at 8.\\r"), std::string::npos) << transcript;
    EXPECT_NE(heard.find("\\r\\x1A\\r"), std::string::npos) << transcript;
    EXPECT_NE(heard.find("\\rF>\\r"), std::string::npos) << transcript;
    EXPECT_EQ(countOf(transcript, "note stored message"), 2) << transcript;

    const std::filesystem::path root = station.root();
    EXPECT_FALSE(std::filesystem::exists(root / "BBS/MFR/N0BBS.MFD"));
    const std::string sent = readHostFile(root / "BBS/MFR" / (todayMmDd() + ".MSG"));
    EXPECT_NE(sent.find("Sent the following to N0BBS on "), std::string::npos) << sent;
    EXPECT_NE(sent.find("Hamfest on Sunday"), std::string::npos);
    const std::string stats = readHostFile(root / "BBS/STATS" / (todayMmDd() + ".STS"));
    EXPECT_NE(stats.find("Forwarding attempt at "), std::string::npos) << stats;
    EXPECT_NE(stats.find("DISCONNECTED at "), std::string::npos) << stats;
    EXPECT_FALSE(std::filesystem::exists(root / "MSG/2.MSG"));
    EXPECT_TRUE(std::filesystem::exists(root / "MSG/1.MSG"));
    const std::string directory = readHostFile(root / "MSG/MESSAGE.DAT");
    EXPECT_NE(directory.find("Net tonight"), std::string::npos) << directory;
    EXPECT_EQ(directory.find("Sked"), std::string::npos) << directory;
    EXPECT_NE(readHostFile(root / "BBS/RELAY/BID.NUM").find("$3001_N0BBS"), std::string::npos);
    EXPECT_NE(transcript.find("BT Mail for: "), std::string::npos) << transcript;
}

class RelayRealStation : public ::testing::TestWithParam<NeighbourCase> {};

TEST_P(RelayRealStation, ForcedForwardDeliversTakesTheReverseTurnAndReturnsToPbbsReady) {
    const std::int64_t startedAt = monotonicMillis();
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, scenarioFor(GetParam()));
    prepareForward(station);
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 20)) << station.debugText();

    // Terminal mode, then ALT M: no hold, force the forward.
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 1, 10)) << station.debugText();
    station.pumpScreen(1500);
    station.forceForward();
    ASSERT_TRUE(station.waitForDebug("console: hand-over to RELAY", 1, 20)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 120))
        << station.debugText() << station.transcript();
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 15)) << station.debugText();
    expectForwarded(station);

    EXPECT_LT(monotonicMillis() - startedAt, 200'000);
}

// The scheduler's own road: meridian waits in PBBS-ready mode with mail flagged, and at a
// forwarding minute hands over to relay without a key. Every minute of the hour is made a
// forwarding minute, so the scheduler's next minute check (at the latest when the next minute
// begins on the real clock) is one; the wait allows for a second minute boundary on a slow
// machine.
TEST(RelayRealStationAtAForwardingMinute, SchedulerHandsOverToRelayWhichForwardsAndHandsBack) {
    if (schedulerBusyWithin(3)) GTEST_SKIP() << "the scheduler has other work in the next minutes";
    const std::int64_t startedAt = monotonicMillis();
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, scenarioFor({"Plain", ""}));
    prepareForward(station);
    setForwardingMinutes(station, everyMinute());
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 20)) << station.debugText();

    // No key at all from here on.
    ASSERT_TRUE(station.waitForDebug("console: hand-over to RELAY", 1, 130)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 120))
        << station.debugText() << station.transcript();
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 15)) << station.debugText();
    expectForwarded(station);
    // Nothing is left to forward: the next forwarding minutes find no mail and stay put.
    EXPECT_EQ(countOf(readHostFile(station.debugFile()), "console: hand-over to RELAY"), 1);

    EXPECT_LT(monotonicMillis() - startedAt, 290'000);
}

// The TCP line to the TNC closes in the middle of RELAY's exchange (tncsim stopped when the
// neighbour is offered the second message): RELAY ends the exchange at once and hands back after its
// housekeeping; once the TNC listens again, the next forward delivers the rest, nothing twice.
TEST(RelayRealStationLineClosed, TheNextRunDeliversNothingTwice) {
    // The TNC behind the line keeps its settings while the line is away (a serial server that
    // restarts): tncsim, started again, begins as the console's start left the TNC, echo off.
    RealStation station(
        MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR,
        "set echo off\nset linkdelay 0.2\nset radiobaud 9600\nbbs N0BBS\n  hello Welcome to N0BBS.\nend\n");
    station.writeFile("MERIDIAN/RELAY.BBS", "N0BBS  N0BBS WW USA NA\r\n");
    station.writeFile("MERIDIAN/MESSAGE.HLD", "NOBODY\r\n");
    station.writeFile("MERIDIAN/FWD.TIM", "*\r\n");
    station.writeFile("BBS/MFR/N0BBS.CON", "C N0BBS\r\n");
    station.writeFile("BBS/MFR/N0BBS.MFD", "1\r\n2\r\n3\r\n");
    station.writeFile("BBS/MFR/MAIL", "YES\r\n");
    const char* const to[] = {"N0AAA", "N0BOB", "N0CAT"};
    for (long n = 1; n <= 3; ++n) {
        storeMessage(station,
                     {n, 'P', 500, to[n - 1], "N0BBS", "N0ANN", "03-13-1993", std::string("Sked ") + to[n - 1]}, "",
                     "Body of message " + std::to_string(n) + ".\r\n");
    }
    station.writeFile("MERIDIAN/COUNT.MSG", " 3\r\n");
    ASSERT_TRUE(station.startTncsim());
    const int port = station.tncsimPort();
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 20)) << station.debugText();
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 1, 10)) << station.debugText();
    station.pumpScreen(1500);
    station.forceForward();
    ASSERT_TRUE(station.waitForDebug("console: hand-over to RELAY", 1, 20)) << station.debugText();

    // The neighbour has the first message and is offered the second: the line closes (not while
    // the first one's acknowledgement is on its way, which would rightly send that one again).
    ASSERT_TRUE(station.waitUntil([&] { return countOf(heardBy(station.transcript(), "N0BBS"), "SP N0") >= 2; }, 120))
        << station.transcript();
    station.stopTncsim();
    const std::int64_t closedAt = monotonicMillis();
    const std::string firstTranscript = station.transcript();

    // RELAY hands back at once; MERIDIAN's warm start waits for the TNC.
    ASSERT_TRUE(station.waitForDebug("console: serial error, trying again each second", 1, 40)) << station.debugText();
    EXPECT_LT(monotonicMillis() - closedAt, 30'000) << "RELAY went on over a line that was gone";
    const std::filesystem::path root = station.root();
    const std::string stats = readHostFile(root / "BBS/STATS" / (todayMmDd() + ".STS"));
    EXPECT_NE(stats.find("DISCONNECTED at "), std::string::npos) << stats;

    // The TNC is back: the next forward delivers what was left.
    ASSERT_TRUE(station.startTncsim(port));
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 30)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 15)) << station.debugText();
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 2, 10)) << station.debugText();
    station.pumpScreen(1500);
    station.forceForward();
    ASSERT_TRUE(station.waitForDebug("console: hand-over to RELAY", 2, 20)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 2, 120))
        << station.debugText() << station.transcript();

    const std::string all = firstTranscript + station.transcript();
    for (const char* addressee : to) {
        EXPECT_EQ(countOf(all, std::string("note stored message without BID \"Sked ") + addressee + "\""), 1)
            << addressee << "\n"
            << all;
    }
    EXPECT_FALSE(std::filesystem::exists(root / "BBS/MFR/N0BBS.MFD"));
    for (long n = 1; n <= 3; ++n)
        EXPECT_FALSE(std::filesystem::exists(root / "MSG" / (std::to_string(n) + ".MSG"))) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Neighbours, RelayRealStation,
    ::testing::Values(NeighbourCase{"Plain", ""},
                      NeighbourCase{"FbbStyle",
                                    "  sid [FBB-7.0.11-AB1FHMRX$]\n  lineend crlf\n  accept \"OK \"\n"
                                    "  refuse \"N - BID\"\n  whendone disconnect\n"}),
    [](const ::testing::TestParamInfo<NeighbourCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace meridian::e2e
