// The jumps of the old programs as exceptions: a program ends by throwing one of these, and
// main (or the in-process chain in tests) performs what it asks for.
#pragma once

#include <string>

namespace meridian {

// Start another program by name ("MERIDIAN", "RELAY", "GATHER", "PBBS"); the block and the open
// serial channels pass to it unchanged.
struct HandOver {
    std::string program;
};

// Begin the same program again from its first step with everything cleared: no block, no channels.
struct Restart {};

// End the program; what it last showed stays on the terminal.
struct EndProgram {
    int exitCode = 0;
};

}  // namespace meridian
