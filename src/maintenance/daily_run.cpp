// The daily maintenance run and its order.
#include "maintenance/daily_run.h"

#include <functional>
#include <unordered_map>

#include "common/screen_guard.h"
#include "common/sounds.h"
#include "common/station_log.h"
#include "common/text_rules.h"
#include "console/console.h"
#include "console/mainloop.h"
#include "maintenance/archive.h"
#include "maintenance/base_limit.h"
#include "maintenance/forwarding_files.h"
#include "maintenance/limits.h"
#include "maintenance/maintenance_run.h"
#include "maintenance/substitutions.h"
#include "maintenance/table_repair.h"
#include "store/kill.h"

namespace meridian {

void showMaintenanceLine(MaintenanceRun& run, std::string_view text, int colour) {
    TextScreen& screen = run.machine.screen();
    const int background = screen.background();
    screen.setColours(colour, background);
    screen.printLine(text);
    screen.setColours(static_cast<int>(run.block.textColour), background);
}

void showProgress(MaintenanceRun& run, int row, int col, std::size_t done, std::size_t total) {
    constexpr std::size_t kItemsPerProgress = 100;
    if (done % kItemsPerProgress != 0 && done != total) return;
    run.machine.screen().printAt(row, col, " " + std::to_string(done) + "/" + std::to_string(total) + " ",
                                 maintcolour::kWhite, maintcolour::kBlue);
}

void endOnKey(MaintenanceRun& run) {
    if (!run.machine.keyCheckNoWait().empty()) throw MaintenanceEnded{"a key was pressed"};
}

namespace {

using namespace maintcolour;

constexpr std::size_t kShortestSavedMessage = 10;
constexpr int kDatabaseCopyVariants = 9;

std::string printed(long value) {
    return " " + std::to_string(value) + " ";
}

void changeTo(Machine& m, std::string_view directory) {
    skipOnError([&] { m.drive().changeDirectory(directory); });
}

// The saved copies. Returns the numbers whose copy could not be made.
std::unordered_map<long, bool> saveCopies(MaintenanceRun& run, const PassPlan& plan) {
    std::unordered_map<long, bool> failed;
    bool any = false;
    for (const RecordDecision& d : plan.decisions) any = any || (d.savedCount > 0 && d.number > 0);
    if (!any) return failed;
    TextScreen& screen = run.machine.screen();
    screen.clearWindow();
    std::unordered_map<long, bool> done;
    for (const RecordDecision& d : plan.decisions) {
        if (d.savedCount == 0 || d.number < 1 || done.count(d.number) > 0) continue;
        done[d.number] = true;
        const long n = d.number;
        showMaintenanceLine(run, "Copy \\MSG\\" + std::to_string(n) + ".MSG \\BBS\\DATABASE", kWhite);
        std::optional<std::string> content;
        const bool read = loggedStep(run, "reading message " + std::to_string(n),
                                     [&] { content = run.files.read(storepath::messageFile(n)); });
        if (!read || !content) {
            failed[n] = true;
            run.machine.debug("maintenance: no copy of message " + std::to_string(n) + ": its file cannot be read");
            continue;
        }
        if (content->size() <= kShortestSavedMessage) continue;  // nothing worth saving
        const std::string copy = *content + "\r\n";
        std::optional<std::string> target;
        const bool placed = loggedStep(run, "looking at the saved copies", [&] {
            target = databaseCopyPath(n, copy, [&](const std::string& path) { return run.files.read(path); });
        });
        if (!placed || !target) {
            failed[n] = true;
            continue;
        }
        if (!loggedStep(run, "writing " + *target, [&] {
                std::optional<std::string> there = run.files.read(*target);
                if (!there || *there != copy) run.files.replace(*target, copy);
            })) {
            failed[n] = true;
        }
    }
    return failed;
}

// The new directory whole under the work file's name, flushed, then renamed over MESSAGE.DAT.
bool installDirectory(MaintenanceRun& run, const std::string& content) {
    return installDirectory(
        run.files, content,
        [&run](const std::function<void()>& step) { return notedStep(run, "installing the new directory", step); },
        [&run](const std::function<void()>& step) { return loggedStep(run, "removing the work file", step); });
}

void runSteps(MaintenanceRun& run) {
    Machine& m = run.machine;
    HandoverBlock& block = run.block;
    TextScreen& screen = m.screen();

    // LIMIT.MSG, created when missing.
    const Limits limits = readOrCreateLimits(run);

    // The substitution files.
    std::optional<std::string> changeToFile, changeAtFile;
    loggedStep(run, "reading CHANGE.TO", [&] { changeToFile = run.files.read(maintpath::kChangeTo); });
    loggedStep(run, "reading CHANGE.AT", [&] { changeAtFile = run.files.read(maintpath::kChangeAt); });
    const SubstitutionFiles substitutions = substitutionFilesFrom(changeToFile, changeAtFile);

    // The messages still to forward.
    std::optional<std::string> forward;
    notedStep(run, "reading MESSAGE.FWD", [&] { forward = run.files.read(storepath::kForward); });
    const std::unordered_set<long> pending = pendingForwardNumbers(forward.value_or(std::string()));

    // The screen, the stray files of the root.
    screen.setScrollWindow(1, 24);
    block.abortFlag = 3;
    runScreenGuard(m, block);
    block.abortFlag = 0;
    screen.setColours(kWhite, kBlue);
    screen.clearWindow();
    deleteRootStrayFiles(m);
    changeTo(m, "\\MERIDIAN");
    screen.clearWindow();
    screen.printAt(1, 28, "CHANGE, Version 1.09", kYellow, kBlue);
    screen.locate(2, 1);

    // The limits shown.
    const std::string rule(80, '=');
    const int bannerColour = limits.killMode ? kLightGreen : kCyan;
    screen.printAt(2, 1, rule, bannerColour, kBlue);
    screen.printAt(3, 1,
                   "Svng msgs with [" + limits.keywords[0] + ", " + limits.keywords[1] + " or " + limits.keywords[2] +
                       "] in the TO or AT flds to \\BBS\\DATABASE.",
                   bannerColour, kBlue);
    screen.printAt(4, 1, rule, bannerColour, kBlue);
    const std::string limitText = "Msgs LIMIT as set by the LIMIT.MSG file is " + std::to_string(limits.limit) + ".";
    screen.printAt(25, 1, limitText, kLightBlue, kBlue);
    screen.printAt(25, 1 + static_cast<int>(limitText.size()), "  GREEN = KILLED msgs.", kLightGreen, kBlue);
    screen.setScrollWindow(5, 24);
    screen.locate(5, 1);
    if (limits.limitDefaulted) {
        showMaintenanceLine(run, kLimitDefaultedText, kLightRed);
        attentionBeep(run.machine);
    }

    // Missing substitution files.
    if (!substitutions.to) {
        showMaintenanceLine(run, "There is no \\BBS\\RELAY\\CHANGE.TO file...", kWhite);
        attentionBeep(run.machine);
        m.sleepSeconds(2);
    }
    if (!substitutions.at) {
        showMaintenanceLine(run, "There is no \\BBS\\RELAY\\CHANGE.AT file...", kWhite);
        attentionBeep(run.machine);
        m.sleepSeconds(3);
    }
    if (!substitutions.to || !substitutions.at) screen.clearWindow();

    // Counting.
    showMaintenanceLine(run, "Counting messages...", kLightBlue);
    attentionBeep(run.machine);
    std::optional<std::string> directory;
    const bool directoryRead =
        notedStep(run, "reading MESSAGE.DAT", [&] { directory = run.files.read(storepath::kDirectory); });
    const std::vector<std::string> lines = splitLines(directory.value_or(std::string()));
    const long count = static_cast<long>(lines.size());
    showMaintenanceLine(run, "There are" + printed(count) + "messages on the PBBS...", kLightBlue);
    attentionBeep(run.machine);
    m.sleepSeconds(2);
    if (!directoryRead || !directory) return;
    // The count the reception and the start-up go by is the one just made, also when the run
    // ends within the limit: a count left high would refuse all mail and start this run at
    // every start.
    loggedStep(run, "writing COUNT.MSG", [&] { run.files.replace(storepath::kMessageCount, killCountText(count)); });

    // Within the limit: nothing more.
    if (limits.limit > count - 3) return;

    // The record pass.
    const long excess = count - limits.limit;
    screen.printAt(25, 70, std::to_string(m.freeStringBytes()), kCyan, kBlue);
    const PassRules rules{limits, m.dateText(), block.ownCall, excess, pending, substitutions};
    const PassPlan plan = runRecordPass(run, lines, rules);

    // The count of messages left shown.
    showMaintenanceLine(run, "", kYellow);
    showMaintenanceLine(run, "There are" + printed(plan.kept) + "messages left on the PBBS...", kYellow);
    attentionBeep(run.machine);
    m.sleepSeconds(3);

    // The saved copies, before any message goes.
    const std::unordered_map<long, bool> copyFailed = saveCopies(run, plan);

    // The new directory: a message whose copy failed stays in it, with its file.
    std::string newDirectory;
    newDirectory.reserve(lines.size() * (kMaintenanceRecordChars + 2));
    std::vector<long> killed;
    long kept = 0;
    for (std::size_t i = 0; i < plan.decisions.size(); ++i) {
        const RecordDecision& d = plan.decisions[i];
        switch (d.fate) {
            case RecordFate::Kept:
            case RecordFate::KeptProtected:
                newDirectory += d.record + "\r\n";
                ++kept;
                break;
            case RecordFate::KilledSaved:
                if (copyFailed.count(d.number) > 0) {
                    m.debug("maintenance: message " + std::to_string(d.number) + " stays, its copy failed");
                    newDirectory += maintenanceRecord(lines[i]) + "\r\n";
                    ++kept;
                    break;
                }
                killed.push_back(d.number);
                break;
            case RecordFate::KilledOldest: killed.push_back(d.number); break;
            case RecordFate::Dropped: break;
        }
    }

    // 14 before 13: the new directory in place first; only then do the killed files go.
    if (!run.errorNoted && installDirectory(run, newDirectory)) {
        loggedStep(run, "writing COUNT.MSG", [&] { run.files.replace(storepath::kMessageCount, killCountText(kept)); });
        if (!killed.empty()) {
            screen.clearWindow();
            for (long n : killed) {
                if (n < 1) continue;
                showMaintenanceLine(run, "Killing " + storepath::messageFile(n) + ".", kLightGreen);
                if (loggedStep(run, "deleting message " + std::to_string(n),
                               [&] { run.files.remove(storepath::messageFile(n)); }))
                    m.debug("maintenance: killed message " + std::to_string(n));
            }
        }
    }

    // The archive check.
    archiveCheck(run);

    // The address tables on days ending in 1 or 5, then OPTION.BAT.
    changeTo(m, "\\MERIDIAN");
    const std::string today = m.dateText();
    if (today.size() > 4 && (today[4] == '1' || today[4] == '5')) maintainAddressTables(run);
    screen.setScrollWindow(1, 24);
    screen.setColours(kYellow, kBlue);
    screen.clearWindow();
    screen.printAt(12, 30, "Running OPTION.BAT", kYellow, kBlue);
    skipOnError([&] { m.runOperatorLine("sh OPTION.BAT"); });
    changeTo(m, "\\MERIDIAN");
}

}  // namespace

std::optional<std::string> databaseCopyPath(
    long number, std::string_view copy,
    const std::function<std::optional<std::string>(const std::string&)>& readExisting) {
    const std::string stem = std::string(maintpath::kDatabase) + "\\" + std::to_string(number);
    for (int variant = 0; variant <= kDatabaseCopyVariants; ++variant) {
        const std::string path = stem + (variant == 0 ? "" : "_" + std::to_string(variant)) + ".MSG";
        const std::optional<std::string> there = readExisting(path);
        if (!there || *there == copy) return path;
    }
    return std::nullopt;
}

int deleteRootStrayFiles(Machine& machine) {
    const DosDrive& drive = machine.drive();
    int removed = 0;
    std::vector<DirEntry> entries;
    skipOnError([&] { entries = drive.list("\\*.*"); });
    for (const DirEntry& entry : entries) {
        const std::string& name = entry.name;
        if (name.empty() || (name[0] != '0' && name[0] != '1') || entry.isDirectory || entry.isLink) continue;
        if (skipOnError([&] { drive.remove("\\" + name); }) == 0) {
            machine.debug("maintenance: deleted \\" + name + " from the drive's root");
            ++removed;
        }
    }
    return removed;
}

void runMaintenance(Machine& machine, HandoverBlock& block, StoreFiles& files) {
    MaintenanceRun run{machine, block, files};
    machine.debug("maintenance: run begins");
    logEvent(machine, "MERIDIAN: message-base maintenance begins");
    try {
        runSteps(run);
    } catch (const MaintenanceEnded& ended) {
        machine.debug("maintenance: run ended early: " + ended.why);
        logEvent(machine, "MERIDIAN: message-base maintenance ended early: " + ended.why);
    }
    // The end.
    block.abortFlag = 3;
    runScreenGuard(machine, block);
    block.abortFlag = 0;
    machine.debug("maintenance: run ends");
    logEvent(machine, "MERIDIAN: message-base maintenance ended");
}

void runMaintenance(Machine& machine, HandoverBlock& block) {
    DriveStoreFiles files(machine.drive());
    runMaintenance(machine, block, files);
}

void runMaintenance(Console& console) {
    runMaintenance(console.machine, console.block);
}

void installMaintenanceEntries(SubsystemEntries& entries) {
    entries.dailyMaintenance = [](Console& console) { runMaintenance(console); };
    entries.clearForwardingFiles = [](Console& console) {
        clearForwardingFiles(console.machine, console.block, console.soundOption);
    };
}

}  // namespace meridian
