// The station's time limits, each a length of time on the clock with its unit in its name.
#pragma once

#include "platform/machine.h"

namespace meridian {

// A neighbour that says nothing for this long is gone: the wait for an S-line answer, a
// mailbox's prompt, the prompt after Ctrl-Z, a reverse turn, a poll, a forwarding session and
// a forwarded message's reception end when it runs out.
constexpr Micros kNeighbourSilenceMicros = 6 * 60 * 1'000'000LL;

}  // namespace meridian
