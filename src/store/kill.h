// Killing messages out of the message directory, and the purge of a message base whose
// directory has become empty. The plan of a kill is pure; the kill writes the new directory
// whole, puts it in place in one rename, and only then writes COUNT.MSG and deletes the message
// files, so a failure or a crash leaves the old directory or the new one. Who may kill what, and
// where the results are shown, is the caller's.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace meridian {

class DosDrive;

inline constexpr std::string_view kDirectoryWorkFile = "\\MSG\\MESSAGE.TMP";

// The numbers of a kill command with a blank before and after, so each stands between blanks:
// "K 12 15 " gives " 12 15  ".
std::string killNumberList(std::string_view commandLine);

// A directory line as a fixed field of 80 characters: cut, or padded with blanks.
std::string fixedDirectoryRecord(std::string_view line);

struct KillPlan {
    std::vector<std::string> keptRecords;    // 80-character records of the new directory
    std::vector<std::string> killedRecords;  // 80-character records taken out
    std::vector<long> killedNumbers;         // their numbers, in directory order
};
// Records whose leading number stands between blanks in `numberList` are killed; the others are
// kept when they begin with a number above 0 and dropped when they do not.
KillPlan planKill(std::string_view directoryContent, std::string_view numberList);

// COUNT.MSG as the kill writes it: a blank, the digits, a blank, CR LF.
std::string killCountText(long kept);

// One step of a store routine run under its caller's error handling: true when it succeeded,
// false when it failed (and the caller counted or noted the failure as it does).
using StoreStep = std::function<bool(const std::function<void()>&)>;

// The new directory (`content`, whole lines) under the work file's name, flushed, then renamed
// over MESSAGE.DAT in one `install` step. When that fails the work file is taken away again in
// a `cleanUp` step and MESSAGE.DAT is as it was. True when the new directory is in place.
bool installDirectory(StoreFiles& files, std::string_view content, const StoreStep& install, const StoreStep& cleanUp);

// How a kill tells its caller what it does.
struct KillSteps {
    StoreStep counted;  // a step whose failure counts (reading, installing, COUNT.MSG, deleting)
    StoreStep quiet;    // a step whose failure is only skipped (taking a work file away)
    // After the deletion of each killed message (deleted or not: its record is gone already).
    std::function<void(const std::string& record, long number)> killed;
};

// What a kill found and did.
enum class KillOutcome {
    DirectoryUnread,  // MESSAGE.DAT could not be read: nothing changed
    NothingFound,     // no record matched; COUNT.MSG was written with the kept count
    DirectoryKept,    // the new directory could not be put in place: nothing changed
    Killed,           // the new directory is in place, COUNT.MSG written, the files deleted
};

// The kill of the messages whose numbers stand between blanks in `numberList`.
KillOutcome killFromStore(StoreFiles& files, std::string_view numberList, const KillSteps& steps);

// The directories a purge empties, in order (a file or a pattern of files).
extern const std::vector<std::string_view> kPurgedFiles;

// The purge: only when MESSAGE.DAT was really read and found empty (a missing one is created
// empty, as the station always did). Every step is `quiet`. Returns true when it purged.
bool purgeEmptyStore(StoreFiles& files, const DosDrive& drive, const StoreStep& quiet);

}  // namespace meridian
