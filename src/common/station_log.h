// The station's event log, for the operator who was not watching: one line per event (a start,
// a forward session, a poll, a caller, the upkeep, a lost TNC, an error), each beginning with
// the date and time, appended to \MERIDIAN\STATION.LOG and given to the machine's standard
// error (the journal, under a service manager). The file is kept to a bounded size: over the
// limit, the older half goes. The same bounded append keeps other ever-growing logs in hand.
// Never pass a secret (a password, a login answer) in the text.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/drive.h"
#include "platform/machine.h"

namespace meridian {

inline constexpr std::string_view kStationLogFile = "\\MERIDIAN\\STATION.LOG";
inline constexpr std::uint64_t kStationLogLimitBytes = 256 * 1024;

// "MM-DD-YYYY HH:MM:SS " + text, to the log file and to standard error. A file that cannot be
// written costs the line there and nothing else; no hot key runs.
void logEvent(Machine& machine, std::string_view text);

// Appends `line` (CR LF added) to the file; when the file is then longer than `limitBytes`, it
// is replaced (whole, by a rename) with its newer half, cut at a line start. Throws DosError
// when the append fails; a failed trim leaves the longer file.
void appendToBoundedFile(const DosDrive& drive, std::string_view dosPath, std::string_view line,
                         std::uint64_t limitBytes);

}  // namespace meridian
