// The console program MERIDIAN: start-up, TNC link, main loop, keys and scheduler.
#pragma once

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

void runMeridian(Machine& machine, HandoverBlock& block);

}  // namespace meridian
