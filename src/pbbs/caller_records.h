// What the station remembers of each caller between calls: the name (N command) and the
// highest message number the caller has listed (L). One small file per base callsign under
// \BBS\NAME, named only from a callsign that passes the check below; written whole (a new
// file renamed over the old), so a crash leaves the old record or the new.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/drive.h"

namespace meridian {

inline constexpr std::string_view kCallerRecordDirectory = "\\BBS\\NAME";

struct CallerRecord {
    std::string name;
    long lastListed = 0;
};

// The record file of a base callsign: letters and digits only, 1 to 6 of them, at least one
// digit and one letter; nullopt for anything else (nothing is stored for it).
std::optional<std::string> callerRecordFile(std::string_view baseCall);

// The record file's content and back: the name on line 1, the last-listed number on line 2.
std::string formatCallerRecord(const CallerRecord& record);
CallerRecord parseCallerRecord(std::string_view content);

// A name as it is kept: letters, digits, blanks and . - ' only, at most 20 characters.
std::string cleanCallerName(std::string_view typed);

// The caller's record; empty when there is none or it cannot be read.
CallerRecord loadCallerRecord(const DosDrive& drive, std::string_view baseCall);
// Writes the record whole; false when the call is not a valid callsign or the write failed.
bool saveCallerRecord(const DosDrive& drive, std::string_view baseCall, const CallerRecord& record);

}  // namespace meridian
