// The binary download against the simulated radio: exactly the announced bytes written, the TNC
// switched to transparent mode and back with its commands, and every way a download goes wrong
// (a short sender, a link that goes down, sizes that are garbage or too big) ending with a
// clear text, never as complete.
#include <gtest/gtest.h>

#include "transfer/transfer_station.h"

namespace meridian::testing {
namespace {

// A peer that sends after it hears SEND; `sendStep` is its binary step.
std::string senderScenario(const std::string& sendStep) {
    return "station N0BIN\n  timeout 30m\n  wait SEND\n  pause 15\n  " + sendStep +
        "\n  wait ABORTED\n  send Thanks\nend\n";
}

// Connected at ~20 s, SEND typed at 25 s, PgDn at 28 s: the sender starts at ~42 s.
void startDownload(TransferStation& station) {
    station.connectTo("N0BIN");
    station.typeAt(25, "SEND\r");
    station.keyAt(28, keys::extended(keys::kPgDn));
}

TEST(BinaryDownload, WritesExactlyTheAnnouncedBytesAndSwitchesTheTncBothWays) {
    TransferStation station(senderScenario("sendbinary 2000"), "\\MERIDIAN\\FILE.ZIP");
    startDownload(station);
    station.runFor(150);
    EXPECT_EQ(station.read("MERIDIAN/FILE.ZIP"), peerPattern(2000));
    const std::string sent = station.fromProgram();
    const std::vector<std::string> inOrder = {"\x03\r",
                                              "CR OFF\r",
                                              "T\r",
                                              "N0CALL ABORTED the download!\r",
                                              "\x03\x03\x03",
                                              "\x03"
                                              "CR ON\r",
                                              "CONVERS\r",
                                              "V\r"};
    std::size_t from = sent.find("SEND\r");
    for (const std::string& part : inOrder) {
        const std::size_t found = sent.find(part, from);
        ASSERT_NE(found, std::string::npos)
            << tncsim::Transcript::visible(part) << " after " << tncsim::Transcript::visible(sent.substr(from, 200));
        from = found + part.size();
    }
    EXPECT_TRUE(station.machine.screen().shows("Download complete: 2,000 of 2,000 bytes"))
        << station.machine.screen().text();
    EXPECT_TRUE(station.machine.screen().shows("Now back in the CONVERS mode!"));
    EXPECT_EQ(station.tnc.tnc().mode(), tncsim::TncMode::Converse);
}

struct FailedDownloadCase {
    const char* name;
    const char* sendStep;
    const char* shown;            // the end text
    std::size_t bytesWritten;     // npos: no file at all
    std::size_t reportSplit = 0;  // the disconnect report reaches the console in two reads, cut here
};

class FailedDownload : public ::testing::TestWithParam<FailedDownloadCase> {};

TEST_P(FailedDownload, EndsWithAClearTextAndNeverAsComplete) {
    const FailedDownloadCase& c = GetParam();
    TransferStation station(senderScenario(c.sendStep), "\\MERIDIAN\\FILE.ZIP");
    if (c.reportSplit > 0) station.tnc.splitNext("*** DISCONNECTED", c.reportSplit, 300'000);
    startDownload(station);
    const LoopEnd end = station.runFor(240);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog);
    const std::string screen = station.machine.screen().text();
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Download complete"), std::string::npos) << screen;
    if (c.bytesWritten == std::string::npos) {
        EXPECT_FALSE(station.exists("MERIDIAN/FILE.ZIP"));
    } else {
        EXPECT_EQ(station.read("MERIDIAN/FILE.ZIP"), peerPattern(c.bytesWritten));
    }
    // A link that went down is shown: the console no longer says it is connected.
    if (std::string_view(c.shown).find("the link went down") != std::string_view::npos) {
        EXPECT_EQ(station.block.linkUp, 0);
        EXPECT_FALSE(station.machine.screen().shows("Connected to")) << screen;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Senders, FailedDownload,
    ::testing::Values(
        FailedDownloadCase{"fewerBytesThanAnnounced", "sendbinary 1500 announce 2000",
                           "Download INCOMPLETE (no byte from the sender for a minute): 1,500 of 2,000 bytes", 1500},
        FailedDownloadCase{"linkDownInTheMiddle", "sendbinary 2000 cutafter 800",
                           "Download INCOMPLETE (the link went down): 800 of 2,000 bytes", 800},
        // The TNC's report fills the announced count: it is no part of the file.
        FailedDownloadCase{"linkDownTenBytesBeforeTheEnd", "sendbinary 2000 cutafter 1990",
                           "Download INCOMPLETE (the link went down): 1,990 of 2,000 bytes", 1990},
        FailedDownloadCase{"linkDownOneByteBeforeTheEnd", "sendbinary 2000 cutafter 1999",
                           "Download INCOMPLETE (the link went down): 1,999 of 2,000 bytes", 1999},
        // The first read ends with "\r*** DISCO", the 2000th byte; the rest comes in the next.
        FailedDownloadCase{"reportSplitOverTwoReadsAtTheEnd", "sendbinary 2000 cutafter 1990",
                           "Download INCOMPLETE (the link went down): 1,990 of 2,000 bytes", 1990, 9},
        FailedDownloadCase{"reportSplitOverTwoReadsInTheMiddle", "sendbinary 2000 cutafter 800",
                           "Download INCOMPLETE (the link went down): 800 of 2,000 bytes", 800, 5},
        // The sender's abort line inside the stream ends the file where it begins.
        FailedDownloadCase{"senderAbortsTenBytesBeforeTheEnd", "sendbinary 1990 announce 2000\n  send Upload ABORTED!",
                           "Download INCOMPLETE (the sender aborted the upload): 1,990 of 2,000 bytes", 1990},
        FailedDownloadCase{"senderAbortsInTheMiddle", "sendbinary 800 announce 2000\n  send Upload ABORTED!",
                           "Download INCOMPLETE (the sender aborted the upload): 800 of 2,000 bytes", 800},
        FailedDownloadCase{"garbageSizeLine", "send GARBAGE", "No file size specified!", std::string::npos},
        FailedDownloadCase{"negativeSize", "send -5", "No file size specified!", std::string::npos},
        FailedDownloadCase{"zeroSize", "send 0", "No file size specified!", std::string::npos},
        FailedDownloadCase{"twentyDigits", "send 12345678901234567890", "File too big for the drive",
                           std::string::npos},
        FailedDownloadCase{"beyondTheFreeSpace", "send 900000000000000", "File too big for the drive",
                           std::string::npos},
        FailedDownloadCase{"noSizeLineAtAll", "pause 1", "No size line from the sender in 60 seconds",
                           std::string::npos}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A file that takes longer on the air than the download waits for a silent sender: its bytes
// come frame by frame, so the download never falls silent and gets every byte.
TEST(BinaryDownload, AHundredKilobytesAtNineThousandSixHundredBaudArriveByteExact) {
    TransferStation station("set radiobaud 9600\n" + senderScenario("sendbinary 102400"), "\\MERIDIAN\\FILE.ZIP");
    startDownload(station);
    station.runFor(400);
    const std::string file = station.read("MERIDIAN/FILE.ZIP");
    ASSERT_EQ(file.size(), 102400u);
    EXPECT_TRUE(file == peerPattern(102400)) << "the file differs from what the peer sent";
    EXPECT_TRUE(station.machine.screen().shows("Download complete: 102,400 of 102,400 bytes"))
        << station.machine.screen().text();
    EXPECT_EQ(station.tnc.tnc().mode(), tncsim::TncMode::Converse);
}

TEST(BinaryDownload, BytesPastTheAnnouncedSizeAreNotWritten) {
    TransferStation station(senderScenario("sendbinary 2000 announce 1500"), "\\MERIDIAN\\FILE.ZIP");
    startDownload(station);
    station.runFor(150);
    EXPECT_EQ(station.read("MERIDIAN/FILE.ZIP"), peerPattern(1500));
    EXPECT_TRUE(station.machine.screen().shows("Download complete: 1,500 of 1,500 bytes"));
}

// After a link that went down the console hears the disconnect: no longer connected, the
// capture closed, the divider back.
TEST(BinaryDownload, ALostLinkLeavesTheConsoleDisconnected) {
    TransferStation station(senderScenario("sendbinary 2000 cutafter 800"), "\\MERIDIAN\\FILE.ZIP");
    startDownload(station);
    station.runFor(150);
    EXPECT_EQ(station.block.linkUp, 0);
    EXPECT_TRUE(station.machine.screen().shows("TERMINAL MODE ====== ALT H for HELP"));
}

// The lower-case name is a binary name too: the download happens, no text lines are captured.
TEST(BinaryDownload, ALowerCaseBinaryNameIsABinaryDownload) {
    TransferStation station(senderScenario("sendbinary 300"), "\\MERIDIAN\\file.zip");
    startDownload(station);
    station.runFor(150);
    EXPECT_EQ(station.read("MERIDIAN/FILE.ZIP"), peerPattern(300));
}

// Not connected: refused with the texts, "C" to the TNC, nothing opened.
TEST(BinaryDownload, RefusedWhenNotConnected) {
    TransferStation station("", "\\MERIDIAN\\FILE.ZIP");
    station.keyAt(10, LoopStation::f(3));
    station.keyAt(20, keys::extended(keys::kPgDn));
    station.runFor(40);
    EXPECT_TRUE(station.machine.screen().shows("You must be connected for BINARY downloads!"));
    EXPECT_NE(station.fromProgram().find("C\r"), std::string::npos);
    EXPECT_FALSE(station.exists("MERIDIAN/FILE.ZIP"));
    EXPECT_FALSE(station.machine.screen().shows("Open: "));
}

// A key while the bytes come ends the download as incomplete, and the sender still hears the
// closing line.
TEST(BinaryDownload, AKeyEndsItAsIncomplete) {
    TransferStation station("set radiobaud 300\n" + senderScenario("sendbinary 4000"), "\\MERIDIAN\\FILE.ZIP");
    ScreenWatch ended(station.machine, "Download INCOMPLETE (ended by a key)");
    station.machine.attach("WATCH", ended);
    startDownload(station);
    station.keyAt(60, "\r");
    station.runFor(200);
    EXPECT_TRUE(ended.seenAt.has_value());
    const std::string file = station.read("MERIDIAN/FILE.ZIP");
    EXPECT_LT(file.size(), 4000u);
    EXPECT_EQ(file, peerPattern(file.size()));
    EXPECT_NE(station.tnc.transcript().heardBy("N0BIN").find("N0CALL ABORTED the download!"), std::string::npos);
}

}  // namespace
}  // namespace meridian::testing
