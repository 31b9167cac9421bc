// The real executables and the Message Thief: meridian in terminal mode, ALT B, tncsim playing
// a bulletin two other stations forward to each other, Esc. The stored message is compared with
// what went over the air, and the TNC's transcript shows host mode entered and left.
#include <gtest/gtest.h>

#include "e2e/real_station.h"
#include "store/store.h"

namespace meridian::e2e {
namespace {

const std::string kEsc(1, '\x1b');
const std::string kLine1 = "The county hamfest opens at 8 am on Sunday. Tables are still free.";
const std::string kLine2 = "Talk-in on the club repeater. 73 de N0EEE";

// The bulletin goes on the air 30 s after tncsim starts: the console is in the Thief by then
// (about 18 s on an idle machine). On a loaded machine the first forwarding may be heard only
// in part, so the same bulletin is forwarded again at 80 s (a known BID once the first is in).
std::string bulletinFeed(int atSeconds) {
    return "feed N0EEE N0FFF\n"
           "  at " +
        std::to_string(atSeconds) +
        "\n"
        "  gap 0.5\n"
        "  paclen 64\n"
        "  message SB ALL @ WW < N0EEE $5001_N0EEE\n"
        "  title Hamfest on Sunday\n"
        "  text " +
        kLine1 +
        "\n"
        "  text " +
        kLine2 +
        "\n"
        "end\n";
}
const std::string kScenario = "set linkdelay 0.2\n" + bulletinFeed(30) + bulletinFeed(80);

// The transcript's lines of what the program sent the TNC, in order.
std::vector<std::string> sentLines(const std::string& transcript) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < transcript.size()) {
        std::size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        const std::string line = transcript.substr(start, end - start);
        if (line.find(" from-program ") != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The index of the first line at or after `from` that holds the text; -1 when none does.
int lineWith(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
    }
    return -1;
}

TEST(RealStationThief, AltBCapturesAForwardedBulletinAndLeavesHostMode) {
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, kScenario);
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 30)) << station.debugText();
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 1, 20)) << station.debugText();
    station.pumpScreen(1500);
    station.type(kEsc + "b");
    ASSERT_TRUE(station.waitForDebug("thief: watching in host mode", 1, 20)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("thief: stored message 1", 1, 90)) << station.debugText();
    station.type(kEsc);
    ASSERT_TRUE(station.waitForDebug("thief: host mode left", 1, 30)) << station.debugText();
    // ALT B came from terminal mode, and the console goes back to it.
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 2, 20)) << station.debugText();
    EXPECT_EQ(countOf(station.debugText(), "thief: no cmd: after leaving host mode"), 0) << station.debugText();

    // The directory line, as a forwarded bulletin's: to ALL at MT.CNF's address, from N0EEE.
    const std::filesystem::path msg = station.root() / "MSG";
    const std::string directory = readHostFile(msg / "MESSAGE.DAT");
    ASSERT_EQ(countOf(directory, "\r\n"), 1) << directory;
    const std::optional<DirectoryEntry> entry = parseDirectoryLine(directory.substr(0, directory.find("\r\n")));
    ASSERT_TRUE(entry.has_value()) << directory;
    EXPECT_EQ(entry->number, 1);
    EXPECT_EQ(entry->type, 'B');
    EXPECT_EQ(entry->to, "ALL");
    EXPECT_EQ(entry->atBbs, "BUCKET");
    EXPECT_EQ(entry->from, "N0EEE");
    EXPECT_EQ(entry->subject, "Hamfest on Sunday");
    EXPECT_EQ(entry->size, static_cast<long>(kLine1.size() + kLine2.size() + 3));

    // The message file: its header block names the bulletin, the body is what was sent.
    const std::string stored = readHostFile(msg / "1.MSG");
    EXPECT_NE(stored.find("### Id: 5001_N0EEE  \r\n### To: ALL @ WW"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\r\n### Fm: N0EEE\r\n### Sj: Hamfest on Sunday.\r\n"), std::string::npos) << stored;
    const std::string body = kLine1 + "\r\n" + kLine2 + "\r\n";
    ASSERT_GE(stored.size(), body.size());
    EXPECT_EQ(stored.substr(stored.size() - body.size()), body) << stored;
    EXPECT_EQ(readHostFile(station.root() / "BBS" / "RELAY" / "BID.NUM"), "1$5001_N0EEE\r\n");
    EXPECT_EQ(readHostFile(station.root() / "MERIDIAN" / "COUNT.MSG"), " 1\r\n");

    // Host mode entered (Kantronics: INT HOST, RESET) and left (the exit bytes, INT BBS, RESET),
    // then the TNC answered at its prompt and the console set up terminal mode again.
    const std::vector<std::string> sent = sentLines(station.transcript());
    const int entered = lineWith(sent, "INT HOST");
    ASSERT_GE(entered, 0) << station.transcript();
    EXPECT_GT(lineWith(sent, "RESET", entered + 1), entered) << station.transcript();
    const int left = lineWith(sent, "INT BBS", entered + 1);
    ASSERT_GT(left, entered) << station.transcript();
    EXPECT_GT(lineWith(sent, "RESET", left + 1), left) << station.transcript();
    EXPECT_GT(lineWith(sent, "MONI ON", left + 1), left) << station.transcript();
}

}  // namespace
}  // namespace meridian::e2e
