// The reverse forwarder GATHER: polls one BBS after another for the mail it holds for this
// station, receives every message it announces into the message store, and hands back to
// MERIDIAN.
#pragma once

#include <string>
#include <string_view>

#include "common/handover.h"
#include "platform/machine.h"
#include "store/store.h"

namespace meridian {

// The run, from the curtain effect to the hand-back. Always ends by throwing HandOver to
// MERIDIAN, with the channels closed and `warmStart` 1, whatever happened on the way.
void runGather(Machine& machine, HandoverBlock& block);
// The same with the message store's files given (a test's drive that fills up).
void runGatherOnStore(Machine& machine, HandoverBlock& block, StoreFiles& storeFiles);

// The partner's callsign in a standard connect request ("C Q6UVW-1" gives "Q6UVW"): the text
// after "C " up to the first "-", blank or carriage return, at most 60 characters of it.
std::string partnerFromConnectRequest(std::string_view request);

}  // namespace meridian
