// The forwarder RELAY: the run over the neighbours that have lists, and the pieces of it that
// tests look at on their own (the neighbour table, the TNC channel set-up).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/handover.h"
#include "platform/machine.h"
#include "relay/relay_state.h"
#include "store/store.h"

namespace meridian {

// Runs RELAY to its hand-back to MERIDIAN (throws HandOver).
void runRelay(Machine& machine, HandoverBlock& block);
// The same with the message store's files given (a test's drive that fails or is cut off).
void runRelayOnStore(Machine& machine, HandoverBlock& block, StoreFiles& storeFiles);

// The callsigns of the list files in a DIR listing of \BBS\MFR, in listing order.
std::vector<std::string> neighboursInListing(std::string_view listing);
// At most 30 of them: all when there are no more; otherwise 30 from `startCall` on (wrapping),
// and `nextCall` the one the next run starts with, so that no neighbour waits run after run.
std::vector<std::string> neighbourTable(const std::vector<std::string>& listed, std::string_view startCall,
                                        std::string& nextCall);

// Channels 1 and 2 opened on the devices `addressedTnc` names, then the input drained.
void openTncChannels(Relay& relay);

}  // namespace meridian
