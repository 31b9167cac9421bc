// The upload against the simulated radio: a text file sent up to its first Ctrl-Z and closed with
// a Ctrl-Z line (two after a key), a binary file received whole by the peer with the TNC's XOFF
// shown as "WAITING", and a file that shrinks under the upload reported as ended early.
#include <gtest/gtest.h>

#include "tncsim/stations.h"
#include "transfer/transfer_station.h"

namespace meridian::testing {
namespace {

// Connected at ~20 s; PgUp at 25 s, the path question answered empty, then the name.
void startUpload(TransferStation& station, const std::string& name, const std::string& call) {
    station.connectTo(call);
    station.keyAt(25, keys::extended(keys::kPgUp));
    station.machine.pressKeyWhenShown("Enter path only", "\r");
    station.typeAt(32, name + "\r");
}

TEST(TextUpload, SendsUpToTheFirstCtrlZAndClosesWithACtrlZLine) {
    TransferStation station("station N0TXT\nend\n", "\\MERIDIAN\\JUNK.TXT");
    station.writeBytes("MERIDIAN/UP.TXT",
                       std::string("A\r\nB\r\n\x1A"
                                   "not sent"));
    startUpload(station, "UP.TXT", "N0TXT");
    station.runFor(90);
    EXPECT_EQ(station.tnc.transcript().heardBy("N0TXT"), "A\r\nB\r\n\x1A\r");
    EXPECT_TRUE(station.machine.screen().shows("Upload complete: 6 of 6 bytes sent."));
}

TEST(TextUpload, AKeyEndsItWithTwoCtrlZLines) {
    TransferStation station("set radiobaud 300\nstation N0TXT\nend\n", "\\MERIDIAN\\JUNK.TXT");
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of a long bulletin text.\r\n";
    station.writeBytes("MERIDIAN/LONG.TXT", text);
    ScreenWatch incomplete(station.machine, "Upload INCOMPLETE");
    station.machine.attach("WATCH", incomplete);
    startUpload(station, "LONG.TXT", "N0TXT");
    // A second into the upload, before the TNC's buffer is full and it says XOFF.
    station.keyAt(34, "x");
    station.runFor(200);
    const std::string heard = station.tnc.transcript().heardBy("N0TXT");
    EXPECT_NE(heard.find("\x1A\r\x1A\r"), std::string::npos);
    EXPECT_LT(heard.size(), text.size());
    EXPECT_EQ(heard.substr(0, heard.find('\x1A')), text.substr(0, heard.find('\x1A')));
    EXPECT_TRUE(incomplete.seenAt.has_value());
}

// 10 KB at 1200 baud: the upload keeps the radio busy (no idle step for each byte it sends),
// holds at the TNC's XOFF and goes on at its XON, and the peer hears every byte.
TEST(TextUpload, TenKilobytesAtTwelveHundredBaudKeepTheRadioBusyAndLoseNothing) {
    TransferStation station("set radiobaud 1200\nstation N0TXT\nend\n", "\\MERIDIAN\\JUNK.TXT");
    std::string text;
    for (int i = 0; text.size() < 10240; ++i)
        text += "Line " + std::to_string(i) + " of a long bulletin text, with words.\r\n";
    text.resize(10240);
    station.writeBytes("MERIDIAN/LONG.TXT", text);
    startUpload(station, "LONG.TXT", "N0TXT");
    station.runFor(400);
    const std::string heard = station.tnc.transcript().heardBy("N0TXT");
    EXPECT_TRUE(heard == text + "\x1A\r") << heard.size() << " bytes heard";
    EXPECT_EQ(station.notes().find("dropped"), std::string::npos) << station.notes();
    sim::Micros firstSent = -1, lastHeard = -1;
    int xoffs = 0;
    for (const auto& entry : station.tnc.transcript().entries()) {
        if (entry.kind == tncsim::TranscriptKind::FromProgram && firstSent < 0 &&
            entry.bytes.find("Line 0") != std::string::npos)
            firstSent = entry.at;
        if (entry.kind == tncsim::TranscriptKind::StationHeard) lastHeard = entry.at;
        if (entry.kind == tncsim::TranscriptKind::ToProgram && entry.bytes == "\x13") ++xoffs;
    }
    EXPECT_GT(xoffs, 0);
    const double radioSeconds = static_cast<double>(heard.size()) * 10 / 1200;
    const double tookSeconds = static_cast<double>(lastHeard - firstSent) / 1e6;
    EXPECT_LT(tookSeconds, radioSeconds * 1.1) << tookSeconds << " s for " << radioSeconds << " s on the air";
}

// Not connected, the file is only shown.
TEST(TextUpload, NotConnectedShowsTheFileAndSendsNothing) {
    TransferStation station("", "\\MERIDIAN\\JUNK.TXT");
    station.writeBytes("MERIDIAN/UP.TXT", "Shown only\r\n");
    station.keyAt(10, LoopStation::f(3));
    station.keyAt(20, keys::extended(keys::kPgUp));
    station.machine.pressKeyWhenShown("Enter path only", "\r");
    station.typeAt(27, "UP.TXT\r");
    ScreenWatch shown(station.machine, "Shown only");
    station.machine.attach("WATCH", shown);
    station.runFor(50);
    EXPECT_TRUE(shown.seenAt.has_value());
    EXPECT_EQ(station.fromProgram().find("Shown only"), std::string::npos);
}

TEST(BinaryUpload, ThePeerGetsEveryByteAndXoffShowsWaiting) {
    TransferStation station("set radiobaud 300\nstation N0BIN\n  timeout 30m\n  receivebinary\nend\n",
                            "\\MERIDIAN\\JUNK.TXT");
    const std::string file = peerPattern(5000);
    station.writeBytes("MERIDIAN/PROG.ZIP", file);
    ScreenWatch waiting(station.machine, "WAITING");
    station.machine.attach("WATCH", waiting);
    startUpload(station, "prog.zip", "N0BIN");
    station.runFor(400);
    EXPECT_NE(station.notes().find("binary receive: got 5000 bytes (fnv1a " + tncsim::fnv1aHex(file) + ")"),
              std::string::npos)
        << station.notes();
    EXPECT_TRUE(waiting.seenAt.has_value());
    EXPECT_EQ(station.notes().find("dropped"), std::string::npos) << station.notes();
    EXPECT_NE(station.fromProgram().find(" 5000 \r"), std::string::npos);
    EXPECT_EQ(station.tnc.tnc().mode(), tncsim::TncMode::Converse);
    EXPECT_TRUE(station.machine.screen().shows("Upload complete: 5,000 of 5,000 bytes sent."))
        << station.machine.screen().text();
}

// The file shrinks while it is sent: the upload stops, says how far it got, and the receiver
// hears "Upload ABORTED!", never a short file as a whole one.
TEST(BinaryUpload, AFileThatShrinksEndsItAsIncomplete) {
    TransferStation station("set radiobaud 9600\nstation N0BIN\n  timeout 30m\n  receivebinary\nend\n",
                            "\\MERIDIAN\\JUNK.TXT");
    station.writeBytes("MERIDIAN/BIG.ZIP", peerPattern(60000));
    Timetable shrink;
    shrink.at(station.at(40), [&] { std::filesystem::resize_file(station.root.path / "MERIDIAN/BIG.ZIP", 10); });
    station.machine.attach("SHRINK", shrink);
    ScreenWatch early(station.machine, "Upload file ended early");
    station.machine.attach("WATCH", early);
    startUpload(station, "BIG.ZIP", "N0BIN");
    station.runFor(300);
    EXPECT_TRUE(early.seenAt.has_value());
    EXPECT_NE(station.notes().find("the sender aborted"), std::string::npos) << station.notes();
    EXPECT_EQ(station.notes().find("got 60000 bytes"), std::string::npos);
}

TEST(Upload, AMissingFileOrAnEmptyNameSendsNothing) {
    for (const std::string& name : {std::string("NOSUCH.TXT"), std::string("..\\..\\ETC\\PASSWD"), std::string("")}) {
        TransferStation station("station N0TXT\nend\n", "\\MERIDIAN\\JUNK.TXT");
        startUpload(station, name, "N0TXT");
        station.runFor(60);
        EXPECT_EQ(station.tnc.transcript().heardBy("N0TXT"), "") << name;
        EXPECT_EQ(station.machine.drive().currentDirectory(), "\\MERIDIAN");
        EXPECT_EQ(station.block.linkUp, 1);
    }
}

}  // namespace
}  // namespace meridian::testing
