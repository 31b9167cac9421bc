// The real executables: meridian in terminal mode, ALT N, gather answering its questions on the
// terminal, a poll of a tncsim neighbour holding three messages, and meridian back in PBBS-ready
// mode; the message base then holds exactly what the neighbour sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/operator.h"
#include "e2e/real_station.h"

namespace meridian::e2e {
namespace {

// Two bulletins and a personal message for a local user (mail addressed to the station's own
// call keeps no BID, so it would not show in BID.NUM). The hello line holds no ">": GATHER
// identifies itself at the first line that holds one, the neighbour's prompt.
const char* const kScenario =
    "set linkdelay 0.2\n"
    "set radiobaud 9600\n"
    "bbs N0BBS\n"
    "  hello Welcome to the N0BBS mailbox in Rivertown.\n"
    "  message SB ALL @ WW < N0BBS $2001_N0BBS\n"
    "  title Club meeting Friday\n"
    "  text The club meets on Friday at 8 pm in the fire hall.\n"
    "  text Talk-in on the repeater.\n"
    "  message SP N0ANN < N0BOB $2002_N0BBS\n"
    "  title Sked on Sunday\n"
    "  text Hello Ann, same time on 40 m?\n"
    "  message SB SALE @ USA < N0XYZ $2003_N0BBS\n"
    "  title TNC for sale\n"
    "  text Works fine, twenty dollars.\n"
    "end\n";

struct SentMessage {
    const char* bid;
    const char* title;
    std::vector<std::string> body;
};

const std::vector<SentMessage> kSent = {
    {"$2001_N0BBS",
     "Club meeting Friday",
     {"The club meets on Friday at 8 pm in the fire hall.", "Talk-in on the repeater."}},
    {"$2002_N0BBS", "Sked on Sunday", {"Hello Ann, same time on 40 m?"}},
    {"$2003_N0BBS", "TNC for sale", {"Works fine, twenty dollars."}},
};

const std::string kEsc(1, '\x1b');

// Lines of the transcript of one kind ("from-program", "to-program") that hold the text.
int transcriptLinesHolding(const std::string& transcript, const std::string& kind, const std::string& text) {
    int count = 0;
    std::size_t start = 0;
    while (start < transcript.size()) {
        std::size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        const std::string line = transcript.substr(start, end - start);
        if (line.find(" " + kind + " ") != std::string::npos && line.find(text) != std::string::npos) ++count;
        start = end + 1;
    }
    return count;
}

// The non-empty lines of a file, without their CR LF.
std::vector<std::string> fileLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    const std::string text = readHostFile(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(GatherRealStation, PollsANeighbourThroughTheConsoleAndStoresWhatItSent) {
    const std::int64_t startedAt = monotonicMillis();
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, kScenario);
    station.writeFile("MERIDIAN/MY-ADD.HAD", ".#NCA.CA.USA.NA\r\n");
    // The forwarding neighbour for WW and USA, and the hold rules (a reception without a routing
    // file disconnects the sender after the first bulletin).
    station.writeFile("MERIDIAN/RELAY.BBS", "N0FWD  WW USA\r\n");
    station.writeFile("MERIDIAN/MESSAGE.HLD", "NOBODY\r\n");
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 20)) << station.debugText();

    // PBBS-ready mode reads no keys: F3 to terminal mode, then ALT N.
    station.type(kEsc + "3");
    ASSERT_TRUE(station.waitForDebug("console: terminal mode", 1, 10)) << station.debugText();
    station.pumpScreen(1500);
    Operator op(station);
    op.skipSeen();
    station.type(kEsc + "n");
    ASSERT_TRUE(station.waitForDebug("console: hand-over to GATHER", 1, 10)) << station.debugText();

    // GATHER's questions, each answered when it shows: the main port, RETRY 5, more than one
    // BBS (so that it asks for another afterwards), no node, the neighbour.
    ASSERT_TRUE(op.answer("Sub port - (Y/N)_", "N", 15)) << op.shownSinceLastAnswer();
    ASSERT_TRUE(op.answer("Set RETRY - (1 to 10)_", "5", 10)) << op.shownSinceLastAnswer();
    ASSERT_TRUE(op.answer("Are you going to connect to more than 1 bbs in this session? ", "Y", 10))
        << op.shownSinceLastAnswer();
    ASSERT_TRUE(op.answer("If going thru a NODE type connect request now or just Enter key_", "", 10))
        << op.shownSinceLastAnswer();
    ASSERT_TRUE(op.answer("Enter standard connect request_", "c n0bbs", 10)) << op.shownSinceLastAnswer();
    // The poll: a line a second, the three messages, the neighbour's last prompt.
    ASSERT_TRUE(op.answer("Connect to another? ", "N", 30)) << op.shownSinceLastAnswer() << station.transcript();

    // MERIDIAN again, after a warm start, in PBBS-ready mode.
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 15)) << station.debugText();
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 2, 10)) << station.debugText();

    // The message base holds three new messages, in the order sent, each with its title and body.
    const std::filesystem::path msg = station.root() / "MSG";
    const std::vector<std::string> directory = fileLines(msg / "MESSAGE.DAT");
    ASSERT_EQ(directory.size(), kSent.size()) << readHostFile(msg / "MESSAGE.DAT");
    for (std::size_t i = 0; i < kSent.size(); ++i) {
        SCOPED_TRACE(kSent[i].bid);
        EXPECT_NE(directory[i].find(kSent[i].title), std::string::npos) << directory[i];
        const std::filesystem::path file = msg / (std::to_string(i + 1) + ".MSG");
        ASSERT_TRUE(std::filesystem::exists(file));
        const std::string stored = readHostFile(file);
        EXPECT_NE(stored.find(kSent[i].title), std::string::npos) << stored;
        std::string body;
        for (const std::string& line : kSent[i].body) body += line + "\r\n";
        EXPECT_NE(stored.find(body), std::string::npos) << stored;
        EXPECT_FALSE(std::filesystem::exists(msg / (std::to_string(i + 1) + ".TMP")));
    }
    EXPECT_FALSE(std::filesystem::exists(msg / "4.MSG"));
    const std::string bids = readHostFile(station.root() / "BBS" / "RELAY" / "BID.NUM");
    for (const SentMessage& sent : kSent) EXPECT_EQ(countOf(bids, sent.bid), 1) << bids;
    // Both bulletins wait for the forwarding neighbour; the personal message is kept aside.
    EXPECT_EQ(fileLines(station.root() / "BBS" / "MFR" / "N0FWD.MFD"), (std::vector<std::string>{"1", "3"}));
    EXPECT_TRUE(std::filesystem::exists(station.root() / "BBS" / "RELAY" / "2.BAK"));

    // The TNC was initialised once (MERIDIAN's cold start, not again after GATHER); the poll
    // went out as asked, identified itself, took each message and asked for more after each.
    const std::string transcript = station.transcript();
    EXPECT_EQ(transcriptLinesHolding(transcript, "from-program", "RESET") +
                  transcriptLinesHolding(transcript, "from-program", "RESTART"),
              1)
        << transcript;
    EXPECT_EQ(transcriptLinesHolding(transcript, "from-program", "AUTOLF OFF"), 1) << transcript;
    EXPECT_EQ(transcriptLinesHolding(transcript, "from-program", "RETRY 5\\r"), 1) << transcript;
    EXPECT_EQ(transcriptLinesHolding(transcript, "from-program", "C N0BBS\\r"), 1) << transcript;
    EXPECT_EQ(transcriptLinesHolding(transcript, "heard", "[PU-4.37-NB$]\\r"), 1) << transcript;
    EXPECT_EQ(transcriptLinesHolding(transcript, "heard", "Ok - send it.\\r"), 3) << transcript;
    EXPECT_EQ(transcriptLinesHolding(transcript, "heard", "F>\\r"), 4) << transcript;
    EXPECT_EQ(transcriptLinesHolding(transcript, "note", "sent message"), 3) << transcript;

    // A bound, not a measurement: every step above has its own wait, and a loaded machine may
    // be slower than the usual 40 s.
    EXPECT_LT(monotonicMillis() - startedAt, 150'000);
}

}  // namespace
}  // namespace meridian::e2e
