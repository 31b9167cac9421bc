// The file transfer with the real executables against tncsim, in two station runs: a binary
// download byte-exact with the TNC commands that switch to transparent mode and back and a
// binary upload received whole by the peer with "WAITING" where the TNC said XOFF; refused
// capture names, a text capture byte-exact and a peer that goes off the air in a download.
#include <gtest/gtest.h>

#include "e2e/transfer_session.h"

namespace meridian::e2e {
namespace {

// At 2400 baud on the radio (the serial line runs at 9600) the TNC's buffer fills under a
// 5000-byte upload, so it says XOFF.
const std::string kScenario = R"(set linkdelay 0.2
set radiobaud 2400
station N0BIN
  timeout 30m
  wait SEND
  pause 8
  sendbinary 2000
  wait ABORTED
  send Thanks, now send me one.
  receivebinary
end
station N0TXT
  timeout 30m
  wait HELLO
  send First line of the capture
  send Second line, with more words
  send Third and last
  pause 6
  disconnect
end
station N0CUT
  timeout 30m
  wait SEND
  pause 8
  sendbinary 2000 cutafter 800
end
)";

TEST(RealStationTransfer, ADownloadAndAnUploadWithN0bin) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, kScenario);
    ASSERT_TRUE(startInTerminalMode(station)) << station.debugText();

    // The download.
    setTransferName(station, "\\MERIDIAN\\GOT.ZIP");
    ASSERT_TRUE(connectTo(station, "N0BIN")) << station.transcript();
    station.type("SEND\r");
    station.pumpScreen(500);
    station.type(kPgDn);
    ASSERT_TRUE(station.waitForDebug("transfer: download ended", 1, 60)) << station.debugText();
    EXPECT_TRUE(station.waitForDebug("transfer: download ended with 2000 of 2000 bytes", 1, 0)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("transfer: TNC back in converse mode", 1, 40)) << station.debugText();
    EXPECT_TRUE(readHostFile(station.root() / "MERIDIAN" / "GOT.ZIP") == peerPattern(2000));
    station.pumpScreen(2000);  // tncsim writes its transcript as it goes
    const std::string afterSend = station.transcript().substr(station.transcript().find("from-program SEND\\r"));
    std::size_t from = 0;
    // What the console sent, in order (the transcript may join a few of them in one entry).
    for (const char* command : {"\\x03\\r", "CR OFF\\r", "T\\r", "N0CALL ABORTED the download!\\r", "\\x03\\x03\\x03",
                                "\\x03CR ON\\r", "CONVERS\\r", "V\\r"}) {
        const std::size_t at = afterSend.find(command, from);
        ASSERT_NE(at, std::string::npos) << command << " after " << afterSend.substr(from, 400);
        from = at;
    }
    station.type(kPgDn);  // the bar away
    station.pumpScreen(1000);

    // The upload of 5000 bytes back to N0BIN, who now waits for one.
    std::string upload;
    for (std::size_t i = 0; i < 5000; ++i) upload += static_cast<char>((i * 13 + 5) % 256);
    station.writeFile("MERIDIAN/UP.ZIP", upload);
    const std::size_t shownBefore = station.screenBytes().size();
    startUpload(station, "UP.ZIP");
    ASSERT_TRUE(station.waitForDebug("transfer: binary upload of", 1, 120)) << station.debugText();
    EXPECT_TRUE(station.waitForDebug("transfer: binary upload of 5000 of 5000 bytes", 1, 0)) << station.debugText();
    const std::string transcript = station.transcript();
    EXPECT_NE(transcript.find("N0BIN note binary receive: got 5000 bytes"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("N0BIN sent N0BIN received 5000 bytes."), std::string::npos);
    EXPECT_EQ(transcript.find("dropped"), std::string::npos);
    EXPECT_NE(station.screenBytes().find("WAITING", shownBefore), std::string::npos);
}

TEST(RealStationTransfer, RefusedNamesATextCaptureAndAPeerThatGoesOffTheAirInADownload) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, kScenario);
    ASSERT_TRUE(startInTerminalMode(station)) << station.debugText();

    // The station's own files and names no drive holds are refused; nothing is written.
    struct Refused {
        const char* name;
        const char* reason;
    };
    for (const Refused& refused :
         {Refused{"\\MSG\\MESSAGE.DAT", "The station's own files are in \\MSG"},
          Refused{"\\MERIDIAN\\PBBS.CNF", "Refused: "}, Refused{"..\\..\\OUT.ZIP", "No \"..\" in a file name"},
          Refused{"COM1", "That is a device"}}) {
        const std::size_t shownBefore = station.screenBytes().size();
        setTransferName(station, refused.name);
        EXPECT_NE(station.screenBytes().find(refused.reason, shownBefore), std::string::npos) << refused.name;
    }
    EXPECT_EQ(readHostFile(station.root() / "MSG" / "MESSAGE.DAT"), "");  // the test station's empty base
    EXPECT_FALSE(std::filesystem::exists(station.root().parent_path() / "OUT.ZIP"));

    // The capture: every received line as a line feed and its text.
    setTransferName(station, "\\MERIDIAN\\CAPT.TXT");
    ASSERT_TRUE(connectTo(station, "N0TXT")) << station.transcript();
    station.pumpScreen(1000);
    station.type(kPgDn);
    ASSERT_TRUE(station.waitForDebug("transfer: capture to", 1, 10)) << station.debugText();
    station.pumpScreen(500);
    station.type("HELLO\r");
    const std::filesystem::path capture = station.root() / "MERIDIAN" / "CAPT.TXT";
    ASSERT_TRUE(
        station.waitUntil([&] { return readHostFile(capture).find("Third and last") != std::string::npos; }, 20))
        << station.transcript();
    station.pumpScreen(1500);
    station.type(kPgDn);
    ASSERT_TRUE(station.waitForDebug("transfer: capture closed", 1, 10)) << station.debugText();
    EXPECT_EQ(readHostFile(capture), "\nFirst line of the capture\nSecond line, with more words\nThird and last");
    ASSERT_TRUE(transcriptHolds(station, "disconnected from N0TXT", 20)) << station.transcript();
    station.pumpScreen(2000);

    // The download from a peer that goes off the air after 800 bytes.
    setTransferName(station, "\\MERIDIAN\\CUT.ZIP");
    ASSERT_TRUE(connectTo(station, "N0CUT")) << station.transcript();
    station.type("SEND\r");
    station.pumpScreen(500);
    station.type(kPgDn);
    ASSERT_TRUE(station.waitForDebug("transfer: download ended", 1, 60)) << station.debugText();
    EXPECT_TRUE(station.waitForDebug("transfer: download ended with 800 of 2000 bytes", 1, 0)) << station.debugText();
    EXPECT_TRUE(readHostFile(station.root() / "MERIDIAN" / "CUT.ZIP") == peerPattern(800));
}

}  // namespace
}  // namespace meridian::e2e
