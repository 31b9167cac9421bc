// The logo screen: a wipe, the framed window "HH" and the lines of LOGO.TXT in it.
#pragma once

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

// Shows LOGO.TXT from the current directory; without it the wipe and the empty frame.
// Leaves `abortFlag` 1 when the file could not be read.
void showLogo(Machine& machine, HandoverBlock& block);

}  // namespace meridian
