// The ring tone: the telephone trill when a caller connects.
#include "common/ring_tone.h"

namespace meridian {

void ringTone(Machine& machine, std::string_view soundOption) {
    if (soundOption == "SOUND=N") return;
    machine.setHotKey(4, HotKeyState::Off);
    machine.setHotKey(5, HotKeyState::Off);
    for (int i = 0; i < 30; ++i) {
        machine.tone(521, 0.5);
        machine.tone(6511, 0.5);
    }
}

}  // namespace meridian
