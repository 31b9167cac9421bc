// The console's main loop, where every start ends.
#pragma once

#include "console/console.h"

namespace meridian {

// Runs until a hand-over, a restart or the end of the program.
void runMainLoop(Console& console);

}  // namespace meridian
