// The stand-in for the station's outside PBBS program, as a routine over the machine and the
// block, so that tests run it on the simulated machine; main.cpp runs it on Linux.
#pragma once

#include "common/handover.h"
#include "platform/machine.h"

namespace pbbs {

// Serves the caller on channel 1 (or, with `quietMode` 1, the operator at the keyboard), logs
// the call in WHO.CON and hands control back to MERIDIAN by name: always ends by throwing
// meridian::HandOver.
void runPbbs(meridian::Machine& machine, meridian::HandoverBlock& block);

}  // namespace pbbs
