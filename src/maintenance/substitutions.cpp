// The CHANGE.TO and CHANGE.AT substitutions.
#include "maintenance/substitutions.h"

#include "common/text_rules.h"
#include "store/store.h"

namespace meridian {

namespace {

constexpr std::size_t kCallColumns = 6;
constexpr std::size_t kPaddedCallColumns = 7;
constexpr std::size_t kSubstitutedRecordChars = 78;

std::string column(std::string_view text, std::size_t first, std::size_t count) {
    if (first - 1 >= text.size()) return {};
    return std::string(text.substr(first - 1, count));
}

bool blank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// Replace the 6-column field at `fieldColumn` (and the separator after it) by the new call.
std::optional<std::string> substituteField(std::string_view record, std::size_t fieldColumn,
                                           const std::vector<Substitution>& lines) {
    const std::string field = column(record, fieldColumn, kCallColumns);
    for (const Substitution& line : lines) {
        if (line.oldCall != field) continue;
        std::string newCall = line.newCall;
        newCall.resize(kPaddedCallColumns, ' ');
        std::string result = column(record, 1, fieldColumn - 1) + newCall +
            column(record, fieldColumn + kPaddedCallColumns, 79 - (fieldColumn + kPaddedCallColumns) + 1);
        return cutTo(result, kSubstitutedRecordChars);
    }
    return std::nullopt;
}

}  // namespace

std::vector<Substitution> parseSubstitutions(std::string_view content) {
    std::vector<Substitution> result;
    std::vector<std::string> lines = splitLines(content);
    if (lines.size() > kSubstitutionLinesRead) lines.resize(kSubstitutionLinesRead);
    for (const std::string& line : lines) {
        Substitution s{column(line, 1, kCallColumns), column(line, 8, kCallColumns)};
        if (blank(s.oldCall) || blank(s.newCall)) continue;
        result.push_back(std::move(s));
    }
    return result;
}

SubstitutionFiles substitutionFilesFrom(const std::optional<std::string>& changeTo,
                                        const std::optional<std::string>& changeAt) {
    SubstitutionFiles files;
    if (changeTo && changeTo->size() >= kChangeToShortestBytes) files.to = parseSubstitutions(*changeTo);
    if (changeAt && !changeAt->empty()) files.at = parseSubstitutions(*changeAt);
    return files;
}

std::optional<std::string> substituteTo(std::string_view record, const std::vector<Substitution>& lines) {
    return substituteField(record, 15, lines);
}

std::optional<std::string> substituteAt(std::string_view record, const std::vector<Substitution>& lines) {
    return substituteField(record, 22, lines);
}

}  // namespace meridian
