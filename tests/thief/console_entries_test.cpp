// The Message Thief and the header filter as the running console calls them, with the
// station's own entries installed: "R:" lines heard in PBBS-ready mode start the Thief by
// itself, and each of its ways out (the idle time, "*** D", the MT.CNF hour) brings the
// console back to PBBS-ready mode with the TNC out of host mode; F6 switches the header filter
// on and a key switches it off again.
#include <gtest/gtest.h>

#include "console/mainloop_station.h"
#include "thief/thief_station.h"
#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace meridian::testing {
namespace {

constexpr sim::Micros kSecond = LoopStation::kSecond;

// Two bulletins forwarded from N0EEE to N0FFF from 60 s on: the first one's "R:" line, heard
// on the monitor, starts the Thief; the second is the one it can follow from its S line.
std::string twoBulletins() {
    return "set linkdelay 0.2\n"
           "feed N0EEE N0FFF\n"
           "  at 60\n"
           "  gap 2\n"
           "  paclen 64\n"
           "  message SB ALL @ WW < N0EEE $5001_N0EEE\n"
           "  title Hamfest on Sunday\n"
           "  text R:920123/1014Z @:N0EEE.#RIV.CA.USA.NA Rivertown\n"
           "  text The county hamfest opens at 8 am on Sunday.\n"
           "  message SB ALL @ WW < N0EEE $5002_N0EEE\n"
           "  title Net tonight\n"
           "  text R:920123/1019Z @:N0EEE.#RIV.CA.USA.NA Rivertown\n"
           "  text The traffic net meets tonight at 9 pm.\n"
           "end\n";
}

// A station whose TNC 1 is the simulator hearing `scenario`, with MT.CNF and the real entries.
class AirStation {
public:
    explicit AirStation(const std::string& scenario, const std::string& mtCnf)
        : air(parsed(scenario)), tnc(air, "TNC1") {
        station.machine.detach("COM1");
        station.machine.attach("COM1", tnc);
        station.writeBytes("MERIDIAN/MT.CNF", mtCnf);
    }

    static tncsim::Scenario parsed(const std::string& text) {
        tncsim::ScenarioParse parse = tncsim::parseScenario(text);
        EXPECT_TRUE(parse.errors.empty());
        return parse.scenario;
    }

    LoopEnd runFor(double seconds) {
        return station.runFor(seconds, [](LoopState& state) { wireStationEntries(state); });
    }

    // When the program first sent a text to the TNC at or after `from`; nullopt if never.
    std::optional<sim::Micros> sentAt(const std::string& text, sim::Micros from = 0) const {
        for (const tncsim::TranscriptEntry& entry : air.transcript().entries()) {
            if (entry.kind == tncsim::TranscriptKind::FromProgram && entry.at >= from &&
                entry.bytes.find(text) != std::string::npos) {
                return entry.at;
            }
        }
        return std::nullopt;
    }
    int sentCount(const std::string& text) const {
        int count = 0;
        for (const tncsim::TranscriptEntry& entry : air.transcript().entries()) {
            if (entry.kind == tncsim::TranscriptKind::FromProgram && entry.bytes.find(text) != std::string::npos)
                ++count;
        }
        return count;
    }
    // When the last frame holding `text` went over the air.
    std::optional<sim::Micros> lastOnAir(const std::string& text) const {
        std::optional<sim::Micros> at;
        for (const tncsim::TranscriptEntry& entry : air.transcript().entries()) {
            if (entry.kind == tncsim::TranscriptKind::Air && entry.bytes.find(text) != std::string::npos) at = entry.at;
        }
        return at;
    }

    LoopStation station;
    tncsim::Air air;
    tncsim::Tnc tnc;
};

struct WayOutCase {
    const char* name;
    std::string extraScenario;   // more traffic after the feed
    std::string leaveHour;       // MT.CNF line 6
    const char* afterFrame;      // the air frame the Thief leaves after ("": a time of day)
    double causeAtSeconds;       // with no frame: that time, in seconds after the start
    double notBeforeSeconds;     // it leaves this long after the cause at the earliest
    double leavesWithinSeconds;  // ...and at the latest
    double runSeconds;
};

void PrintTo(const WayOutCase& c, std::ostream* out) {
    *out << c.name;
}

class ThiefWayOut : public ::testing::TestWithParam<WayOutCase> {};

TEST_P(ThiefWayOut, RLinesStartTheThiefAndItsWayOutBringsTheConsoleBack) {
    const WayOutCase& c = GetParam();
    AirStation s(twoBulletins() + c.extraScenario, thiefConfig("Y", "BUCKET", c.leaveHour));
    const LoopEnd end = s.runFor(c.runSeconds);
    ASSERT_EQ(end.kind, LoopEnd::Watchdog) << s.station.machine.screen().text();
    const std::string screen = s.station.machine.screen().text();

    // Started by the R: line (the first bulletin was half over), so the second one is stored.
    const std::optional<sim::Micros> entered = s.sentAt("INT HOST");
    ASSERT_TRUE(entered.has_value()) << screen;
    EXPECT_GT(*entered, *s.lastOnAir("R:920123/1014Z"));
    EXPECT_EQ(s.station.read("BBS/RELAY/BID.NUM"), "1$5002_N0EEE\r\n") << screen;
    EXPECT_NE(s.station.read("MSG/1.MSG").find("The traffic net meets tonight at 9 pm.\r\n"), std::string::npos);

    // Left when the way out came, and not before.
    const std::optional<sim::Micros> left = s.sentAt("\xC0Q\xC0", *entered);
    ASSERT_TRUE(left.has_value()) << screen;
    const std::optional<sim::Micros> cause = *c.afterFrame != '\0'
        ? s.lastOnAir(c.afterFrame)
        : std::optional<sim::Micros>(s.station.start() + static_cast<sim::Micros>(c.causeAtSeconds * kSecond));
    ASSERT_TRUE(cause.has_value());
    EXPECT_GE(*left, *cause + static_cast<sim::Micros>(c.notBeforeSeconds * kSecond));
    EXPECT_LE(*left, *cause + static_cast<sim::Micros>(c.leavesWithinSeconds * kSecond));

    // Host mode left for a Kantronics TNC, which answers at its prompt, and the console is
    // back in PBBS-ready mode: its announcement switch goes to the TNC again.
    const std::optional<sim::Micros> bbs = s.sentAt("INT BBS", *left);
    ASSERT_TRUE(bbs.has_value());
    EXPECT_TRUE(s.sentAt("CONOK ON", *bbs).has_value()) << screen;
    EXPECT_EQ(s.tnc.mode(), tncsim::TncMode::Command);
    EXPECT_EQ(s.sentCount("INT HOST"), 1);
}

// The feed's last frames go over the air at about 60 + 2 * 40 s.
INSTANTIATE_TEST_SUITE_P(
    WaysOut, ThiefWayOut,
    ::testing::Values(
        // Four minutes without an information frame (the idle count runs in passes of a second).
        WayOutCase{"idleTime", "", "*", "F>", 0, 240, 260, 500},
        // A node tells its user that the link dropped: "*** D" in a monitored frame.
        WayOutCase{"disconnectText", "chatter\n  frame 200 N0NOD>N0USR I0 \"*** DISCONNECTED from N0XYZ\\r\"\nend\n",
                   "*", "*** DISCONNECTED from N0XYZ", 0, 0, 5, 300},
        // The hour of MT.CNF line 6 (the clock starts at 10:30:15): chatter keeps the Thief
        // from going idle until 11:00.
        WayOutCase{"leaveHour", "chatter\n  every 100\n  count 30\n  frame 200 N0AAA>N0CCC I0 \"still here\\r\"\nend\n",
                   "11", "", 29 * 60 + 45, 0, 10, 31 * 60}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// F6 in terminal mode: the filter locks on the first link with an information frame, shows its
// text once without the monitor headers or other links, starts over when the link ends and
// locks on the next one; a key while it follows a link starts it over, one while it selects
// switches it off and the terminal's key line is back.
TEST(HeaderFilterKey, F6LocksOnALinkDropsRepeatsRestartsAndAKeySwitchesItOff) {
    AirStation s(
        "set linkdelay 0.2\n"
        "chatter\n"
        "  frame 30 N0AAA>N0CCC C\n"
        "  frame 32 N0CCC>N0AAA UA\n"
        "  frame 35 N0AAA>N0CCC I0 \"Hello Carl, the net starts at nine.\\r\"\n"
        "  frame 40 N0OTH>N0ZZZ I0 \"Text of another link\\r\"\n"
        "  frame 45 N0AAA>N0CCC I0 \"Hello Carl, the net starts at nine.\\r\"\n"
        "  frame 50 N0AAA>N0CCC I1 \"Bring the new antenna.\\r\"\n"
        "  frame 60 N0AAA>N0CCC D\n"
        "  frame 70 N0BBB>N0DDD I0 \"After the restart.\\r\"\n"
        "end\n",
        thiefConfig());
    sim::SimMachine& machine = s.station.machine;
    const sim::Micros start = s.station.start();
    machine.pressKeyAt(start + 10 * kSecond, LoopStation::f(3));
    machine.pressKeyAt(start + 20 * kSecond, LoopStation::f(6));
    machine.pressKeyAt(start + 80 * kSecond, "x");
    machine.pressKeyAt(start + 85 * kSecond, "x");
    std::string onLink;
    std::string afterRestart;
    Timetable timetable;
    timetable.at(start + 57 * kSecond, [&] { onLink = machine.screen().text(); });
    timetable.at(start + 75 * kSecond, [&] { afterRestart = machine.screen().text(); });
    machine.attach("TIMETABLE", timetable);
    ScreenWatch on(machine, "Header filter now ON, F6 to toggle OFF.");
    machine.attach("WATCH", on);
    const LoopEnd end = s.runFor(100);
    machine.detach("WATCH");
    machine.detach("TIMETABLE");
    ASSERT_EQ(end.kind, LoopEnd::Watchdog) << machine.screen().text();

    ASSERT_TRUE(on.seenAt.has_value()) << machine.screen().text();
    EXPECT_GE(*on.seenAt, start + 20 * kSecond);
    EXPECT_TRUE(s.sentAt("MONI ON", *on.seenAt).has_value());
    // Locked on the first link's information frame: its text once, nothing else.
    EXPECT_EQ(countOf(onLink, "You are now monitoring <I> packets from N0AAA>N0CCC only..."), 1) << onLink;
    EXPECT_EQ(countOf(onLink, "Hello Carl, the net starts at nine."), 1) << onLink;
    EXPECT_EQ(countOf(onLink, "Bring the new antenna."), 1) << onLink;
    EXPECT_EQ(countOf(onLink, "Text of another link"), 0) << onLink;
    EXPECT_EQ(countOf(onLink, ": <I"), 0) << onLink;
    // The link's <D>: selecting again, and the next link is taken.
    EXPECT_EQ(countOf(afterRestart, "You are now monitoring <I> packets from N0BBB>N0DDD only..."), 1) << afterRestart;
    EXPECT_EQ(countOf(afterRestart, "After the restart."), 1) << afterRestart;
    EXPECT_EQ(countOf(afterRestart, "Bring the new antenna."), 0) << afterRestart;
    // Off: the terminal's key line again, the filter's text gone.
    const std::string after = machine.screen().text();
    EXPECT_EQ(countOf(after, "Header filter now ON"), 0) << after;
    EXPECT_EQ(countOf(after, "You are now monitoring"), 0) << after;
}

}  // namespace
}  // namespace meridian::testing
