// The station's texts and settings for its callers: the information text of the I command
// (\MERIDIAN\INFO.TXT, written by the operator) and the longest call (\MERIDIAN\PBBS.SET).
// Pure parts take the file's content; the reading is the session's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridian {

inline constexpr std::string_view kInfoFile = "\\MERIDIAN\\INFO.TXT";
inline constexpr std::string_view kSettingsFile = "\\MERIDIAN\\PBBS.SET";

constexpr int kDefaultCallMinutes = 60;
constexpr int kLongestCallMinutes = 24 * 60;
// At most this many lines of INFO.TXT are sent, each cut to the caller line bound.
constexpr std::size_t kInfoMaxLines = 60;

// The lines of the I command: INFO.TXT as the operator wrote it (bounded), or, when it is
// missing or empty, a short text made from the own call and the location text.
std::vector<std::string> infoLines(const std::optional<std::string>& infoFile, std::string_view ownCall,
                                   std::string_view locationText);

struct CallLimit {
    int minutes = kDefaultCallMinutes;
    bool bad = false;  // the file held something that is not a number of minutes
};
// PBBS.SET: its first line a whole number of minutes, 1 to 1440. Missing or empty: 60;
// anything else: 60 and `bad`.
CallLimit parseCallLimit(const std::optional<std::string>& settingsFile);

}  // namespace meridian
