// The console's subsystems wired into its table of entries: the one place that knows which
// routine of which subsystem a console key, clock check or line starts.
#pragma once

#include "common/handover.h"
#include "console/console.h"
#include "console/mainloop.h"
#include "platform/machine.h"

namespace meridian {

// The entries that need only the console's state: the utilities (logo, who connected, the check
// for mail, message search and copy) and the host-mode exit sequences.
void wireConsoleEntries(SubsystemEntries& entries);

// All of the station's entries: those above, file transfer, the Message Thief and the header
// filter (which keep state of their own in the loop's life).
void wireStationEntries(LoopState& loop);

// MERIDIAN with every subsystem wired in: the program the main runs.
void runMeridianStation(Machine& machine, HandoverBlock& block);

}  // namespace meridian
