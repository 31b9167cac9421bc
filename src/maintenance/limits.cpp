// LIMIT.MSG read, or created with its defaults.
#include "maintenance/limits.h"

#include "common/sounds.h"
#include "common/text_rules.h"
#include "maintenance/maintenance_run.h"

namespace meridian {

namespace {

long limitOf(std::string_view line, bool& defaulted) {
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ') ++start;
    if (start == line.size() || line[start] < '0' || line[start] > '9') {
        defaulted = true;
        return kDefaultMessageLimit;
    }
    long value = 0;
    for (std::size_t i = start; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        value = value * 10 + (line[i] - '0');
        if (value > kLargestMessageLimit) return kLargestMessageLimit;
    }
    return value;
}

}  // namespace

Limits parseLimits(std::string_view content) {
    const std::vector<std::string> lines = splitLines(content);
    auto line = [&](std::size_t index) {
        return index < lines.size() ? std::string_view(lines[index]) : std::string_view();
    };
    Limits limits;
    for (std::size_t i = 0; i < 3; ++i) {
        std::string keyword = cutTo(line(i), kKeywordChars);
        // A keyword of blanks only would be found in every record, as an empty one would.
        if (keyword.find_first_not_of(' ') == std::string::npos) keyword.clear();
        limits.keywords[i] = std::move(keyword);
    }
    limits.killMode = !line(3).empty() && line(3).front() == 'K';
    limits.limit = limitOf(line(4), limits.limitDefaulted);
    return limits;
}

Limits readOrCreateLimits(MaintenanceRun& run) {
    TextScreen& screen = run.machine.screen();
    std::optional<std::string> content;
    loggedStep(run, "reading LIMIT.MSG", [&] { content = run.files.read(maintpath::kLimits); });
    if (!content) {
        screen.clearWindow();
        showMaintenanceLine(run, "Creating LIMIT.MSG file and inserting string SYSOP!", maintcolour::kLightRed);
        attentionBeep(run.machine);
        std::string lines;
        for (std::string_view line : kDefaultLimitLines) lines += std::string(line) + "\r\n";
        loggedStep(run, "writing LIMIT.MSG", [&] { run.files.replace(maintpath::kLimits, lines); });
        for (std::string_view line : kDefaultLimitLines) showMaintenanceLine(run, line, maintcolour::kLightRed);
        run.machine.sleepSeconds(3);
        content = lines;
    }
    return parseLimits(*content);
}

}  // namespace meridian
