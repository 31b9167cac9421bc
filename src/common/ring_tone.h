// The ring tone, the telephone trill the console and GATHER sound when a caller connects.
#pragma once

#include <string_view>

#include "platform/machine.h"

namespace meridian {

// The telephone trill, unless the sound option is "SOUND=N". Switches F4 and F5 off.
void ringTone(Machine& machine, std::string_view soundOption);

}  // namespace meridian
