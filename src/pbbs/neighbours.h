// Who is a neighbour: a station the operator named for forwarding, by a line of RELAY.BBS or a
// connect script in \BBS\MFR. Only such a caller is served as a forwarding partner when it sends
// a system identifier; to anyone else the identifier is a line like any other.
#pragma once

#include <string_view>
#include <vector>

#include "pbbs/pbbs_state.h"
#include "reception/routing.h"

namespace meridian {

// True when a RELAY.BBS line names the call (columns 1-6, both compared without SSID).
bool routingFileNames(const std::vector<RoutingLine>& routingLines, std::string_view callerBase);

// True when the station forwards with the caller: a RELAY.BBS line names it, or a connect script
// \BBS\MFR\<call>.CON with at least one line is there for it (the script's name compared
// without SSID). A file that cannot be read names nobody.
bool isNamedNeighbour(Pbbs& pbbs);

}  // namespace meridian
