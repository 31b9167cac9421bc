// The console's own route, MY-ADD.HAD: missing on a new station until a BBS connection has
// taken place. After one (a neighbour forwarding in, RELAY's exchange, GATHER's poll) it is
// written from the route RELAY and GATHER use, the second section's line 21, so that the
// console's forwarding keys work without the operator knowing the file. An existing route is
// never replaced.
#pragma once

#include <string_view>

#include "platform/drive.h"

namespace meridian {

inline constexpr std::string_view kOwnRouteFile = "\\MERIDIAN\\MY-ADD.HAD";

// Writes MY-ADD.HAD with the second section's route when the file is missing or holds no route
// and PBBS.CNF gives one; the file is written whole (a new file renamed over it). True when it
// was written. A file that cannot be read, PBBS.CNF missing, or a failed write leave things as
// they were.
bool supplyOwnRoute(const DosDrive& drive);

}  // namespace meridian
