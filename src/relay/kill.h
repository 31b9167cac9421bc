// RELAY's kill command and purge: the store's kill (store/kill.h) under RELAY's counted error
// handling, with its results on the screen and, unless quiet, on the link. Who is killed (the
// dialogue's kill list) is decided elsewhere.
#pragma once

#include <string_view>

#include "relay/relay_state.h"
#include "store/kill.h"

namespace meridian {

// The kill routine: reads `commandLine` ("K 12 15 "), `partnerCall` (nothing happens when it is
// empty) and `quietMode` (0 also sends the results to the link); returns with `commandLine`
// empty and the keyboard buffer emptied. A directory that cannot be read or written changes
// nothing.
void killMessages(Relay& relay);
void killMessages(Relay& relay, StoreFiles& files);

// Delivered personal mail ("12 15 ") killed as the forwarder kills it: quietly (`quietMode` 1),
// in the station's own name (`partnerCall` is `ownCall` for the kill and restored afterwards).
void killDelivered(Relay& relay, std::string_view numbers);

// The purge of an empty message base, announced with "Purging PBBS...". True when it purged.
bool purgeIfEmpty(Relay& relay);
bool purgeIfEmpty(Relay& relay, StoreFiles& files);

}  // namespace meridian
