// Two stations on one channel: station A (meridian + meridian-tnc + modem A) forwards a bulletin
// and a personal message by RELAY to station B (meridian + meridian-tnc + modem B), whose PBBS
// program takes A as a forwarding partner, and takes B's mail for A in the reverse turn. Every
// message arrives byte for byte as it was stored at the other end. Real time: a few minutes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "radio/radio_station.h"

namespace meridian::radio {
namespace {

constexpr int kBase = 2;
const std::string kEsc(1, '\x1b');

struct Stored {
    DirectoryEntry entry;
    std::string bid;
    std::string body;
};

// The message file of the station's message base whose directory line has this subject; the
// empty text when there is none.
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

TEST(RadioStationForward, RelayForwardsTwoMessagesToStationBAndTakesItsMailInTheReverseTurn) {
    if (!direwolfPresent()) GTEST_SKIP() << "no Dire Wolf at " << kDirewolf;
    if (e2e::schedulerBusyWithin(6)) GTEST_SKIP() << "the scheduler has other work in the next minutes";
    RadioChannel channel(MERIDIAN_BIN_DIR, {"N0ACE", "N0BBS"}, kBase);
    ASSERT_TRUE(channel.start()) << channel.modemLog(0) << channel.modemLog(1);

    // Station A: a bulletin and a personal message listed for N0BBS, reached on B's TNC call.
    // A's call holds no "ALL": an at-BBS field that does is taken for a bulletin area, and
    // B's personal mail for a user at A would not go as personal mail.
    RadioStation a("N0ACE");
    ASSERT_TRUE(a.tnc.built()) << "meridian-tnc is not built";
    const Stored toB[] = {
        {{1, 'B', 0, "ALL", "WW", "N0ANN", "03-13-1993", "Hamfest on Sunday"},
         "$1001_N0ACE",
         "The hamfest opens at 8 in the school hall.\r\nTables: $5, (first come) 'first' served.\r\n73 de N0ANN\r\n"},
        {{2, 'P', 0, "N0BOB", "N0BBS", "N0ANN", "03-13-1993", "Sked"}, "", "Same time on 40 m?\r\n"},
    };
    for (const Stored& m : toB) {
        DirectoryEntry entry = m.entry;
        entry.size = static_cast<long>(m.body.size());
        e2e::storeMessage(a.station, entry, m.bid, m.body);
    }
    a.station.writeFile("MERIDIAN/COUNT.MSG", " 2\r\n");
    a.station.writeFile("MERIDIAN/RELAY.BBS", "N0BBS  N0BBS WW USA NA\r\n");
    a.station.writeFile("MERIDIAN/MESSAGE.HLD", "NOBODY\r\n");
    a.station.writeFile("MERIDIAN/FWD.TIM", "*\r\n");
    a.station.writeFile("BBS/MFR/N0BBS.CON", "C N0BBS-1\r\n");
    a.station.writeFile("BBS/MFR/N0BBS.MFD", "1\r\n2\r\n");
    a.station.writeFile("BBS/MFR/MAIL", "YES\r\n");

    // Station B: A is a partner of its list; a personal message for a user at A waits for it.
    // B forwards nothing on its own (its mail is held): A's call brings the exchange.
    RadioStation b("N0BBS");
    const std::string toA = "Hello Dan,\r\nthe antenna party is on Saturday at 10.\r\nBring a ladder.\r\n";
    e2e::storeMessage(b.station,
                      {1, 'P', static_cast<long>(toA.size()), "N0DAN", "N0ACE", "N0BOB", "03-14-1993", "Antenna party"},
                      "", toA);
    b.station.writeFile("MERIDIAN/COUNT.MSG", " 1\r\n");
    b.station.writeFile("MERIDIAN/RELAY.BBS", "N0ACE  N0ACE\r\n");
    b.station.writeFile("MERIDIAN/MAIL.HLD", "Y\r\n");
    b.station.writeFile("BBS/MFR/N0ACE.MFD", "1\r\n");
    b.station.writeFile("BBS/MFR/MAIL", "YES\r\n");

    ASSERT_TRUE(b.start(channel, 1, kBase)) << b.story();
    ASSERT_TRUE(a.start(channel, 0, kBase)) << a.story();

    // A: terminal mode, ALT M, no hold, the forward forced.
    a.station.type(kEsc + "3");
    ASSERT_TRUE(a.station.waitForDebug("console: terminal mode", 1, 20)) << a.story();
    a.station.pumpScreen(1500);
    a.station.forceForward();
    ASSERT_TRUE(a.station.waitForDebug("console: hand-over to RELAY", 1, 30)) << a.story();
    ASSERT_TRUE(b.station.waitForDebug("console: hand-over to PBBS", 1, 120)) << b.story() << a.story();
    // Both back once the exchange is over; B's side is read on B's screen meanwhile.
    ASSERT_TRUE(a.station.waitUntil(
        [&] {
            b.station.pumpScreen(10);
            return e2e::countOf(a.station.debugText(), "console: main loop after a warm start") >= 1;
        },
        300))
        << a.story() << b.story();
    ASSERT_TRUE(b.station.waitForDebug("console: main loop after a warm start", 1, 90)) << b.story();

    // At B: both messages stored whole, the bulletin's BID known.
    for (const Stored& m : toB) {
        const std::string file = messageFileWithSubject(b.station, m.entry.subject);
        EXPECT_TRUE(endsWithBody(file, m.body)) << m.entry.subject << ":\n" << file << b.story();
    }
    EXPECT_NE(readHostFile(b.station.root() / "BBS/RELAY/BID.NUM").find("$1001_N0ACE"), std::string::npos);
    // At A: B's message stored whole; A's list gone, its personal message killed once delivered.
    const std::string fromB = messageFileWithSubject(a.station, "Antenna party");
    EXPECT_TRUE(endsWithBody(fromB, toA)) << fromB << a.story();
    EXPECT_FALSE(std::filesystem::exists(a.station.root() / "BBS/MFR/N0BBS.MFD"));
    EXPECT_FALSE(std::filesystem::exists(a.station.root() / "MSG/2.MSG"));
    EXPECT_TRUE(std::filesystem::exists(a.station.root() / "MSG/1.MSG"));
    // At B: its list for A gone, the delivered personal message killed.
    EXPECT_FALSE(std::filesystem::exists(b.station.root() / "BBS/MFR/N0ACE.MFD"));
    EXPECT_EQ(readHostFile(b.station.root() / "MSG/1.MSG"), "");
}

}  // namespace
}  // namespace meridian::radio
