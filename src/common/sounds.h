// The station's standard attention sound: 300 Hz for one clock tick. Whether a module sounds
// it only with "SOUND=Y" is the module's own rule, kept where it beeps.
#pragma once

#include "platform/machine.h"

namespace meridian {

inline constexpr double kAttentionHertz = 300;
inline constexpr double kAttentionTicks = 1;

inline void attentionBeep(Machine& machine) {
    machine.tone(kAttentionHertz, kAttentionTicks);
}

}  // namespace meridian
