// Fuzz target: any bytes from a program, in any mode and with any timing, are answered as a
// TNC answers them; the TNC never crashes and its buffers stay bounded.
#include <cstdint>
#include <string>

#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace {
const char* const kScenario = R"(
set ports 2
bbs N0BBS
  message SB ALL @ WW < N0BBS $1_N0BBS
  title t
  text b
end
node N0NOD
end
station N0BIN
  receivebinary
end
station N0CAL
  callin 1
  send hello
end
chatter
  frame 1 N0AAA>N0CCC I0 chatter
end
)";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tncsim::Scenario scenario = tncsim::parseScenario(kScenario).scenario;
    tncsim::Air air(scenario);
    tncsim::Tnc tnc(air, "TNC1");
    std::size_t output = 0;
    tnc.setOutput([&output](std::string_view bytes) { output += bytes.size(); });
    tnc.lineOpened(meridian::SerialSettings{}, 0);
    tncsim::Micros now = 0;
    // Each input byte below 8 moves time on (by 2^byte * 50 ms); the others go to the TNC.
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 8) {
            now += (tncsim::Micros{1} << data[i]) * 50'000;
            for (int step = 0; step < 1000; ++step) {
                std::optional<tncsim::Micros> wake = tnc.nextWake();
                if (!wake || *wake > now) break;
                tnc.advance(*wake);
            }
            tnc.advance(now);
            continue;
        }
        tnc.receive(std::string_view(reinterpret_cast<const char*>(data + i), 1), now);
    }
    if (tnc.commands().size() > 100'000) __builtin_trap();
    return 0;
}
