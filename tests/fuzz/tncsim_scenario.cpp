// Fuzz target: any text as a scenario parses to a scenario or to errors with line numbers,
// and whatever it parses to can be put on the air and run for a simulated while.
#include <cstdint>
#include <string>

#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tncsim::ScenarioParse parsed = tncsim::parseScenario(text);
    for (const tncsim::ScenarioError& error : parsed.errors) {
        if (error.line < 1 || error.message.empty()) __builtin_trap();
    }
    if (!parsed.ok()) return 0;
    tncsim::Air air(parsed.scenario);
    tncsim::Tnc tnc(air, "TNC1");
    tnc.lineOpened(meridian::SerialSettings{}, 0);
    tnc.receive("MYC N0STA\rC N0BBS\r", 0);
    tncsim::Micros now = 0;
    for (int step = 0; step < 2000; ++step) {
        std::optional<tncsim::Micros> wake = tnc.nextWake();
        if (!wake || *wake > 3'600'000'000) break;
        now = std::max(now, *wake);
        tnc.advance(now);
    }
    return 0;
}
