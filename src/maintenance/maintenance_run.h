// What every step of the daily maintenance shares while one run goes: the machine, the
// hand-over block, the store's files (so a test can fail or cut off any single write), the
// error flag of the run, and the way a key press or a memory shortage ends the whole run.
#pragma once

#include <string>
#include <string_view>

#include "common/handover.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "store/store.h"

namespace meridian {

namespace maintcolour = colour;

namespace maintpath {
inline constexpr std::string_view kLimits = "\\MERIDIAN\\LIMIT.MSG";
inline constexpr std::string_view kChangeTo = "\\BBS\\RELAY\\CHANGE.TO";
inline constexpr std::string_view kChangeAt = "\\BBS\\RELAY\\CHANGE.AT";
inline constexpr std::string_view kDatabase = "\\BBS\\DATABASE";
inline constexpr std::string_view kBackups = "\\BBS\\RELAY";
inline constexpr std::string_view kBbsAddressWork = "\\BBS\\RELAY\\ADDRS.BAK";
inline constexpr std::string_view kHomeAddressWork = "\\BBS\\RELAY\\ADDRESS.BAK";
}  // namespace maintpath

// Thrown to end the run at once (a key, too little memory, an error while a table is read):
// caught by the run's top, which then does only the run's last step.
struct MaintenanceEnded {
    std::string why;
};

struct MaintenanceRun {
    Machine& machine;
    HandoverBlock& block;
    StoreFiles& files;
    bool errorNoted = false;  // an error was noted: the work files are not installed
    long recordsSinceMemoryCheck = 0;
};

// The debug-log line of a failed step: "maintenance: ERROR #<n> <what>: <why>".
inline void logStepError(MaintenanceRun& run, std::string_view what, const DosError& error) {
    run.machine.debug("maintenance: ERROR #" + std::to_string(error.number()) + " " + std::string(what) + ": " +
                      error.what());
}

// One file step: a failure is noted in the run's error flag (and the debug log) and skipped.
template <typename Step>
bool notedStep(MaintenanceRun& run, std::string_view what, Step&& step) {
    return stepUnderPolicy(step, [&](const DosError& error) {
        run.errorNoted = true;
        logStepError(run, what, error);
    });
}

// A step whose failure is only logged (the run goes on and installs its work).
template <typename Step>
bool loggedStep(MaintenanceRun& run, std::string_view what, Step&& step) {
    return stepUnderPolicy(step, [&](const DosError& error) { logStepError(run, what, error); });
}

// Show one line in a colour on the current scroll window, then the normal text colour again.
void showMaintenanceLine(MaintenanceRun& run, std::string_view text, int colour);
// How far a long loop has got ("1200/10000"), drawn at a place every so many items and at
// the last one.
void showProgress(MaintenanceRun& run, int row, int col, std::size_t done, std::size_t total);
// The key check of a loop over records or lines: a key ends the run (MaintenanceEnded).
void endOnKey(MaintenanceRun& run);

}  // namespace meridian
