// The daily maintenance run over the message base, in its order: LIMIT.MSG, the substitution
// files, the count, the record pass, the saved copies, the new directory, the kills, COUNT.MSG,
// the archive check, the address tables on days ending in 1 or 5, and OPTION.BAT. The steps
// live in their own files (limits, substitutions, base_limit, archive, table_repair); this one
// owns their order and the rule that a message file goes only once the directory without it
// is in place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/handover.h"
#include "platform/machine.h"
#include "store/store.h"

namespace meridian {

struct Console;
struct MaintenanceRun;
struct SubsystemEntries;

// The run as the console calls it (ALT E, 00:45, 07:17, "###CHANGE###", COUNT.MSG over 498).
void runMaintenance(Machine& machine, HandoverBlock& block);
// The same over given store files (tests fail or cut off single writes).
void runMaintenance(Machine& machine, HandoverBlock& block, StoreFiles& files);
void runMaintenance(Console& console);

// Set the console's entries for the maintenance and the forwarding-file clean-up.
void installMaintenanceEntries(SubsystemEntries& entries);

// Where the saved copy of message `number` goes in \BBS\DATABASE, given what is there:
// <n>.MSG when it is free or already holds this copy; else <n>_1.MSG to <n>_9.MSG, the first
// that is free or holds it (message numbers start again after a purge, so a copy of another
// message of the same number is never replaced). nullopt when all are taken.
std::optional<std::string> databaseCopyPath(
    long number, std::string_view copy,
    const std::function<std::optional<std::string>(const std::string&)>& readExisting);

// Delete the files of the drive's root whose names begin with "0" or "1": regular files only,
// never a directory or a symbolic link; each deletion is logged. Returns how many went.
int deleteRootStrayFiles(Machine& machine);

}  // namespace meridian
