// A caller on the air: a small AGW client on modem B connects through real AFSK 1200 audio to
// station A (meridian + meridian-tnc + modem A) in PBBS-ready mode, is handed to the PBBS
// program, lists the messages, reads one and leaves; every byte of the message reaches the
// caller as stored. Real time: a few minutes.
#include <gtest/gtest.h>

#include "agwcall/agw_client.h"
#include "radio/radio_station.h"

namespace meridian::radio {
namespace {

constexpr int kBase = 1;

// Connects `caller` as `own` to `remote`; a station whose TNC is not yet taking calls (CONOK
// still OFF just after PBBS-ready mode begins) refuses, and the caller tries again.
bool connectWithRetries(agw::Client& caller, const std::string& own, const std::string& remote, int tries) {
    for (int i = 0; i < tries; ++i) {
        if (caller.connectTo(own, remote, {}, 60)) return true;
        caller.pump(5);
    }
    return false;
}

TEST(RadioStationCaller, ACallerOnTheAirListsAndReadsAMessageByteForByte) {
    if (!direwolfPresent()) GTEST_SKIP() << "no Dire Wolf at " << kDirewolf;
    RadioChannel channel(MERIDIAN_BIN_DIR, {"N0CALL", "N0CAL"}, kBase);
    ASSERT_TRUE(channel.start()) << channel.modemLog(0) << channel.modemLog(1);

    RadioStation a("N0CALL");
    ASSERT_TRUE(a.tnc.built()) << "meridian-tnc is not built";
    const std::string body =
        "The hamfest opens at 8 in the school hall.\r\nTalk-in on 145.350 (tone 100.0), 8:00-12:00!\r\n"
        "73 de N0ANN\r\n";
    e2e::storeMessage(a.station,
                      {1, 'B', static_cast<int>(body.size()), "ALL", "WW", "N0ANN", "03-13-1993", "Hamfest on Sunday"},
                      "$1001_N0ANN", body);
    ASSERT_TRUE(a.start(channel, 0, kBase)) << a.story();

    agw::Client caller;
    ASSERT_TRUE(caller.open("127.0.0.1", channel.agwPort(1), 10)) << caller.error();
    ASSERT_TRUE(caller.registerCall("N0CAL", 10));
    ASSERT_TRUE(connectWithRetries(caller, "N0CAL", a.tncCall(), 4)) << a.story() << channel.modemLog(1);
    ASSERT_TRUE(a.station.waitForDebug("console: hand-over to PBBS", 1, 30)) << a.story();

    ASSERT_TRUE(caller.waitForText("N0CALL>", 90)) << caller.received() << a.story();
    caller.send("N0CAL", a.tncCall(), "L\r");
    ASSERT_TRUE(caller.waitForText("Hamfest on Sunday", 60)) << caller.received();
    const std::size_t listed = caller.received().size();
    caller.send("N0CAL", a.tncCall(), "R 1\r");
    ASSERT_TRUE(caller.waitForText("73 de N0ANN", 90)) << caller.received();
    caller.pump(3);
    const std::string read = caller.received().substr(listed);
    // The body as stored, its lines ending with the TNC's carriage return.
    EXPECT_NE(read.find("\rThe hamfest opens at 8 in the school hall.\rTalk-in on 145.350 (tone 100.0), "
                        "8:00-12:00!\r73 de N0ANN\r"),
              std::string::npos)
        << read;
    EXPECT_NE(read.find("\rBID: 1001_N0ANN\r"), std::string::npos) << read;

    caller.send("N0CAL", a.tncCall(), "B\r");
    EXPECT_TRUE(caller.waitForFrame('d', 90)) << caller.received();
    ASSERT_TRUE(a.station.waitForDebug("console: main loop after a warm start", 1, 60)) << a.story();
    EXPECT_TRUE(a.station.waitForDebug("console: PBBS-ready mode", 2, 30)) << a.story();
    EXPECT_NE(readHostFile(a.station.root() / "MERIDIAN/WHO.CON").find("N0CAL"), std::string::npos);
}

}  // namespace
}  // namespace meridian::radio
