// The K and KM commands: which messages a caller may kill (those to or from the caller; any for
// the operator and for a caller with the sysop's rights, sysop), and the store's kill of the
// allowed numbers. A number the caller may not kill never reaches the kill.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pbbs/pbbs_state.h"
#include "store/store.h"

namespace meridian {

// True when `callerBase` is one of the calls of a `privilegedCalls` text (calls separated by
// blanks, commas, semicolons or slashes; SSIDs ignored).
bool privilegedCall(std::string_view privilegedCalls, std::string_view callerBase);

// True when the caller may kill the message.
bool mayKill(const DirectoryEntry& entry, std::string_view callerBase, bool privileged);

struct KillSorting {
    std::vector<long> allowed;  // to the kill routine
    std::vector<long> refused;  // not to or from the caller
    std::vector<long> missing;  // no such message
};
KillSorting sortKillNumbers(std::string_view directoryContent, const std::vector<long>& numbers,
                            std::string_view callerBase, bool privileged);

// The kill's command line for the numbers: "K " and each number followed by a blank.
std::string killCommandLine(const std::vector<long>& numbers);

// K n [n ...].
void killNumbers(Pbbs& pbbs, const std::vector<long>& numbers);
// KM: every message to the caller.
void killMessagesForCaller(Pbbs& pbbs);

}  // namespace meridian
