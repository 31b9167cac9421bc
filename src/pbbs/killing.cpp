// Killing the caller's own messages through the store's kill.
#include "pbbs/killing.h"

#include <algorithm>

#include "common/text_rules.h"
#include "pbbs/listing.h"
#include "pbbs/sysop.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "store/kill.h"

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

// Shows one line of the kill's report in a colour, then goes back to the normal text colour.
void showKillLine(Pbbs& pbbs, std::string_view text, int colour) {
    TextScreen& screen = pbbs.machine.screen();
    screen.setColours(colour, screen.background());
    screen.printLine(text);
    screen.setColours(static_cast<int>(pbbs.block.textColour), screen.background());
}

// Runs the store's kill for numbers the caller may kill, then tells which are gone. The kill's
// own report stays on the screen: it would send the directory records to the link as they are
// stored, and a stored subject may hold the TNC's stream-switch characters.
void runKill(Pbbs& pbbs, const std::vector<long>& allowed) {
    if (allowed.empty()) return;
    Machine& m = pbbs.machine;
    {
        DriveStoreFiles files(m.drive());
        KillSteps steps;
        steps.counted = [&m](const std::function<void()>& step) {
            try {
                step();
                return true;
            } catch (const DosError& error) {
                m.debug("PBBS: kill step skipped, ERROR #" + std::to_string(error.number()) + " " + error.what());
                return false;
            }
        };
        steps.quiet = steps.counted;
        steps.killed = [&pbbs](const std::string& record, long number) {
            showKillLine(pbbs, trimBlanks(record), colour::kYellow);
            showKillLine(pbbs, "===> Message #" + std::to_string(number) + " KILLED <===", colour::kLightRed);
        };
        killFromStore(files, killNumberList(killCommandLine(allowed)), steps);
        // Keys typed during a kill are dropped, as the kill routine always did.
        while (!m.inkey().empty()) {}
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
    for (const long number : sorting.missing)
        sendToCaller(pbbs, "Message #" + std::to_string(number) + " doesn't exist.");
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
