// Who connected: the callers the PBBS program logged in WHO.CON with the free memory
// figures, and the F8 screen around it with the forwarding hold state.
#pragma once

#include "common/time_limits.h"
#include "console/console.h"

namespace meridian {

void whoConnected(Console& console);

// F8: nothing while connected or while a capture is active.
void whoConnectedKey(Console& console);

}  // namespace meridian
