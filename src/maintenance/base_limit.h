// The record pass of the daily run: which directory record goes, which stays, which is saved
// to \BBS\DATABASE and which gets the callsign substitutions. The decision for one record is a
// pure function; the pass over MESSAGE.DAT shows each record in its colour, checks the keyboard
// once per record without waiting, and gives the plan that daily_run carries out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "maintenance/limits.h"
#include "maintenance/substitutions.h"

namespace meridian {

struct MaintenanceRun;

// The daily run handles every directory line as a field of this many characters.
constexpr std::size_t kMaintenanceRecordChars = 79;

// A directory line cut or padded with blanks to 79 characters.
std::string maintenanceRecord(std::string_view line);

// The numbers of MESSAGE.FWD's lines (the messages still to forward).
std::unordered_set<long> pendingForwardNumbers(std::string_view forwardContent);

enum class RecordFate {
    KeptProtected,  // "*" in column 47, stored today, the own call in it, or type "P"
    Dropped,        // no message number: left out without a word
    KilledOldest,   // one of the oldest E records
    KilledSaved,    // matched a keyword in kill mode: copied, then removed
    Kept,           // kept (saved when savedCount > 0), maybe with substitutions
};

struct RecordDecision {
    RecordFate fate = RecordFate::Kept;
    long number = 0;
    int savedCount = 0;           // keywords found in columns 1-28 (the save list gets it that often)
    bool pendingForward = false;  // still to forward: kept unchanged
    std::string record;           // the record as written to the new directory
    bool substituted = false;     // a CHANGE.TO or CHANGE.AT line applied
};

struct PassRules {
    const Limits& limits;
    std::string today;  // MM-DD-YYYY
    std::string ownCall;
    long excess = 0;  // N - L
    const std::unordered_set<long>& pendingForward;
    const SubstitutionFiles& substitutions;
};

// The decision for the record at position `position` (1, 2, ... in file order).
RecordDecision decideRecord(std::string_view line, long position, const PassRules& rules);

struct PassPlan {
    std::vector<RecordDecision> decisions;  // every record in file order, dropped ones included
    long kept = 0;
};

// The pass over the directory's lines: each record decided and shown; the keyboard checked
// before each record (a key ends the run); the memory figure watched.
PassPlan runRecordPass(MaintenanceRun& run, const std::vector<std::string>& lines, const PassRules& rules);

}  // namespace meridian
