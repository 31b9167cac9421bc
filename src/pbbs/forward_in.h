// A neighbour BBS that connects to the station and forwards its mail: recognised by the system
// identifier it gives in answer to the station's (the greeting's first line), its S lines taken
// by the reception in forward mode, and its "F>" answered by handing the link to RELAY.
#pragma once

#include <string_view>

#include "pbbs/pbbs_state.h"
#include "store/store.h"

namespace meridian {

// The identifier the station's PBBS program greets a caller with. Its "H" (hierarchical
// addresses, which the reception takes) is what a calling forwarder waits for before it
// gives its own identifier: RELAY, calling another station of this kind, answers only that.
inline constexpr std::string_view kStationIdentifier = "[PU-4.37-HNB$]";

// True when a line from the caller is a BBS system identifier: "[", a name, "-", a version,
// "-", the feature letters and "$]".
bool isSystemIdentifier(std::string_view line);

// Serves the neighbour that sent `identifierLine` after the greeting, with the reception's refusal answers in the
// block as the session loaded them (loadRefusalAnswers). Returns when the neighbour leaves (or the
// link drops) without asking for the station's mail; after its "F>" it throws HandOver to
// RELAY with `partnerCall` set.
void serveForwardingPartner(Pbbs& pbbs, std::string_view identifierLine);
// The same with the store's files given (tests pass files that fail a write).
void serveForwardingPartner(Pbbs& pbbs, std::string_view identifierLine, StoreFiles& files);

}  // namespace meridian
