// The scenario format: what a good file gives, and the errors (with line numbers) of bad ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_files.h"
#include "tncsim/scenario.h"

namespace tncsim {
namespace {

TEST(Scenario, EveryBlockAndSettingIsRead) {
    ScenarioParse parsed = parseScenario(R"(# a station's neighbourhood
set connecttext "*** LINKED to "
set disconnecttext "*** GONE"
set autobaud on
set ports 2
set linkdelay 250ms
set retrytime 2
set beacon 5m
set radiobaud 9600
set hostexit hex C0 51 C0

bbs n0bbs
  port 2
  sid none
  hello N0BBS mailbox, 4000 BYTES AVAIL
  prompt "N0BBS> "
  answer bid $1_X NO
  answer any OK
  known $2_Y
  message SP N0STA @ N0STA < N0BBS $5_N0BBS
  title For you
  text line one
  text "  indented"
end
node N0NOD
  reaches N0BBS N0FAR
end
station N0CAL
  callin 1:30
  send Hello
  wait >
  pause 2.5
  sendbinary 300
  receivebinary
  disconnect
end
feed N0AAA N0BBB
  at 60
  repeat 1 2
  drop 4
  reset 3
  message SB ALL @ WW < N0AAA $9_N0AAA
  title t
end
chatter
  every 30
  count 3
  frame 10 N0AAA>N0CCC,N0DIG* I3 Hello
end
)");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front().line << ": " << parsed.errors.front().message;
    const Scenario& s = parsed.scenario;
    EXPECT_EQ(s.connectText, "*** LINKED to ");
    EXPECT_EQ(s.disconnectText, "*** GONE");
    EXPECT_TRUE(s.autoBaud);
    EXPECT_EQ(s.radioPorts, 2);
    EXPECT_EQ(s.linkDelayMicros, 250'000);
    EXPECT_EQ(s.beaconMicros, 300 * kMicrosPerSecond);
    EXPECT_EQ(s.radioBaud, 9600);
    EXPECT_EQ(s.hostExits, std::vector<std::string>{std::string("\xC0Q\xC0")});
    ASSERT_EQ(s.stations.size(), 5u);

    const StationSpec& bbs = s.stations[0];
    EXPECT_EQ(bbs.call, "N0BBS");
    EXPECT_EQ(bbs.port, 2);
    EXPECT_EQ(bbs.systemId, "");
    EXPECT_EQ(bbs.prompt, "N0BBS> ");
    ASSERT_EQ(bbs.answers.size(), 3u);
    EXPECT_EQ(bbs.answers[2].value, "$2_Y");
    ASSERT_EQ(bbs.messages.size(), 1u);
    EXPECT_EQ(bbs.messages[0].body, (std::vector<std::string>{"line one", "  indented"}));

    EXPECT_EQ(s.stations[1].reaches, (std::vector<std::string>{"N0BBS", "N0FAR"}));
    const StationSpec& caller = s.stations[2];
    EXPECT_TRUE(caller.callsIn);
    EXPECT_EQ(caller.at, 90 * kMicrosPerSecond);
    ASSERT_EQ(caller.steps.size(), 6u);
    EXPECT_EQ(caller.steps[2].micros, 2'500'000);
    EXPECT_EQ(caller.steps[3].binary.size(), 300u);

    const StationSpec& feed = s.stations[3];
    EXPECT_EQ(feed.peer, "N0BBB");
    EXPECT_EQ(feed.repeatFrames, (std::vector<int>{1, 2}));
    const StationSpec& chatter = s.stations[4];
    ASSERT_EQ(chatter.frames.size(), 1u);
    EXPECT_EQ(chatter.frames[0].path, std::vector<std::string>{"N0DIG*"});
    EXPECT_EQ(chatter.frames[0].sendNumber, 3);
    EXPECT_EQ(chatter.frames[0].info, "Hello\r");
}

TEST(Scenario, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"set colour blue\n", 1, "unknown setting"},
        {"\n\nbbs N0@@\nend\n", 3, "not a callsign"},
        {"bbs N0BBS\n  port 3\nend\n", 2, "port is 1 or 2"},
        {"bbs N0BBS\n  sid [X-H$]\n", 1, "not closed"},
        {"bbs N0BBS\n  title Orphan\nend\n", 2, "before any message"},
        {"station N0CAL\n  pause soon\nend\n", 2, "not a duration"},
        {"station N0CAL\n  sendbinary hex 0G\nend\n", 2, "sendbinary"},
        {"chatter\n  frame 1 N0AAA-N0BBB I0 x\nend\n", 2, "SOURCE>DESTINATION"},
        {"chatter\n  frame 1 N0AAA>N0BBB I9 x\nend\n", 2, "0 to 7"},
        {"chatter\n  frame 1 N0AAA>N0BBB XID\nend\n", 2, "unknown frame type"},
        {"chatter\nend\n", 1, "at least one frame"},
        {"feed N0AAA\nend\n", 1, "two callsigns"},
        {"node N0NOD\n  answer any OK\nend\n", 2, "does not belong"},
        {"launch rockets\n", 1, "unknown line"},
        {"set ports 3\n", 1, "ports is 1 or 2"},
        {"bbs N0BBS\n  flood later 10 text X\nend\n", 2, "connect, answer or reverse"},
        {"bbs N0BBS\n  flood answer 99999999 text X\nend\n", 2, "number of bytes"},
        {"bbs N0BBS\n  flood reverse 10\nend\n", 2, "hex bytes, text or a size"},
    };
    for (const Case& c : cases) {
        ScenarioParse parsed = parseScenario(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.errors.front().line, c.line) << c.text;
        EXPECT_NE(parsed.errors.front().message.find(c.message), std::string::npos)
            << c.text << " gave: " << parsed.errors.front().message;
    }
}

TEST(Scenario, BadBytesAndHugeLinesAreErrorsNotCrashes) {
    std::string text = "bbs N0BBS\n  hello " + std::string(5000, 'x') + "\n";
    text += std::string("\x00\xFF\x1B[2J", 6) + "\nend\n";
    ScenarioParse parsed = parseScenario(text);
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(parsed.errors[0].line, 2);
    EXPECT_NE(parsed.errors[0].message.find("longer than"), std::string::npos);
    EXPECT_EQ(parsed.errors[1].line, 3);
}

TEST(Scenario, FloodIsRead) {
    ScenarioParse parsed = parseScenario("bbs N0BBS\n  flood answer 100000 text \"OK\\r\"\nend\n");
    ASSERT_TRUE(parsed.ok());
    const StationSpec& spec = parsed.scenario.stations.front();
    EXPECT_EQ(spec.floodWhen, StationSpec::FloodWhen::Answer);
    EXPECT_EQ(spec.floodBytes, 100000u);
    EXPECT_EQ(spec.floodPattern, "OK\r");
}

TEST(Scenario, Durations) {
    struct Case {
        const char* text;
        Micros micros;
    } cases[] = {
        {"10", 10'000'000}, {"1.5", 1'500'000}, {"2m", 120'000'000}, {"1h", 3'600'000'000}, {"01:30", 90'000'000},
        {"250ms", 250'000}, {"", -1},           {"-3", -1},          {"1:5", -1},           {"x", -1},
        {"1.2.3", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDuration(c.text), c.micros) << c.text;
}

TEST(Scenario, TheShippedDemoScenarioParses) {
    const std::filesystem::path demo = std::filesystem::path(MERIDIAN_SOURCE_DIR) / "examples" / "demo.scn";
    ASSERT_TRUE(std::filesystem::exists(demo)) << demo;
    ScenarioParse parsed = parseScenario(meridian::readHostFile(demo));
    for (const ScenarioError& error : parsed.errors)
        ADD_FAILURE() << "demo.scn:" << error.line << ": " << error.message;
}

}  // namespace
}  // namespace tncsim
