// GATHER on the air: station A (meridian + meridian-tnc + modem A) polls station B (meridian +
// meridian-tnc + modem B) from the console's ALT N; B's PBBS program takes A as a forwarding
// partner and hands the link to its RELAY, which sends what B holds for A. Every message is
// stored at A byte for byte as B stored it. Real time: a few minutes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/operator.h"
#include "radio/radio_station.h"

namespace meridian::radio {
namespace {

constexpr int kBase = 3;
const std::string kEsc(1, '\x1b');

struct Held {
    DirectoryEntry entry;
    std::string bid;
    std::string body;
};

std::string messageFileWithSubject(const e2e::RealStation& station, const std::string& subject) {
    for (const std::string& line : splitLines(readHostFile(station.root() / "MSG/MESSAGE.DAT"))) {
        const std::optional<DirectoryEntry> entry = parseDirectoryLine(line);
        if (entry && entry->subject == subject) {
            return readHostFile(station.root() / "MSG" / (std::to_string(entry->number) + ".MSG"));
        }
    }
    return "";
}

// True when a stored message file ends with the body as the sender stored it, followed by the
// blank line the reception closes every message with.
bool endsWithBody(const std::string& file, const std::string& body) {
    const std::string end = "\r\n" + body + " \r\n";
    return file.size() >= end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0;
}

// The operator at A answers a question of GATHER's once it shows, while B's screen is read too
// (a terminal nobody reads would hold B's programs up).
bool answerBoth(e2e::Operator& op, e2e::RealStation& other, const std::string& prompt, const std::string& text,
                double seconds) {
    const std::int64_t deadline = e2e::monotonicMillis() + static_cast<std::int64_t>(seconds * 1000);
    while (e2e::monotonicMillis() < deadline) {
        if (op.answer(prompt, text, 0.3)) return true;
        other.pumpScreen(20);
    }
    return false;
}

TEST(RadioStationGather, GatherAtAPollsBAndStoresItsMailByteForByte) {
    if (!direwolfPresent()) GTEST_SKIP() << "no Dire Wolf at " << kDirewolf;
    if (e2e::schedulerBusyWithin(6)) GTEST_SKIP() << "the scheduler has other work in the next minutes";
    RadioChannel channel(MERIDIAN_BIN_DIR, {"N0ACE", "N0BBS"}, kBase);
    ASSERT_TRUE(channel.start()) << channel.modemLog(0) << channel.modemLog(1);

    // A: nothing of its own; bulletins would go on to N0FWD.
    RadioStation a("N0ACE");
    ASSERT_TRUE(a.tnc.built()) << "meridian-tnc is not built";
    a.station.writeFile("MERIDIAN/RELAY.BBS", "N0FWD  WW USA\r\n");
    a.station.writeFile("MERIDIAN/MESSAGE.HLD", "NOBODY\r\n");

    // B: a bulletin and a personal message listed for A, its partner; nothing forwarded on its own.
    RadioStation b("N0BBS");
    const Held held[] = {
        {{1, 'B', 0, "ALL", "WW", "N0BOB", "03-14-1993", "Club meeting Friday"},
         "$2001_N0BBS",
         "The club meets on Friday at 8 pm in the fire hall.\r\nTalk-in on the repeater: 146.520.\r\n"},
        {{2, 'P', 0, "N0DAN", "N0ACE", "N0BOB", "03-14-1993", "Antenna party"},
         "",
         "Hello Dan,\r\nthe antenna party is on Saturday at 10 (bring a ladder).\r\n73, Bob\r\n"},
    };
    for (const Held& m : held) {
        DirectoryEntry entry = m.entry;
        entry.size = static_cast<long>(m.body.size());
        e2e::storeMessage(b.station, entry, m.bid, m.body);
    }
    b.station.writeFile("MERIDIAN/COUNT.MSG", " 2\r\n");
    b.station.writeFile("MERIDIAN/RELAY.BBS", "N0ACE  N0ACE\r\n");
    b.station.writeFile("MERIDIAN/MESSAGE.HLD", "NOBODY\r\n");
    b.station.writeFile("MERIDIAN/MAIL.HLD", "Y\r\n");
    b.station.writeFile("BBS/MFR/N0ACE.MFD", "1\r\n2\r\n");
    b.station.writeFile("BBS/MFR/MAIL", "YES\r\n");

    ASSERT_TRUE(b.start(channel, 1, kBase)) << b.story();
    ASSERT_TRUE(a.start(channel, 0, kBase)) << a.story();

    // A: terminal mode, ALT N, GATHER's questions, the poll of B's TNC call.
    a.station.type(kEsc + "3");
    ASSERT_TRUE(a.station.waitForDebug("console: terminal mode", 1, 20)) << a.story();
    a.station.pumpScreen(1500);
    e2e::Operator op(a.station);
    op.skipSeen();
    a.station.type(kEsc + "n");
    ASSERT_TRUE(a.station.waitForDebug("console: hand-over to GATHER", 1, 20)) << a.story();
    ASSERT_TRUE(answerBoth(op, b.station, "Sub port - (Y/N)_", "N", 20)) << op.shownSinceLastAnswer();
    ASSERT_TRUE(answerBoth(op, b.station, "Set RETRY - (1 to 10)_", "5", 15)) << op.shownSinceLastAnswer();
    ASSERT_TRUE(answerBoth(op, b.station, "Are you going to connect to more than 1 bbs in this session? ", "Y", 15))
        << op.shownSinceLastAnswer();
    ASSERT_TRUE(answerBoth(op, b.station, "If going thru a NODE type connect request now or just Enter key_", "", 15))
        << op.shownSinceLastAnswer();
    ASSERT_TRUE(answerBoth(op, b.station, "Enter standard connect request_", "c " + b.tncCall(), 15))
        << op.shownSinceLastAnswer();
    ASSERT_TRUE(answerBoth(op, b.station, "Connect to another? ", "N", 300))
        << op.shownSinceLastAnswer() << a.story() << b.story();
    ASSERT_TRUE(a.station.waitForDebug("console: main loop after a warm start", 1, 60)) << a.story();
    ASSERT_TRUE(b.station.waitForDebug("console: main loop after a warm start", 1, 90)) << b.story();

    // At A: both messages stored whole; the bulletin's BID known and routed on.
    for (const Held& m : held) {
        const std::string file = messageFileWithSubject(a.station, m.entry.subject);
        EXPECT_TRUE(endsWithBody(file, m.body)) << m.entry.subject << ":\n" << file << a.story();
    }
    EXPECT_NE(readHostFile(a.station.root() / "BBS/RELAY/BID.NUM").find("$2001_N0BBS"), std::string::npos);
    EXPECT_EQ(readHostFile(a.station.root() / "BBS/MFR/N0FWD.MFD").empty(), false);
    // At B: the list for A gone, the delivered personal message killed, the bulletin kept.
    EXPECT_FALSE(std::filesystem::exists(b.station.root() / "BBS/MFR/N0ACE.MFD"));
    EXPECT_FALSE(std::filesystem::exists(b.station.root() / "MSG/2.MSG"));
    EXPECT_TRUE(std::filesystem::exists(b.station.root() / "MSG/1.MSG"));
}

}  // namespace
}  // namespace meridian::radio
