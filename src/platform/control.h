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

// The station is asked to stop (SIGTERM or SIGHUP on Linux: the service manager, a closed
// session). Raised once, at a step boundary; each program puts its own state in order (host
// mode left, a link disconnected) and ends with status 0, handing nothing over.
struct StopRequest {};

}  // namespace meridian
