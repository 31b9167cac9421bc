// A simulated TNC driven directly as a serial device on a clock of the test's own: bytes in,
// time forward, what the TNC sent out collected. No program and no machine involved.
#pragma once

#include <string>
#include <string_view>

#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace tncsim::testing {

inline Scenario scenarioFrom(std::string_view text) {
    ScenarioParse parsed = parseScenario(text);
    return parsed.scenario;
}

struct TncHarness {
    explicit TncHarness(Scenario scenario = {}, std::string name = "TNC1")
        : air(std::move(scenario)), tnc(air, std::move(name)) {
        tnc.setOutput([this](std::string_view bytes) { output += bytes; });
        meridian::SerialSettings settings;
        tnc.lineOpened(settings, now);
    }

    // Bytes from the program, then time moves on a little so answers are out.
    void type(std::string_view bytes, Micros afterMicros = 10'000) {
        tnc.receive(bytes, now);
        run(afterMicros);
    }
    void line(std::string_view text) { type(std::string(text) + "\r"); }

    // Move the clock, running the TNC (and the air) at every time it asks for.
    void run(Micros duration) {
        Micros until = now + duration;
        for (int guard = 0; guard < 1'000'000; ++guard) {
            std::optional<Micros> wake = tnc.nextWake();
            if (!wake || *wake > until) break;
            now = std::max(now, *wake);
            tnc.advance(now);
        }
        now = until;
        tnc.advance(now);
    }
    void runSeconds(double seconds) { run(static_cast<Micros>(seconds * 1e6)); }

    // What the TNC sent since the last take.
    std::string take() {
        std::string taken;
        taken.swap(output);
        return taken;
    }

    Micros now = 1'000'000'000;
    Air air;
    Tnc tnc;
    std::string output;
};

}  // namespace tncsim::testing
