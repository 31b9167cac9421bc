// The record pass over MESSAGE.DAT: the decision per record and the pass that shows it.
#include "maintenance/base_limit.h"

#include "common/sounds.h"
#include "common/text_rules.h"
#include "maintenance/maintenance_run.h"
#include "store/store.h"

namespace meridian {

namespace {

constexpr std::size_t kKeywordColumns = 28;
constexpr long kOutOfMemoryBytes = 2000;
constexpr long kLowMemoryBytes = 2500;
// The memory figure is a read of the system's own figures: taken once per this many records.
constexpr long kRecordsPerMemoryCheck = 64;

long recordNumber(std::string_view record) {
    long value = 0;
    std::size_t i = 0;
    while (i < record.size() && record[i] == ' ') ++i;
    bool any = false;
    for (; i < record.size() && record[i] >= '0' && record[i] <= '9' && value < 100'000'000; ++i) {
        value = value * 10 + (record[i] - '0');
        any = true;
    }
    return any ? value : 0;
}

}  // namespace

std::string maintenanceRecord(std::string_view line) {
    std::string record = cutTo(line, kMaintenanceRecordChars);
    record.resize(kMaintenanceRecordChars, ' ');
    return record;
}

std::unordered_set<long> pendingForwardNumbers(std::string_view forwardContent) {
    std::unordered_set<long> numbers;
    for (const std::string& line : splitLines(forwardContent)) numbers.insert(wholeNumber(line, kCounterNumber));
    return numbers;
}

RecordDecision decideRecord(std::string_view line, long position, const PassRules& rules) {
    RecordDecision d;
    d.record = maintenanceRecord(line);
    const std::string& r = d.record;
    d.number = recordNumber(r);
    if (r[46] == '*' || r.substr(36, 10) == rules.today) {
        d.fate = RecordFate::KeptProtected;
        return d;
    }
    if (d.number < 1) {
        d.fate = RecordFate::Dropped;
        return d;
    }
    if (position < rules.excess) {
        d.fate = RecordFate::KilledOldest;
        return d;
    }
    if (contains(r, rules.ownCall) || r[6] == 'P') {
        d.fate = RecordFate::KeptProtected;
        return d;
    }
    const std::string_view searched = std::string_view(r).substr(0, kKeywordColumns);
    for (const std::string& keyword : rules.limits.keywords) {
        if (!keyword.empty() && contains(searched, keyword)) ++d.savedCount;
    }
    if (d.savedCount > 0 && rules.limits.killMode) {
        d.fate = RecordFate::KilledSaved;
        return d;
    }
    d.fate = RecordFate::Kept;
    if (rules.pendingForward.count(d.number) > 0) {
        d.pendingForward = true;
        return d;
    }
    if (rules.substitutions.to) {
        if (std::optional<std::string> changed = substituteTo(d.record, *rules.substitutions.to)) {
            d.record = maintenanceRecord(*changed);
            d.substituted = true;
        }
    }
    if (rules.substitutions.at) {
        if (std::optional<std::string> changed = substituteAt(d.record, *rules.substitutions.at)) {
            d.record = maintenanceRecord(*changed);
            d.substituted = true;
        }
    }
    return d;
}

PassPlan runRecordPass(MaintenanceRun& run, const std::vector<std::string>& lines, const PassRules& rules) {
    using namespace maintcolour;
    PassPlan plan;
    plan.decisions.reserve(lines.size());
    TextScreen& screen = run.machine.screen();
    long position = 0;
    for (const std::string& line : lines) {
        endOnKey(run);
        ++position;
        RecordDecision d = decideRecord(line, position, rules);
        int colour = kLightRed;
        switch (d.fate) {
            case RecordFate::KeptProtected: colour = kMagenta; break;
            case RecordFate::Dropped: colour = -1; break;
            case RecordFate::KilledOldest:
            case RecordFate::KilledSaved: colour = kLightGreen; break;
            case RecordFate::Kept: colour = d.substituted ? kWhite : (d.savedCount > 0 ? kCyan : kLightRed); break;
        }
        if (colour >= 0) showMaintenanceLine(run, trimBlanks(d.record), colour);
        if (d.fate == RecordFate::Kept || d.fate == RecordFate::KeptProtected) ++plan.kept;
        plan.decisions.push_back(std::move(d));
        showProgress(run, 4, 60, static_cast<std::size_t>(position), lines.size());

        if (++run.recordsSinceMemoryCheck >= kRecordsPerMemoryCheck) {
            run.recordsSinceMemoryCheck = 0;
            const long free = run.machine.freeStringBytes();
            if (free < kOutOfMemoryBytes) {
                showMaintenanceLine(run, "", kYellow);
                showMaintenanceLine(run, "Out of memory!!!", kYellow);
                attentionBeep(run.machine);
                throw MaintenanceEnded{"out of memory"};
            }
            if (free < kLowMemoryBytes) screen.printAt(25, 70, std::to_string(free), kCyan, kBlue);
        }
    }
    return plan;
}

}  // namespace meridian
