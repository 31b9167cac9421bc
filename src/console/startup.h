// MERIDIAN's start-up: the directory tree, PBBS.CNF's first section, COMPORT.SET, the small
// state files, the hand-over block, then the TNC link. Cold start when `warmStart` is 0.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"

namespace meridian {

// Lines of PBBS.CNF that MERIDIAN reads.
constexpr int kPbbsCnfFirstSectionLines = 21;

// The ten directories beside \MERIDIAN that a station needs.
extern const std::vector<std::string> kStationDirectories;

// The four lines COMPORT.SET is written with when it is missing or empty.
extern const std::vector<std::string> kComportDefaults;

// Everything before the main loop: ends the program on a first run or a bad PBBS.CNF.
void runStartup(Console& console);

// The start-up steps one by one, in their order (runStartup runs them all).
void makeDirectoryTree(Console& console);  // ends the program on a first run
void readPbbsCnf(Console& console);        // ends the program when PBBS.CNF is unusable
void readComportSet(Console& console);
void readStateFiles(Console& console);
void rewriteRelayBbs(Console& console);
void readMailHold(Console& console);

// The lines read from PBBS.CNF's first section applied to the console and the block, with the
// checks of each line. Returns the first fault (a missing line, serial parameters that cannot
// open a port); does no I/O.
struct PbbsCnfFault {
    int line;  // 1-based line of the first section
    std::string reason;
};
std::optional<PbbsCnfFault> applyPbbsCnfFirstSection(Console& console, const std::vector<std::string>& lines);

}  // namespace meridian
