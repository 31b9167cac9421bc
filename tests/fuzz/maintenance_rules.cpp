// Fuzz target: the daily maintenance's rules over arbitrary bytes: LIMIT.MSG, the substitution
// files, the decision for every record of a directory, and the checks of both address tables.
// The limit stays within 0-500, every record decided is 79 characters, a record that stays
// keeps its number, and a table check never writes a line with a lower-case letter where the
// rules forbid one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "maintenance/base_limit.h"
#include "maintenance/limits.h"
#include "maintenance/substitutions.h"
#include "maintenance/table_repair.h"
#include "store/store.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The input in up to four parts, separated by NUL bytes.
std::vector<std::string> parts(std::string_view input) {
    std::vector<std::string> result(4);
    std::size_t part = 0;
    for (char c : input) {
        if (c == '\0' && part + 1 < result.size()) {
            ++part;
            continue;
        }
        result[part] += c;
    }
    return result;
}

bool hasLowerCase(std::string_view text) {
    for (char c : text) {
        if (c >= 'a' && c <= 'z') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meridian;
    const std::vector<std::string> p = parts(std::string_view(reinterpret_cast<const char*>(data), size));
    const Limits limits = parseLimits(p[0]);
    require(limits.limit >= 0 && limits.limit <= kLargestMessageLimit);
    for (const std::string& keyword : limits.keywords) require(keyword.size() <= kKeywordChars);

    const SubstitutionFiles substitutions = substitutionFilesFrom(p[1], p[1]);
    const std::unordered_set<long> pending = pendingForwardNumbers(p[2]);
    const std::vector<std::string> lines = splitLines(p[3]);
    const PassRules rules{limits,  "03-12-1993", "Q9XYZ", static_cast<long>(lines.size()) - limits.limit,
                          pending, substitutions};
    long position = 0;
    for (const std::string& line : lines) {
        const RecordDecision d = decideRecord(line, ++position, rules);
        require(d.record.size() == kMaintenanceRecordChars);
        if (d.fate == RecordFate::Kept && !d.substituted) require(d.record == maintenanceRecord(line));
    }

    for (const CheckedLine& line : checkBbsAddresses(invertedLines(lines))) {
        if (line.verdict == LineVerdict::Written)
            require(!hasLowerCase(line.text) && line.text.find('.') != std::string::npos);
    }
    for (const CheckedLine& line : checkHomeAddresses(invertedLines(lines))) {
        if (line.verdict == LineVerdict::Written && line.text.find(" @ ") != std::string::npos)
            require(!hasLowerCase(line.text) && line.text.size() < 40);
    }
    return 0;
}
