// The exchange with a connected neighbour once it is identified: the set-up of the TNC, the
// message loop over the neighbour's list from its last entry to its first, the list rewritten,
// the reverse turn ("F>") in which the neighbour's own mail is handed to the reception, and the
// disconnect with the kill of delivered personal mail. One message is offer's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "relay/relay_state.h"

namespace meridian {

// The phases of one exchange, in the order they run.
enum class ExchangePhase {
    SetUp,        // the TNC into converse mode, the list and the directory table loaded
    Messages,     // one message after another, from the last list position down
    ListUpdate,   // the list rewritten with what is left
    ReverseTurn,  // "F>": the neighbour's mail
    Disconnect,   // the link closed, the list deleted when empty, the kill, the work files
};

// The list as rewritten: the lines past the 350 handled first, in their order (so the next run
// reaches them), then the positions left, from the last to the first; emptied positions go.
std::string rewrittenList(const std::vector<std::string>& positions, const std::vector<std::string>& overflow);

// The list file rewritten from the positions as they stand (the rewrite after the offers). Made also
// as soon as a message is acknowledged, so that a crash never leaves a delivered message listed.
void writeNeighbourList(Relay& relay);

// The exchange with the neighbour `call` (its list \BBS\MFR\<call>.MFD): set-up, offers, reverse turn, disconnect.
void exchangeMessages(Relay& relay, std::string_view call);

}  // namespace meridian
