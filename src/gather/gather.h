// The reverse forwarder GATHER.
#pragma once

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

void runGather(Machine& machine, HandoverBlock& block);

}  // namespace meridian
