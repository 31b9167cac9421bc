// The station's own PBBS program, as a routine over the machine and the block, so that tests run
// it on the simulated machine; programs/pbbs_main.cpp runs it on Linux.
#pragma once

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

// Serves the caller on channel 1 (or, with `quietMode` 1, the operator at the keyboard), logs
// the call in WHO.CON and hands control back to MERIDIAN by name, or to RELAY after a neighbour
// BBS has forwarded its mail and asked for ours: always ends by throwing HandOver.
void runPbbs(Machine& machine, HandoverBlock& block);

}  // namespace meridian
