// The screen guard, a wipe over the whole screen whose mode `abortFlag` selects. The console,
// RELAY and GATHER all use it; the ring tone is common/ring_tone.
#pragma once

#include "common/handover.h"
#include "common/time_limits.h"
#include "platform/machine.h"

namespace meridian {

// Modes by `abortFlag`: 0 curtains and "Screen Guard!", 1 blue wipe left to right, 2 and 3
// black wipe right to left with a tone, 4 white-on-blue wipe left to right. Any other value
// is taken as 0.
void runScreenGuard(Machine& machine, HandoverBlock& block);

}  // namespace meridian
