// The forwarder RELAY.
#pragma once

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

void runRelay(Machine& machine, HandoverBlock& block);

}  // namespace meridian
