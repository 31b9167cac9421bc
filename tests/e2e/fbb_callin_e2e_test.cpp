// The real executables against a real F6FBB (Debian's `fbb`, skipped when it is not installed):
// a scratch FBB instance in the test's directory forwards two bulletins to the station over its
// telnet call-out, which tncsim's caller port turns into a station calling the TNC. FBB waits
// for the station's identifier, gives its own, offers its bulletins with their BIDs, says "F>";
// relay's linked run sends the station's personal mail for FBB over the same link.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/real_station.h"
#include "e2e/scratch_fbb.h"
#include "store/store.h"

namespace meridian::e2e {
namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(FbbCallsIn, ItForwardsItsBulletinsWithTheirBidsAndTakesTheStationsMail) {
    if (!fbbInstalled()) {
        GTEST_SKIP() << "F6FBB (the Debian package fbb) is not installed";
    }
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set radiobaud 9600\n");
    // The sample station's personal message, addressed here to a user at FBB and listed for it.
    const std::filesystem::path example = std::filesystem::path(MERIDIAN_SOURCE_DIR) / "examples" / "station";
    for (const char* file : {"MSG/1.MSG", "MSG/MESSAGE.DAT", "MSG/MESSAGE.FWD", "MSG/MESSAGE.CNT", "BBS/MFR/MAIL"}) {
        station.writeFile(file, replaced(readHostFile(example / file), "N0BBS", "Q2XYZ"));
    }
    station.writeFile("BBS/MFR/Q2XYZ.MFD", readHostFile(example / "BBS/MFR/N0BBS.MFD"));
    station.writeFile("MERIDIAN/COUNT.MSG", " 1\r\n");
    station.writeFile("MERIDIAN/RELAY.BBS", "N0FAR  N0FAR WW USA\r\nQ2XYZ  Q2XYZ\r\n");
    station.writeFile("MERIDIAN/MAIL.HLD", "Y\r\n");
    station.addTncsimArguments({"--caller", "Q2XYZ@127.0.0.1:" + std::to_string(kCallerPort)});
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 30)) << station.debugText();

    ScratchFbb fbb(station.dir() / "fbb",
                   "SB ALL @ WW < Q2XYZ $4001_Q2XYZ\r\nNet tonight\r\nThe traffic net meets at nine.\r\n/EX\r\n"
                   "SB ALL @ USA < Q2XYZ $4002_Q2XYZ\r\nSwap meet\r\nSaturday morning at the school.\r\n/EX\r\n");
    ASSERT_TRUE(fbb.start());
    // FBB forwards at the start of a minute.
    ASSERT_TRUE(station.waitForDebug("console: hand-over to PBBS", 1, 150))
        << station.debugText() << station.transcript();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 120))
        << station.debugText() << station.transcript();

    const std::string transcript = station.transcript();
    // FBB took the station for a BBS: its identifier after the station's, its S lines with BIDs.
    const std::size_t ours = transcript.find("Q2XYZ heard [PU-4.37-HNB$]");
    const std::size_t theirs = transcript.find("Q2XYZ sent [FBB-");
    ASSERT_NE(ours, std::string::npos) << transcript;
    ASSERT_NE(theirs, std::string::npos) << transcript;
    EXPECT_LT(ours, theirs) << transcript;
    EXPECT_NE(transcript.find("Q2XYZ sent SB ALL @ WW < Q2XYZ $4001_Q2XYZ"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("Q2XYZ sent F>"), std::string::npos) << transcript;

    // Stored as FBB's bulletins: their author, their subjects, their BIDs.
    const std::filesystem::path root = station.root();
    int bulletins = 0;
    for (const std::string& line : splitLines(readHostFile(root / "MSG/MESSAGE.DAT"))) {
        if (line.find("0: Net tonight") == std::string::npos && line.find("0: Swap meet") == std::string::npos)
            continue;
        ++bulletins;
        EXPECT_NE(line.find(" B "), std::string::npos) << line;
        EXPECT_NE(line.find(" Q2XYZ "), std::string::npos) << line;
    }
    EXPECT_EQ(bulletins, 2) << readHostFile(root / "MSG/MESSAGE.DAT");
    const std::string bids = readHostFile(root / "BBS/RELAY/BID.NUM");
    EXPECT_NE(bids.find("$4001_Q2XYZ"), std::string::npos) << bids;
    EXPECT_NE(bids.find("$4002_Q2XYZ"), std::string::npos) << bids;

    // The station's mail for FBB went out in the reverse turn and FBB holds it.
    EXPECT_NE(transcript.find("Q2XYZ heard SP N0BOB @ Q2XYZ"), std::string::npos) << transcript;
    EXPECT_FALSE(std::filesystem::exists(root / "BBS/MFR/Q2XYZ.MFD"));
    EXPECT_NE(fbb.messages().find("Bob, same time on 40 m tonight? I will call on 7.074."), std::string::npos)
        << fbb.messages();
}

}  // namespace
}  // namespace meridian::e2e
