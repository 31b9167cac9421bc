// Connecting to one neighbour: the stream and the radio port, the connect script sent line by
// line (every line but the last must bring the TNC's connect confirmation), the countdown, and
// the texts that say the connect has succeeded or failed. The identification follows in
// identify; choosing the neighbour and its TNC is the run's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "relay/relay_state.h"

namespace meridian {

inline constexpr std::string_view kSubPortFile = "\\MERIDIAN\\SUBPORT.TNC";

// The countdown of the connect and of the identification, in one-second passes.
constexpr int kConnectCountdown = 181;

enum class ConnectOutcome {
    Connected,  // a connected text came after the last script line
    Failed,     // a fail text, an expired countdown, or a script without its last confirmation
    Aborted,    // a key, or `abortFlag` found set: the run ends
};

// The connect script \BBS\MFR\<call>.CON as its lines; nullopt when it cannot be opened.
std::optional<std::vector<std::string>> readConnectScript(Relay& relay, std::string_view call);

ConnectOutcome connectToNeighbour(Relay& relay, std::string_view call, const std::vector<std::string>& script);

}  // namespace meridian
