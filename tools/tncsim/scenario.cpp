// The scenario parser: plain text in, a Scenario or errors with line numbers out.
#include "tncsim/scenario.h"

namespace tncsim {

ScenarioParse parseScenario(std::string_view /*text*/) { return {}; }

Micros parseDuration(std::string_view /*text*/) { return -1; }

}  // namespace tncsim
