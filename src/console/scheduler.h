// The console's clock-driven work and its hand-overs: the minute latch and the clock checks
// (maintenance, OPTION.BAT, the check for mail with the hand-over to RELAY), the protected
// hour, ALT M hold and forced forward, ALT N to GATHER, F4 and a caller's connect to the
// PBBS program, ALT V protect, and the screen dump written before every hand-over.
#pragma once

#include <string>
#include <string_view>

#include "console/mainloop.h"

namespace meridian {

// True when the two digits occur in the text (the substring test of the forwarding minutes).
bool digitsOccurIn(std::string_view text, int value);

// The clock checks, run when no key is pending and the minute latch is clear.
void runClockChecks(LoopState& state);
// Clear the minute latch on a pass whose seconds read "00".
void resetMinuteLatch(LoopState& state);
// The protected hour (every pass).
void protectedHour(LoopState& state);

// The daily maintenance with its frame, ending in the mode switch into PBBS-ready mode.
void scheduledMaintenance(LoopState& state);

// Check for mail and what the console does afterwards; sets `forwardDue`.
void checkMailAndSettle(LoopState& state);

// Write the scroll-back to SCRNDMP.TXT and hand over to the program by name.
[[noreturn]] void handOver(LoopState& state, const std::string& program);

// Show that the PBBS program could not be started, and disconnect the caller.
void pbbsNotStarted(LoopState& state, int errorNumber);

void holdMailKey(LoopState& state);        // ALT M
void reverseForwardKey(LoopState& state);  // ALT N
void localPbbsKey(LoopState& state);       // F4
void protectKey(LoopState& state);         // ALT V
// A caller's connect report in PBBS-ready mode.
[[noreturn]] void handCallerToPbbs(LoopState& state);

}  // namespace meridian
