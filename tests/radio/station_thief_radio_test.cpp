// The Message Thief on real traffic: station A (meridian + meridian-tnc + modem A) watches the
// channel in host mode while two other stations (AGW callers on the second and third modems)
// forward a bulletin to each other with an SB exchange; A stores the bulletin, body byte for
// byte as it went over the air. Real time: a few minutes.
#include <gtest/gtest.h>

#include "agwcall/agw_client.h"
#include "radio/radio_station.h"

namespace meridian::radio {
namespace {

constexpr int kBase = 4;
const std::string kEsc(1, '\x1b');
const std::string kLine1 = "The county hamfest opens at 8 am on Sunday. Tables are still free.";
const std::string kLine2 = "Talk-in on the club repeater. 73 de N0EEE";

TEST(RadioStationThief, TheThiefCapturesABulletinForwardedBetweenTwoOtherStations) {
    if (!direwolfPresent()) GTEST_SKIP() << "no Dire Wolf at " << kDirewolf;
    RadioChannel channel(MERIDIAN_BIN_DIR, {"N0ACE", "N0EEE", "N0FFF"}, kBase);
    // The two others are both Dire Wolf modems, so they link with AX.25 v2.2 (SABME): the
    // monitor reads their I and S frames with two control bytes.
    ASSERT_TRUE(channel.start()) << channel.modemLog(0) << channel.modemLog(1) << channel.modemLog(2);

    RadioStation a("N0ACE");
    ASSERT_TRUE(a.tnc.built()) << "meridian-tnc is not built";
    ASSERT_TRUE(a.start(channel, 0, kBase)) << a.story();
    a.station.type(kEsc + "3");
    ASSERT_TRUE(a.station.waitForDebug("console: terminal mode", 1, 20)) << a.story();
    a.station.pumpScreen(1500);
    a.station.type(kEsc + "b");
    ASSERT_TRUE(a.station.waitForDebug("thief: watching in host mode", 1, 30)) << a.story();

    // The two others: N0EEE forwards one bulletin to N0FFF, as BBSs of the field do.
    agw::Client sender, taker;
    ASSERT_TRUE(sender.open("127.0.0.1", channel.agwPort(1), 10)) << sender.error();
    ASSERT_TRUE(taker.open("127.0.0.1", channel.agwPort(2), 10)) << taker.error();
    ASSERT_TRUE(sender.registerCall("N0EEE", 10));
    ASSERT_TRUE(taker.registerCall("N0FFF", 10));
    // Between each step the station's screen is read, so its programs never wait on it.
    auto senderWaits = [&](const std::string& text, double seconds) {
        const std::int64_t deadline = e2e::monotonicMillis() + static_cast<std::int64_t>(seconds * 1000);
        while (e2e::monotonicMillis() < deadline) {
            if (sender.waitForText(text, 0.2)) return true;
            a.station.pumpScreen(20);
        }
        return false;
    };
    auto takerWaits = [&](const std::string& text, double seconds) {
        const std::int64_t deadline = e2e::monotonicMillis() + static_cast<std::int64_t>(seconds * 1000);
        while (e2e::monotonicMillis() < deadline) {
            if (taker.waitForText(text, 0.2)) return true;
            a.station.pumpScreen(20);
        }
        return false;
    };
    ASSERT_TRUE(sender.connectTo("N0EEE", "N0FFF", {}, 60)) << channel.modemLog(1);
    taker.send("N0FFF", "N0EEE", "[XX-1.0-H$]\r>\r");
    ASSERT_TRUE(senderWaits(">\r", 60)) << sender.received();
    sender.send("N0EEE", "N0FFF", "[XX-2.0-H$]\r");
    ASSERT_TRUE(takerWaits("H$]\r", 60)) << taker.received();
    taker.send("N0FFF", "N0EEE", ">\r");
    ASSERT_TRUE(senderWaits(">\r>\r", 60)) << sender.received();
    sender.send("N0EEE", "N0FFF", "SB ALL @ WW < N0EEE $5001_N0EEE\r");
    ASSERT_TRUE(takerWaits("$5001_N0EEE\r", 60)) << taker.received();
    taker.send("N0FFF", "N0EEE", "OK\r");
    ASSERT_TRUE(senderWaits("OK\r", 60)) << sender.received();
    sender.send("N0EEE", "N0FFF", "Hamfest on Sunday\r");
    sender.send("N0EEE", "N0FFF", kLine1 + "\r" + kLine2 + "\r\x1a\r", 64);
    ASSERT_TRUE(takerWaits("\x1a\r", 90)) << taker.received();
    taker.send("N0FFF", "N0EEE", ">\r");
    ASSERT_TRUE(senderWaits("OK\r>\r", 60)) << sender.received();
    sender.send("N0EEE", "N0FFF", "F>\r");
    ASSERT_TRUE(takerWaits("F>\r", 60)) << taker.received();
    taker.send("N0FFF", "N0EEE", ">\r");
    ASSERT_TRUE(senderWaits("OK\r>\r>\r", 60)) << sender.received();
    EXPECT_TRUE(sender.disconnect("N0EEE", "N0FFF", 60));

    ASSERT_TRUE(a.station.waitForDebug("thief: stored message 1", 1, 60)) << a.story();
    a.station.type(kEsc);
    ASSERT_TRUE(a.station.waitForDebug("thief: host mode left", 1, 30)) << a.story();

    // The bulletin as it went over the air: from N0EEE, its BID, its subject, its body.
    const std::filesystem::path msg = a.station.root() / "MSG";
    const std::string directory = readHostFile(msg / "MESSAGE.DAT");
    ASSERT_EQ(e2e::countOf(directory, "\r\n"), 1) << directory;
    const std::optional<DirectoryEntry> entry = parseDirectoryLine(directory.substr(0, directory.find("\r\n")));
    ASSERT_TRUE(entry.has_value()) << directory;
    EXPECT_EQ(entry->type, 'B');
    EXPECT_EQ(entry->to, "ALL");
    EXPECT_EQ(entry->from, "N0EEE");
    EXPECT_EQ(entry->subject, "Hamfest on Sunday");
    const std::string stored = readHostFile(msg / "1.MSG");
    EXPECT_NE(stored.find("### Id: 5001_N0EEE  \r\n### To: ALL @ WW"), std::string::npos) << stored;
    const std::string body = kLine1 + "\r\n" + kLine2 + "\r\n";
    ASSERT_GE(stored.size(), body.size()) << stored;
    EXPECT_EQ(stored.substr(stored.size() - body.size()), body) << stored;
    EXPECT_EQ(readHostFile(a.station.root() / "BBS/RELAY/BID.NUM"), "1$5001_N0EEE\r\n");
}

}  // namespace
}  // namespace meridian::radio
