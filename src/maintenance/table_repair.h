// The address-table repair of the daily run on days ending in 1 or 5: ADDRS.BBS and ADDRESS.BBS
// turned upside down (newest lines first), then every line checked, malformed lines and older
// duplicates dropped, and the results installed. The checks are pure functions; the tables
// are read to their end before anything is written, and each file is replaced in one step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meridian {

struct MaintenanceRun;

// The lines in reverse order, empty lines left out.
std::vector<std::string> invertedLines(const std::vector<std::string>& lines);

enum class LineVerdict {
    Written,         // goes into the repaired table
    DroppedQuietly,  // left out without a word
    DroppedShown,    // left out, shown at row 25 with a 900 Hz tick
};

struct CheckedLine {
    LineVerdict verdict;
    std::string text;  // the line as written or shown (leading "." removed, duplicate marked)
};

// The checks over an inverted table, line by line in order. The first line of each key (its
// first 6 characters, compared whole) is kept; later ones are duplicates.
std::vector<CheckedLine> checkBbsAddresses(const std::vector<std::string>& lines);
std::vector<CheckedLine> checkHomeAddresses(const std::vector<std::string>& lines);

// The repair step of the daily run (inversion, checks, installing).
void maintainAddressTables(MaintenanceRun& run);

}  // namespace meridian
