// Killing the caller's own messages through RELAY's kill routine.
#include "pbbs/killing.h"

#include <algorithm>

#include "common/text_rules.h"
#include "pbbs/listing.h"
#include "pbbs/sysop.h"
#include "relay/kill.h"
#include "relay/relay_state.h"

namespace meridian {

bool privilegedCall(std::string_view privilegedCalls, std::string_view callerBase) {
    const std::string caller = upperCase(baseCall(callerBase));
    if (caller.empty()) return false;
    std::string call;
    for (const char c : std::string(privilegedCalls) + " ") {
        if (c == ' ' || c == ',' || c == ';' || c == '/' || c == '\t') {
            if (!call.empty() && upperCase(baseCall(call)) == caller) return true;
            call.clear();
        } else {
            call += c;
        }
    }
    return false;
}

bool mayKill(const DirectoryEntry& entry, std::string_view callerBase, bool privileged) {
    if (privileged) return true;
    const std::string caller = fieldCall(callerBase);
    return !caller.empty() && (fieldCall(entry.to) == caller || fieldCall(entry.from) == caller);
}

KillSorting sortKillNumbers(std::string_view directoryContent, const std::vector<long>& numbers,
                            std::string_view callerBase, bool privileged) {
    const std::vector<DirectoryLine> lines = directoryLines(directoryContent);
    KillSorting sorting;
    for (const long number : numbers) {
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [&](const DirectoryLine& line) { return line.entry.number == number; });
        if (found == lines.end()) {
            sorting.missing.push_back(number);
        } else if (mayKill(found->entry, callerBase, privileged)) {
            sorting.allowed.push_back(number);
        } else {
            sorting.refused.push_back(number);
        }
    }
    return sorting;
}

std::string killCommandLine(const std::vector<long>& numbers) {
    std::string line = "K ";
    for (const long number : numbers) line += std::to_string(number) + " ";
    return line;
}

namespace {

// Runs the kill routine for numbers the caller may kill, then tells which are gone. The
// routine's own report stays on the screen: it would send the directory records to the link
// as they are stored, and a stored subject may hold the TNC's stream-switch characters.
void runKill(Pbbs& pbbs, const std::vector<long>& allowed) {
    if (allowed.empty()) return;
    HandoverBlock& b = pbbs.block;
    {
        const LentFields lent(b);
        b.commandLine = killCommandLine(allowed);
        b.partnerCall = pbbs.caller;
        b.requesterCall = pbbs.caller;
        b.quietMode = 1;
        Relay relay(pbbs.machine, b);
        killMessages(relay);
    }

    const std::vector<DirectoryLine> after = directoryLines(readDirectory(pbbs.machine));
    for (const long number : allowed) {
        const bool still = std::any_of(after.begin(), after.end(),
                                       [&](const DirectoryLine& line) { return line.entry.number == number; });
        sendToCaller(pbbs, "Message #" + std::to_string(number) + (still ? " could not be killed." : " killed."));
    }
}

}  // namespace

void killNumbers(Pbbs& pbbs, const std::vector<long>& numbers) {
    const KillSorting sorting =
        sortKillNumbers(readDirectory(pbbs.machine), numbers, pbbs.callerBase, hasSysopRights(pbbs));
    for (const long number : sorting.missing) sendToCaller(pbbs, "Message #" + std::to_string(number) + " doesn't exist.");
    for (const long number : sorting.refused)
        sendToCaller(pbbs, "Message #" + std::to_string(number) + " not TO or FROM you " + pbbs.callerBase + ".");
    runKill(pbbs, sorting.allowed);
}

void killMessagesForCaller(Pbbs& pbbs) {
    std::vector<long> numbers;
    const std::string caller = fieldCall(pbbs.callerBase);
    for (const DirectoryLine& line : directoryLines(readDirectory(pbbs.machine))) {
        if (fieldCall(line.entry.to) == caller) numbers.push_back(line.entry.number);
    }
    if (numbers.empty()) {
        sendToCaller(pbbs, "No messages for you.");
        return;
    }
    runKill(pbbs, numbers);
}

}  // namespace meridian
