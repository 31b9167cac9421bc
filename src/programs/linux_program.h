// What every Linux main does: build the Linux machine on the station's drive, take the block
// and channels handed over by the previous program, run the program, and perform the hand-over,
// restart or end it finishes with.
#pragma once

#include "common/program.h"

namespace meridian {

// `name` is the program's own name ("MERIDIAN"); `argv0` finds its sibling executables.
int runOnLinux(const char* name, const ProgramBody& body, const char* argv0);

}  // namespace meridian
