// The real executables: meridian waits in PBBS-ready mode; a tncsim neighbour BBS calls in,
// is handed to pbbs, waits for the station's identifier (the greeting's first line), forwards two bulletins that are stored and routed, then says "F>"; pbbs
// hands the link to relay, whose linked run sends the station's personal mail for the
// neighbour over the same link and hands back; meridian is in PBBS-ready mode again, and the
// console has its own route.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/real_station.h"
#include "store/store.h"

namespace meridian::e2e {
namespace {

const char* const kCallingNeighbour =
    "set linkdelay 0.2\n"
    "set radiobaud 9600\n"
    "bbs N0BBS\n"
    "  callin 20\n"
    "  timeout 1m\n"
    "  message SB ALL @ WW < N0BBS $3001_N0BBS\n"
    "  title Net tonight\n"
    "  text The traffic net meets at nine.\n"
    "  message SB ALL @ USA < N0BBS $3002_N0BBS\n"
    "  title Swap meet\n"
    "  text Saturday morning at the school.\n"
    "end\n";

TEST(PbbsForwardRealStation, ANeighbourForwardsInThenRelaysLinkedRunSendsItsMail) {
    const std::int64_t startedAt = monotonicMillis();
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, kCallingNeighbour);
    // The sample station's personal message for N0BBS, listed and flagged.
    const std::filesystem::path example = std::filesystem::path(MERIDIAN_SOURCE_DIR) / "examples" / "station";
    for (const char* file :
         {"MSG/1.MSG", "MSG/MESSAGE.DAT", "MSG/MESSAGE.FWD", "MSG/MESSAGE.CNT", "BBS/MFR/N0BBS.MFD", "BBS/MFR/MAIL"}) {
        station.writeFile(file, readHostFile(example / file));
    }
    station.writeFile("MERIDIAN/COUNT.MSG", " 1\r\n");
    // Bulletins go to N0FAR as well; nothing is forwarded at the scheduler's minutes; a new
    // station has no own route yet.
    station.writeFile("MERIDIAN/RELAY.BBS", "N0FAR  N0FAR WW USA\r\nN0BBS  N0BBS WW USA NA\r\n");
    station.writeFile("MERIDIAN/MAIL.HLD", "Y\r\n");
    std::filesystem::remove(station.root() / "MERIDIAN/MY-ADD.HAD");
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 20)) << station.debugText();

    ASSERT_TRUE(station.waitForDebug("console: hand-over to PBBS", 1, 40))
        << station.debugText() << station.transcript();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 90))
        << station.debugText() << station.transcript();
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 15)) << station.debugText();

    const std::string transcript = station.transcript();
    // The neighbour's side: as a BBS of the field, it waited for the station's identifier
    // before it gave its own; its two bulletins taken, then the station's mail after its "F>".
    EXPECT_NE(transcript.find("N0BBS note station identifies as [PU-4.37-HNB$]"), std::string::npos) << transcript;
    EXPECT_EQ(countOf(transcript, "N0BBS note a prompt with no identifier"), 0) << transcript;
    EXPECT_NE(transcript.find("N0BBS note forwarded message SB ALL @ WW < N0BBS $3001_N0BBS"), std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("N0BBS note forwarded message SB ALL @ USA < N0BBS $3002_N0BBS"), std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("N0BBS note forwarded all it had, sending F>"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("N0BBS heard SP N0BOB @ N0BBS < N0CALL "), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("N0BBS note stored message without BID \"Sked on 40 m tonight?\""), std::string::npos)
        << transcript;
    EXPECT_EQ(countOf(transcript, "N0BBS note gave up waiting"), 0) << transcript;

    // The station's side: both bulletins stored, BIDs known, routed to N0FAR; the personal mail
    // delivered (its list gone, the message killed); the console's own route written.
    const std::filesystem::path root = station.root();
    const std::string directory = readHostFile(root / "MSG/MESSAGE.DAT");
    EXPECT_NE(directory.find("Net tonight"), std::string::npos) << directory;
    EXPECT_NE(directory.find("Swap meet"), std::string::npos) << directory;
    const std::string bids = readHostFile(root / "BBS/RELAY/BID.NUM");
    EXPECT_NE(bids.find("$3001_N0BBS"), std::string::npos) << bids;
    EXPECT_NE(bids.find("$3002_N0BBS"), std::string::npos) << bids;
    EXPECT_EQ(splitLines(readHostFile(root / "BBS/MFR/N0FAR.MFD")).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(root / "BBS/MFR/N0BBS.MFD"));
    EXPECT_FALSE(std::filesystem::exists(root / "MSG/1.MSG"));
    EXPECT_EQ(readHostFile(root / "MERIDIAN/MY-ADD.HAD"), "#NCA.CA.USA.NA\r\n");

    EXPECT_LT(monotonicMillis() - startedAt, 120'000);
}

}  // namespace
}  // namespace meridian::e2e
