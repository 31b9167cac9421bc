// The console program MERIDIAN: start-up, TNC link, main loop, keys and scheduler.
#pragma once

#include <functional>

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

struct LoopState;

// Fills in the console's table of subsystem entries; the program's main gives it
// (programs/meridian_entries), so the console is started with its subsystems wired in.
using EntryWiring = std::function<void(LoopState&)>;

void runMeridian(Machine& machine, HandoverBlock& block, const EntryWiring& wireEntries);

}  // namespace meridian
