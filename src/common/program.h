// A program of the station as a routine over the machine and the hand-over block, and the
// chain that performs hand-overs between programs inside one process (used by tests; the Linux
// mains exec the next program instead).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

// Runs until it throws HandOver, Restart or EndProgram.
using ProgramBody = std::function<void(Machine&, HandoverBlock&)>;

// Program names are upper case: "MERIDIAN", "RELAY", "GATHER", "PBBS".
using ProgramRegistry = std::map<std::string, ProgramBody>;

struct ChainStep {
    std::string program;  // the program that ran
    std::string endedBy;  // "HANDOVER <NAME>", "RESTART", "END <code>"
};

struct ChainResult {
    std::vector<ChainStep> steps;
    int exitCode = 0;
    bool stoppedByLimit = false;
};

// Run `first`, then each program it hands over to, keeping the block and the machine's open
// channels; a restart clears the block and closes the channels. Stops at EndProgram, at a
// program the registry does not hold (recorded as "MISSING"), or after `maxPrograms` runs.
ChainResult runChain(Machine& machine, HandoverBlock& block, const std::string& first, const ProgramRegistry& programs,
                     int maxPrograms = 20);

}  // namespace meridian
