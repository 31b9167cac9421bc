// Inversion and repair of ADDRS.BBS and ADDRESS.BBS.
#include "maintenance/table_repair.h"

#include <algorithm>
#include <unordered_set>

#include "common/sounds.h"
#include "common/text_rules.h"
#include "maintenance/maintenance_run.h"
#include "store/address_tables.h"
#include "store/store.h"

namespace meridian {

namespace {

constexpr std::size_t kKeyChars = 6;
constexpr std::size_t kShortestBbsLine = 8;
constexpr std::size_t kShortestHomeLine = 10;
constexpr std::size_t kLongestHomeLine = 39;
constexpr std::size_t kShownChars = 79;
inline constexpr std::string_view kDuplicateMark = " - duplicate                      ";

bool hasLowerCase(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
bool hasDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool broadcastLine(std::string_view line) {
    return contains(line, "ALLBBS") || contains(line, "ALLUS");
}

std::string withoutLeadingDot(std::string_view line) {
    return std::string(!line.empty() && line.front() == '.' ? line.substr(1) : line);
}

// The duplicate test: the key seen before marks the line. Returns true for a duplicate.
bool markDuplicate(std::string& line, std::unordered_set<std::string>& seen) {
    std::string key = cutTo(line, kKeyChars);
    const bool duplicate = seen.count(key) > 0;
    if (duplicate) line += kDuplicateMark;
    seen.insert(std::move(key));
    return duplicate;
}

}  // namespace

std::vector<std::string> invertedLines(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    result.reserve(lines.size());
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!it->empty()) result.push_back(*it);
    }
    return result;
}

std::vector<CheckedLine> checkBbsAddresses(const std::vector<std::string>& lines) {
    std::vector<CheckedLine> result;
    result.reserve(lines.size());
    std::unordered_set<std::string> seen;
    for (const std::string& original : lines) {
        if (original.size() < kShortestBbsLine || broadcastLine(original)) {
            result.push_back({LineVerdict::DroppedQuietly, original});
            continue;
        }
        std::string line = withoutLeadingDot(original);
        markDuplicate(line, seen);
        const bool bad = hasLowerCase(line);
        if (contains(line, ".") && !bad)
            result.push_back({LineVerdict::Written, std::move(line)});
        else
            result.push_back({LineVerdict::DroppedShown, std::move(line)});
    }
    return result;
}

std::vector<CheckedLine> checkHomeAddresses(const std::vector<std::string>& lines) {
    std::vector<CheckedLine> result;
    result.reserve(lines.size());
    std::unordered_set<std::string> seen;
    for (const std::string& original : lines) {
        if (!hasDigit(cutTo(original, kKeyChars)) || original.size() < kShortestHomeLine || broadcastLine(original)) {
            result.push_back({LineVerdict::DroppedQuietly, original});
            continue;
        }
        std::string line = withoutLeadingDot(original);
        if (markDuplicate(line, seen)) {
            result.push_back({LineVerdict::DroppedShown, std::move(line)});
            continue;
        }
        const bool bad = hasLowerCase(line);
        if (!contains(line, " @ ")) {
            result.push_back({LineVerdict::Written, std::move(line)});
        } else if (contains(line, ".") && line.size() <= kLongestHomeLine && !bad) {
            result.push_back({LineVerdict::Written, std::move(line)});
        } else {
            result.push_back({LineVerdict::DroppedShown, std::move(line)});
        }
    }
    return result;
}

namespace {

struct Table {
    std::string_view path;
    std::string_view workPath;
    std::string_view name;  // as the headings show it
    std::vector<CheckedLine> (*check)(const std::vector<std::string>&);
    std::string repaired;  // the work file's content
    bool present = false;  // the table was there to read
};

void heading(MaintenanceRun& run, std::string_view second) {
    using namespace maintcolour;
    TextScreen& screen = run.machine.screen();
    screen.setScrollWindow(1, kScreenRows);
    screen.setColours(static_cast<int>(run.block.textColour), kBlue);
    screen.clearAll();
    screen.printAt(1, 1, "CHANGE, version 1.09 for MERIDIAN-BBS.", kYellow, kBlue);
    screen.printAt(2, 1, second, kYellow, kBlue);
    screen.printAt(3, 1, std::string(80, '='), kLightBlue, kBlue);
    screen.setScrollWindow(4, 24);
    screen.locate(4, 1);
}

void rowTwentyFive(MaintenanceRun& run, std::string_view text, int colour) {
    std::string shown = cutTo(text, kShownChars);
    shown.resize(kShownChars, ' ');
    run.machine.screen().printAt(25, 1, shown, colour, maintcolour::kBlue);
}

// Read the table to its end, show it, write it back upside down. A key, or an error while
// reading, ends the run before anything is written.
std::vector<std::string> invertTable(MaintenanceRun& run, Table& table, bool first) {
    using namespace maintcolour;
    heading(run, "Inverting the " + std::string(table.name) + " file.");
    skipOnError([&] { run.machine.drive().changeDirectory(maintpath::kBackups); });
    run.machine.screen().printAt(25, 55,
                                 "Memory = " + std::to_string(run.machine.freeStringBytes()) + "/" +
                                     std::to_string(run.machine.freeStackBytes()),
                                 kWhite, kBlue);
    if (first) run.machine.sleepSeconds(2);

    std::optional<std::string> content;
    if (!notedStep(run, "reading " + std::string(table.path), [&] { content = run.files.read(table.path); }))
        throw MaintenanceEnded{"the table could not be read"};
    table.present = content.has_value();
    const std::string text = content.value_or(std::string());
    const std::vector<std::string> lines = splitLines(text);
    rowTwentyFive(run, "ENTER to ABORT!", kLightRed);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        endOnKey(run);
        showMaintenanceLine(run, cutTo(lines[i], kShownChars), kLightGreen);
        showProgress(run, 25, 20, i + 1, lines.size());
    }
    rowTwentyFive(run,
                  "There are " + std::to_string(lines.size()) + " lines in this " + std::to_string(text.size()) +
                      " byte file... ",
                  kWhite);
    attentionBeep(run.machine);

    std::vector<std::string> inverted = invertedLines(lines);
    std::string rewritten;
    rewritten.reserve(text.size() + 2);
    for (const std::string& line : inverted) {
        rewritten += line;
        rewritten += "\r\n";
        showMaintenanceLine(run, cutTo(line, kShownChars), kLightRed);
    }
    if (content)
        notedStep(run, "rewriting " + std::string(table.path), [&] { run.files.replace(table.path, rewritten); });
    return inverted;
}

void checkTable(MaintenanceRun& run, Table& table, const std::vector<std::string>& inverted) {
    using namespace maintcolour;
    if (!table.present) return;
    heading(run, "Checking/repairing the " + std::string(table.name) + " file.");
    rowTwentyFive(run, "Enter to ABORT!", kLightRed);
    const std::vector<CheckedLine> checked = table.check(inverted);
    for (std::size_t i = 0; i < checked.size(); ++i) {
        const CheckedLine& line = checked[i];
        endOnKey(run);
        showProgress(run, 25, 20, i + 1, checked.size());
        switch (line.verdict) {
            case LineVerdict::Written:
                table.repaired += line.text;
                table.repaired += "\r\n";
                showMaintenanceLine(run, cutTo(line.text, kShownChars), kCyan);
                break;
            case LineVerdict::DroppedShown:
                rowTwentyFive(run, line.text, kLightRed);
                run.machine.tone(900, 1);
                break;
            case LineVerdict::DroppedQuietly: break;
        }
    }
    notedStep(run, "writing " + std::string(table.workPath), [&] {
        std::unique_ptr<StoreWriter> writer = run.files.create(table.workPath);
        writer->write(table.repaired);
        writer->finish();
    });
}

}  // namespace

void maintainAddressTables(MaintenanceRun& run) {
    Table tables[] = {
        {tablepath::kBbsAddresses, maintpath::kBbsAddressWork, "\\BBS\\RELAY\\ADDRS.BBS", checkBbsAddresses, {}, false},
        {tablepath::kHomeAddresses,
         maintpath::kHomeAddressWork,
         "\\BBS\\RELAY\\ADDRESS.BBS",
         checkHomeAddresses,
         {},
         false},
    };
    std::vector<std::string> inverted[2];
    inverted[0] = invertTable(run, tables[0], true);
    inverted[1] = invertTable(run, tables[1], false);
    checkTable(run, tables[0], inverted[0]);
    checkTable(run, tables[1], inverted[1]);

    // Installing: each work file renamed over its table in one step, only when no error was
    // noted in the run; otherwise the work files go and the tables stay.
    if (!run.errorNoted) {
        for (Table& table : tables) {
            if (!table.present) continue;
            notedStep(run, "installing " + std::string(table.path),
                      [&] { run.files.renameOver(table.workPath, table.path); });
        }
    }
    for (Table& table : tables) {
        std::optional<std::uint64_t> length;
        loggedStep(run, "looking for the work file", [&] { length = run.files.length(table.workPath); });
        if (length) loggedStep(run, "deleting the work file", [&] { run.files.remove(table.workPath); });
    }
    run.errorNoted = false;
}

}  // namespace meridian
