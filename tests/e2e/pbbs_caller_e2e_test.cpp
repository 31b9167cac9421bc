// The real executables: a tncsim caller connects to meridian in PBBS-ready mode, is handed to
// pbbs, lists the messages, reads a bulletin, sends a personal message for a neighbour's user
// and leaves; at the next forwarding minute the scheduler hands over to relay, which delivers
// the caller's message to the tncsim neighbour.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/station_files.h"

namespace meridian::e2e {
namespace {

// The neighbour takes what the station forwards; the caller's session is a script of waits on
// what the PBBS says, each bounded by the script's timeout.
const char* const kScenario =
    "set linkdelay 0.2\n"
    "set radiobaud 9600\n"
    "bbs N0BBS\n"
    "  hello Welcome to the N0BBS mailbox in Rivertown.\n"
    "end\n"
    "station N0CAL\n"
    "  callin 15\n"
    "  timeout 1m\n"
    "  wait N0CALL>\n"
    "  send L\n"
    "  wait N0CALL>\n"
    "  send R 1\n"
    "  wait N0CALL>\n"
    "  send SP N0BOB @ N0BBS\n"
    "  wait Enter subject\n"
    "  send Sked on Sunday\n"
    "  wait Enter message\n"
    "  send Hello Bob, same time on 40 m on Sunday?\n"
    "  send 73 de Ann\n"
    "  send /EX\n"
    "  wait N0CALL>\n"
    "  send B\n"
    "  wait 73\n"
    "end\n";

TEST(PbbsRealStation, ACallerReadsAndSendsAndRelayDeliversAtTheNextForwardingMinute) {
    if (schedulerBusyWithin(4)) GTEST_SKIP() << "the scheduler has other work in the next minutes";
    const std::int64_t startedAt = monotonicMillis();
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, kScenario);
    station.writeFile("MERIDIAN/RELAY.BBS", "N0BBS  N0BBS WW USA NA\r\n");
    station.writeFile("MERIDIAN/MESSAGE.HLD", "NOBODY\r\n");
    station.writeFile("MERIDIAN/FWD.TIM", "*\r\n");
    station.writeFile("BBS/MFR/N0BBS.CON", "C N0BBS\r\n");
    station.writeFile("BBS/RELAY/ADDRS.BBS", "N0BBS.#NCA.CA.USA.NA\r\n");
    storeMessage(station, {1, 'B', 40, "ALL", "WW", "N0ANN", "03-13-1993", "Hamfest on Sunday"}, "$1001_N0ANN",
                 "The hamfest opens at 8.\r\n73 de N0ANN\r\n \r\n");
    setForwardingMinutes(station, everyMinute());
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());

    // The call: handed to pbbs, back to a warm start.
    ASSERT_TRUE(station.waitForDebug("console: hand-over to PBBS", 1, 60)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 120))
        << station.debugText() << station.transcript();
    const std::string caller = heardBy(station.transcript(), "N0CAL");
    EXPECT_NE(caller.find("Hamfest on Sunday"), std::string::npos) << caller;        // listed
    EXPECT_NE(caller.find("The hamfest opens at 8."), std::string::npos) << caller;  // read
    EXPECT_NE(caller.find("Enter message"), std::string::npos) << caller;
    EXPECT_NE(caller.find("73"), std::string::npos) << caller;
    const std::string directory = readHostFile(station.root() / "MSG/MESSAGE.DAT");
    EXPECT_NE(directory.find("Sked on Sunday"), std::string::npos) << directory;
    EXPECT_NE(readHostFile(station.root() / "MERIDIAN/WHO.CON").find("N0CAL"), std::string::npos);

    // No key from here on: the next forwarding minute hands over to relay, which delivers it.
    ASSERT_TRUE(station.waitForDebug("console: hand-over to RELAY", 1, 130)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 2, 120))
        << station.debugText() << station.transcript();
    const std::string transcript = station.transcript();
    const std::string neighbour = heardBy(transcript, "N0BBS");
    EXPECT_NE(neighbour.find("SP N0BOB @ N0BBS"), std::string::npos) << transcript;
    EXPECT_NE(neighbour.find("< N0CAL"), std::string::npos) << transcript;
    EXPECT_NE(neighbour.find("Hello Bob, same time on 40 m on Sunday?"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("note stored message"), std::string::npos) << transcript;
    EXPECT_FALSE(std::filesystem::exists(station.root() / "BBS/MFR/N0BBS.MFD"));

    EXPECT_LT(monotonicMillis() - startedAt, 290'000);
}

}  // namespace
}  // namespace meridian::e2e
