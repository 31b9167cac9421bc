// The TNC input drain: reads what the TNCs still send after a command or a switch
// until nothing more arrives. In the initialisation mode 3 it shows the answers line by line
// without the "cmd:" prompts; in every other mode it throws the bytes away.
#pragma once

#include "common/handover.h"
#include "common/time_limits.h"
#include "platform/machine.h"

namespace meridian {

// Longest answer line the mode-3 drain collects before it shows what it has.
constexpr std::size_t kDrainLineLimit = 255;

// Mode 3 = showing the answers while a cold start initialises the TNCs. `lineCounter` 1 in
// the block keeps the windows and colours as they are. Port 2 is read too with "TNC=2".
void drainTncInput(Machine& machine, HandoverBlock& block, int& mode);

// Bytes waiting on a channel, 0 for a channel that is not open or failed.
std::size_t bytesWaitingOrNone(Machine& machine, int channel);

}  // namespace meridian
