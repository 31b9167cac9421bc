// The active-TNC switch: channel 1 always reaches the active TNC, channel 2 the other
// one. Shared by the console and GATHER.
#pragma once

#include <string>
#include <string_view>

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

// The text a channel is opened with: device + parameters + ",CS0,DS0,CD0".
std::string channelOpenTextFor(std::string_view device, std::string_view comParams);

// Make the TNC named by `addressedTnc` the one on channel 1 and send it `portCommand`; with
// one TNC only the input is drained. `mode` is the caller's mode for the drain. A failing step
// is skipped.
void switchTnc(Machine& machine, HandoverBlock& block, std::string_view portCommand, int& mode);

}  // namespace meridian
