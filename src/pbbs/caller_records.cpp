// The caller's name and last-listed number in \BBS\NAME, one file per checked callsign.
#include "pbbs/caller_records.h"

#include <algorithm>

#include "common/text_rules.h"
#include "pbbs/commands.h"
#include "pbbs/pbbs_state.h"
#include "platform/errors.h"
#include "store/store.h"

namespace meridian {

namespace {
constexpr std::size_t kCallMaxChars = 6;
bool isLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

std::optional<std::string> callerRecordFile(std::string_view baseCall) {
    const std::string call = upperCase(baseCall);
    if (call.empty() || call.size() > kCallMaxChars) return std::nullopt;
    if (!std::all_of(call.begin(), call.end(), [](char c) { return isLetter(c) || isDigit(c); })) return std::nullopt;
    if (std::none_of(call.begin(), call.end(), isDigit) || std::none_of(call.begin(), call.end(), isLetter))
        return std::nullopt;
    return std::string(kCallerRecordDirectory) + "\\" + call + ".USR";
}

std::string formatCallerRecord(const CallerRecord& record) {
    return cleanCallerName(record.name) + "\r\n" + std::to_string(std::max(0L, record.lastListed)) + "\r\n";
}

CallerRecord parseCallerRecord(std::string_view content) {
    const std::vector<std::string> lines = splitLines(content);
    CallerRecord record;
    if (!lines.empty()) record.name = cleanCallerName(lines[0]);
    if (lines.size() > 1)
        record.lastListed = std::clamp(wholeNumber(lines[1], kCounterNumber), 0L, kLargestMessageNumber);
    return record;
}

std::string cleanCallerName(std::string_view typed) {
    std::string name;
    for (const char c : trimBlanks(typed)) {
        const bool kept =
            isLetter(c) || isDigit(c) || (c >= 'a' && c <= 'z') || c == ' ' || c == '.' || c == '-' || c == '\'';
        if (kept && name.size() < kNameMaxChars) name += c;
    }
    return trimBlanks(name);
}

CallerRecord loadCallerRecord(const DosDrive& drive, std::string_view baseCall) {
    const std::optional<std::string> file = callerRecordFile(baseCall);
    if (!file) return {};
    const std::optional<std::string> content = readStationFile(drive, *file);
    return content ? parseCallerRecord(*content) : CallerRecord{};
}

bool saveCallerRecord(const DosDrive& drive, std::string_view baseCall, const CallerRecord& record) {
    const std::optional<std::string> file = callerRecordFile(baseCall);
    if (!file) return false;
    DriveStoreFiles files(drive);
    return skipOnError([&] {
               if (!drive.exists(kCallerRecordDirectory)) drive.makeDirectory(kCallerRecordDirectory);
               files.replace(*file, formatCallerRecord(record));
           }) == 0;
}

}  // namespace meridian
