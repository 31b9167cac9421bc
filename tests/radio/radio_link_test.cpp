// The radio harness itself, before any station runs on it: AGW callers on two Dire Wolf modems
// make an AX.25 link through the real AFSK 1200 audio and exchange text byte for byte, and a
// third modem on the same channel monitors their frames. Real time: these take tens of seconds.
#include <gtest/gtest.h>

#include "agwcall/agw_client.h"
#include "radio/radio_channel.h"

namespace meridian::radio {
namespace {

std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "Line %03d of the text that crosses the air, ~|{}\x7f end\r", i);
        text += line;
    }
    return text;
}

TEST(RadioLink, TwoCallersExchangeTextOverTheAir) {
    if (!direwolfPresent()) GTEST_SKIP() << "no Dire Wolf at " << kDirewolf;
    RadioChannel channel(MERIDIAN_BIN_DIR, {"N0BBS", "N0CAL", "N0MON"}, 0);
    ASSERT_TRUE(channel.start()) << channel.modemLog(0) << channel.modemLog(1);

    agw::Client station, caller, listener;
    ASSERT_TRUE(station.open("127.0.0.1", channel.agwPort(0), 10)) << station.error();
    ASSERT_TRUE(caller.open("127.0.0.1", channel.agwPort(1), 10)) << caller.error();
    ASSERT_TRUE(listener.open("127.0.0.1", channel.agwPort(2), 10)) << listener.error();
    ASSERT_TRUE(station.registerCall("N0BBS", 10));
    ASSERT_TRUE(caller.registerCall("N0CAL", 10));
    listener.monitor();

    ASSERT_TRUE(caller.connectTo("N0CAL", "N0BBS", {}, 60)) << channel.modemLog(1);
    ASSERT_TRUE(station.waitForFrame('C', 30));
    EXPECT_EQ(station.frames().back().callFrom, "N0CAL");

    const std::string text = numberedLines(30);
    caller.send("N0CAL", "N0BBS", text);
    station.waitForText("Line 030", 120);
    EXPECT_EQ(station.received(), text);

    station.send("N0BBS", "N0CAL", "Thanks, all 30 lines here.\r");
    EXPECT_TRUE(caller.waitForText("all 30 lines here.\r", 60));
    EXPECT_TRUE(caller.disconnect("N0CAL", "N0BBS", 60));
    EXPECT_TRUE(station.waitForFrame('d', 30));

    // The third modem heard the same frames: the connected-mode text in its monitor reports.
    listener.pump(1);
    std::string heard;
    for (const auto& frame : listener.frames()) {
        if (frame.kind == 'I') heard += frame.data;
    }
    EXPECT_NE(heard.find("Line 017 of the text"), std::string::npos) << heard.substr(0, 400);
    EXPECT_NE(heard.find("Thanks, all 30 lines here."), std::string::npos);
}

}  // namespace
}  // namespace meridian::radio
