// The main loop with the simulated TNC and frames heard from the air: the character 128 that
// restarts the station in PBBS-ready mode counts only when the TNC sends it itself, never
// when it is in the text of a frame another station sent.
#include "console/mainloop_station.h"

#include <map>
#include <memory>

#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace meridian::testing {
namespace {

constexpr sim::Micros kSecond = LoopStation::kSecond;

// TNC 1 as the simulator runs it, with bytes of the TNC's own said at set times (what a TNC
// sends when it resets itself).
class SimulatedTnc : public sim::Device {
public:
    explicit SimulatedTnc(const std::string& scenarioText) {
        tncsim::ScenarioParse parsed = tncsim::parseScenario(scenarioText);
        EXPECT_TRUE(parsed.errors.empty());
        tnc_.reset();  // a TNC leaves the air it is on: before that air goes
        air_ = std::make_unique<tncsim::Air>(parsed.scenario);
        tnc_ = std::make_unique<tncsim::Tnc>(*air_, "TNC1");
        tnc_->setOutput([this](std::string_view bytes) { send(bytes); });
    }

    void sayAt(sim::Micros at, std::string bytes) { own_.emplace(at, std::move(bytes)); }

    void lineOpened(const SerialSettings& settings, sim::Micros now) override { tnc_->lineOpened(settings, now); }
    void lineClosed(sim::Micros now) override { tnc_->lineClosed(now); }
    void receive(std::string_view bytes, sim::Micros now) override { tnc_->receive(bytes, now); }
    void advance(sim::Micros now) override {
        tnc_->advance(now);
        while (!own_.empty() && own_.begin()->first <= now) {
            send(own_.begin()->second);
            own_.erase(own_.begin());
        }
    }
    std::optional<sim::Micros> nextWake() const override {
        std::optional<sim::Micros> wake = tnc_->nextWake();
        if (!own_.empty() && (!wake || own_.begin()->first < *wake)) wake = own_.begin()->first;
        return wake;
    }

    const tncsim::Air& air() const { return *air_; }

private:
    std::unique_ptr<tncsim::Air> air_;
    std::unique_ptr<tncsim::Tnc> tnc_;
    std::multimap<sim::Micros, std::string> own_;
};

struct Character128Case {
    const char* name;
    const char* frames;   // chatter frames heard from the air (scenario lines)
    double ownAtSeconds;  // when the TNC sends a 128 of its own; 0 = never
    const char* ownBytes;
    LoopEnd::Kind kind;
};

class Character128Table : public ::testing::TestWithParam<Character128Case> {};

TEST_P(Character128Table, RestartsOnlyOnTheTncsOwnCharacter) {
    const Character128Case& c = GetParam();
    LoopStation station;
    SimulatedTnc tnc("chatter\n" + std::string(c.frames) + "end\n");
    station.machine.detach("COM1");
    station.machine.attach("COM1", tnc);
    if (c.ownAtSeconds > 0) {
        tnc.sayAt(station.start() + static_cast<sim::Micros>(c.ownAtSeconds * kSecond), c.ownBytes);
    }
    const LoopEnd end = station.runFor(90);
    EXPECT_EQ(end.kind, c.kind) << station.machine.screen().text();
    // The frames, 128 and all, were on the air and reached the console.
    const std::string received = station.machine.receivedFrom("COM1");
    EXPECT_NE(received.find("N0BAD>"), std::string::npos);
    EXPECT_NE(received.find('\x80', received.find("N0BAD>")), std::string::npos);
}

// The station is in PBBS-ready mode from about 10 s on; the frames come 40 s after start.
INSTANTIATE_TEST_SUITE_P(
    Frames, Character128Table,
    ::testing::Values(
        Character128Case{"inABeaconsText", "  frame 40 N0BAD>BEACON UI hello \x80 there\n", 0, "", LoopEnd::Watchdog},
        Character128Case{"aloneOnTheSecondLineOfABeacon", "  frame 40 N0BAD>BEACON UI \"first line\\r\x80\"\n", 0, "",
                         LoopEnd::Watchdog},
        Character128Case{"atTheStartOfABeacon", "  frame 40 N0BAD>BEACON,N0DIG* UI \x80\x80 reset me\n", 0, "",
                         LoopEnd::Watchdog},
        Character128Case{"inTheTextOfAnInformationFrame",
                         "  frame 40 N0AAA>N0CCC C\n  frame 41 N0BAD>N0CCC I0 \"line one\\rline two\\r\x80\"\n", 0, "",
                         LoopEnd::Watchdog},
        Character128Case{"theTncsOwnAfterTheFrames", "  frame 40 N0BAD>BEACON UI hello \x80 there\n", 60, "\x80\r",
                         LoopEnd::Restart},
        Character128Case{"theTncsOwnBeforeItsSignOn", "  frame 40 N0BAD>BEACON UI hello\n", 60, "\x80\rTNC sign-on\r",
                         LoopEnd::Restart}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Many frames in a row, each with its 128: every one is a stranger's.
TEST(Character128, ABusyFrequencyNeverRestarts) {
    LoopStation station;
    SimulatedTnc tnc(
        "chatter\n"
        "  every 7\n"
        "  count 8\n"
        "  frame 30 N0BAD>BEACON UI \x80\n"
        "  frame 31 N0BAD>N0CCC I0 \"one\\rtwo\\r\x80 three\"\n"
        "  frame 33 N0ODD>ID UI \x80\x80\x80\n"
        "end\n");
    station.machine.detach("COM1");
    station.machine.attach("COM1", tnc);
    const LoopEnd end = station.runFor(100);
    EXPECT_EQ(end.kind, LoopEnd::Watchdog) << station.machine.screen().text();
}

}  // namespace
}  // namespace meridian::testing
