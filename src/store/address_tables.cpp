// The decisions on the address tables, the state table and the reject list.
#include "store/address_tables.h"

#include "common/text_rules.h"
#include "store/store.h"

namespace meridian {

namespace {

// A table line that can stand in an S line: not longer than a configuration line may be.
std::optional<std::string> usableAddress(std::string_view line) {
    if (line.size() > kMaxLineLength) return std::nullopt;
    std::string address = trimBlanks(withoutControlBytes(line));
    if (address.empty()) return std::nullopt;
    return address;
}

}  // namespace

// --- pure decisions ----------------------------------------------------------------------------

std::string extractRAddress(std::string_view rLine) {
    rLine = rLine.substr(0, kRLineMaxChars);
    std::string address;
    bool capturing = false;
    bool seenAt = false;
    for (char c : rLine) {
        if (c == '@') {
            capturing = true;
            seenAt = true;
            continue;
        }
        if (seenAt) {
            if (c == ' ') break;
            if (c == '-')
                capturing = false;  // an SSID is skipped
            else if (c == '.' && !capturing)
                capturing = true;
        }
        if (capturing && c != ':') address += c;
    }
    return address;
}

bool worthLearning(std::string_view address, std::string_view loadedTable) {
    return !contains(loadedTable, cutToFieldCall(address)) && address.size() >= kLearnedAddressMinChars &&
        !contains(address, "cmd:") && !contains(address, "_");
}

std::optional<std::string> bbsAddressFor(std::string_view bbsAddresses, std::string_view atBbs) {
    const std::string wanted = upperCase(atBbs);
    if (wanted.empty()) return std::nullopt;
    for (const std::string& line : splitLines(bbsAddresses)) {
        const std::string_view text(line);
        if (upperCase(trimBlanks(text.substr(0, text.find('.')))) != wanted) continue;
        if (std::optional<std::string> address = usableAddress(line)) return address;
    }
    return std::nullopt;
}

std::optional<std::string> homeAddressFor(std::string_view homeAddresses, std::string_view to) {
    const std::string wanted = upperCase(to);
    if (wanted.empty()) return std::nullopt;
    for (const std::string& line : splitLines(homeAddresses)) {
        const std::string_view head = std::string_view(line).substr(0, 6);
        if (upperCase(trimBlanks(head.substr(0, head.find_first_of(" @")))) != wanted) continue;
        if (std::optional<std::string> address = usableAddress(line)) return address;
    }
    return std::nullopt;
}

bool rejectListMatches(std::string_view rejectContent, std::string_view upperSLine) {
    for (const std::string& line : splitLines(rejectContent)) {
        if (line.size() > 2 && contains(upperSLine, line)) return true;
    }
    return false;
}

std::string reduceByStates(std::string_view statesContent, std::string_view value) {
    for (const std::string& line : splitLines(statesContent)) {
        std::string name = trimBlanks(line);
        if (name.empty()) continue;  // a blank line names no designator
        std::string designator = "." + upperCase(name);
        if (contains(value, designator)) return designator;
    }
    return std::string(value);
}

}  // namespace meridian
