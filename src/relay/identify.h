// The identification once the link is up: the neighbour's system identifier answered with the
// station's own, or a TNC mailbox recognised by its "BYTES AVAIL" text; then the exchange runs.
// A disconnect, the TNC's prompt, a key or the countdown end it with nothing forwarded.
#pragma once

#include <string_view>

#include "relay/relay_state.h"

namespace meridian {

inline constexpr std::string_view kOwnSystemId = "[PU-4.37-NB$]";

// A system identifier that asks for the station's own in return: "[" and "-H" anywhere (as
// the station has always read it), or a bracketed identifier whose feature field (after its
// last "-", up to "]") holds "H", as "[FBB-7.0.11-AB1FHMRX$]" does.
bool identifierAsksForOurs(std::string_view upperText);

enum class IdentifyState {
    WaitingForIdentifier,  // nothing recognised yet
    IdentifierSeen,        // the neighbour's identifier: ours goes at its prompt
    OursSent,              // ours is sent: its prompt opens the exchange
    Mailbox,               // a TNC mailbox: its prompt opens the exchange
};

// Runs the identification and, when it succeeds, the exchange.
void identifyPartner(Relay& relay, std::string_view call);

}  // namespace meridian
