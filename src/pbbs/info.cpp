// The I command's text and the call limit setting.
#include "pbbs/info.h"

#include <algorithm>

#include "common/text_rules.h"
#include "store/store.h"

namespace meridian {

namespace {
constexpr std::size_t kInfoLineMaxBytes = 255;
}

std::vector<std::string> infoLines(const std::optional<std::string>& infoFile, std::string_view ownCall,
                                   std::string_view locationText) {
    std::vector<std::string> lines;
    if (infoFile) {
        for (const std::string& line : splitLines(*infoFile)) {
            if (lines.size() >= kInfoMaxLines) break;
            lines.push_back(cutTo(withoutControlBytes(line), kInfoLineMaxBytes));
        }
        while (!lines.empty() && trimBlanks(lines.back()).empty()) lines.pop_back();
    }
    if (!lines.empty()) return lines;
    const std::string location = trimBlanks(locationText);
    lines.push_back("This is " + std::string(ownCall) + "'s PBBS" + (location.empty() ? "." : ", " + location + "."));
    lines.push_back("Mail is forwarded to and from the neighbour BBSs at set times.");
    return lines;
}

CallLimit parseCallLimit(const std::optional<std::string>& settingsFile) {
    CallLimit limit;
    if (!settingsFile) return limit;
    const std::vector<std::string> lines = splitLines(*settingsFile);
    const std::string first = lines.empty() ? std::string() : trimBlanks(lines.front());
    if (first.empty()) return limit;
    const bool digits =
        first.size() <= 4 && std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int minutes = digits ? std::stoi(first) : 0;
    if (minutes < 1 || minutes > kLongestCallMinutes) {
        limit.bad = true;
        return limit;
    }
    limit.minutes = minutes;
    return limit;
}

}  // namespace meridian
