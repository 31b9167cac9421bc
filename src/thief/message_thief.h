// The Message Thief: the TNC in host mode, the monitored traffic on the screen, the capture
// of bulletins other stations forward to each other, its keys and its ways out, and host mode
// left again with the TNC checked to answer in command mode. The frame rules are in capture,
// the checks and the store in capture_store, the settings in thief_config.
#pragma once

#include <functional>
#include <string>

#include "common/time_limits.h"
#include "console/console.h"
#include "console/mainloop.h"

namespace meridian {

// What the Thief remembers from one entry to the next while the console runs.
struct ThiefMemory {
    long maintenanceDay = -1;  // the day the 07:17 maintenance last ran from the Thief
};

struct ThiefRun {
    Console& console;
    ThiefMemory& memory;
    std::function<void(Console&)> dailyMaintenance;  // empty: none
};

// The Thief's entry: returns when it is left. The console's mode tells who called it: terminal
// mode is the operator's ALT B; PBBS-ready mode the automatic mode or the protected hour.
void runMessageThief(ThiefRun run);

// Sets the console's entries for the Thief and the header filter.
void installThiefEntries(LoopState& state);

// Host mode left for one TNC type ("K" or other), without the check.
void leaveHostMode(Console& console, bool kantronics, const std::string& kantronicsExit, const std::string& otherExit);
// The other type's exit sequence, then the host settings of both types undone and a restart.
void leaveHostModeEitherWay(Console& console, bool kantronics, const std::string& kantronicsExit,
                            const std::string& otherExit);
// True when the TNC answers a CR with its "cmd:" prompt within a few seconds.
bool tncAnswersCommandPrompt(Console& console);

}  // namespace meridian
