// What every Linux main does: build the Linux machine on the station's drive, take the block
// and channels handed over by the previous program, run the program, and perform the hand-over,
// restart or end it finishes with.
#pragma once

#include <optional>
#include <string_view>

#include "common/program.h"

namespace meridian {

// The version every program of the station answers --version with.
std::string_view programVersion();

// What the command line asks of a program that takes no arguments but --help and --version:
// the answer printed and its exit status (0; 2 with the usage on standard error for anything
// else), or nullopt when there are no arguments and the program is to run. Touches nothing.
std::optional<int> answerCommandLine(const char* name, int argc, char** argv, std::string_view usage);

// `name` is the program's own name ("MERIDIAN"); `argv[0]` finds its sibling executables. The
// command line is answered first (answerCommandLine), before anything touches the drive.
int runOnLinux(const char* name, const ProgramBody& body, int argc, char** argv, std::string_view usage);

}  // namespace meridian
