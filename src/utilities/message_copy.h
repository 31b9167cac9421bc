// Copy a message into a directory (ALT Z): a stored message becomes a plain text file in one of
// the station's file directories under \BBS, without its header block, routing lines and empty
// lines. The console's frame around it (the saved screen, the TNCs quieted and woken) is
// console/keys'.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time_limits.h"
#include "console/console.h"

namespace meridian {

// Width of the print zones the directories are shown in.
constexpr int kCopyZoneColumns = 14;

// ALT Z: lists the message directory, asks for the message number, the directory and the new
// name, copies the message, and starts again until the operator ends it.
void copyMessage(Console& console);

// The directories of a \BBS listing (in the shell's DIR layout) that a message may be copied
// into: subdirectories other than the system's own (the logs, the forwarder's tables, the
// message base), in the order listed, names without trailing blanks.
std::vector<std::string> offeredDirectories(std::string_view listing);

// A plain DOS file name: 1 to 8 name characters, optionally a dot and 1 to 3 more; no path
// characters, wildcards, blanks or "..".
bool plainFileName(std::string_view name);

// A line of a message that the copy keeps: not a header line ("### "), not a routing line
// ("R:"), not empty.
bool keptInCopy(std::string_view line);

// Copies the kept lines of `in` to `out`, each ended with CR LF, whatever their length (read in
// pieces, so memory stays bounded); `shown` gets the first bytes of every kept line.
void copyKeptLines(DosFile& in, DosFile& out, const std::function<void(std::string_view)>& shown);

}  // namespace meridian
