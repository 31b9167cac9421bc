// The kill and the purge on the message store.
#include "store/kill.h"

#include "common/text_rules.h"
#include "platform/drive.h"

namespace meridian {

const std::vector<std::string_view> kPurgedFiles = {
    "\\BBS\\RELAY\\BID.NUM", "\\MSG\\*.*",           "\\BBS\\MFR\\*.MFD", "\\BBS\\MFR\\MAIL",
    "\\BBS\\MFR\\*.MSG",     "\\BBS\\DATABASE\\*.*", "\\BBS\\NAME\\*.*",  "\\BBS\\LOG\\*.*",
    "\\BBS\\HOME\\*.*",      "\\BBS\\STATS\\*.*",    "\\MSG\\COUNT\\*.*",
};

std::string killNumberList(std::string_view commandLine) {
    const std::string_view numbers = commandLine.size() > 2 ? commandLine.substr(2) : std::string_view();
    return " " + std::string(numbers) + " ";
}

std::string fixedDirectoryRecord(std::string_view line) {
    std::string record = cutTo(line, kDirectoryLineKillWidth);
    record.resize(kDirectoryLineKillWidth, ' ');
    return record;
}

KillPlan planKill(std::string_view directoryContent, std::string_view numberList) {
    KillPlan plan;
    for (const std::string& line : splitLines(directoryContent)) {
        std::string record = fixedDirectoryRecord(line);
        const long number = wholeNumber(record, kListedNumber);
        if (number > 0 && contains(numberList, " " + std::to_string(number) + " ")) {
            plan.killedRecords.push_back(std::move(record));
            plan.killedNumbers.push_back(number);
        } else if (number > 0) {
            plan.keptRecords.push_back(std::move(record));
        }
    }
    return plan;
}

std::string killCountText(long kept) {
    return " " + std::to_string(kept) + " \r\n";
}

bool installDirectory(StoreFiles& files, std::string_view content, const StoreStep& install, const StoreStep& cleanUp) {
    const bool done = install([&] {
        std::unique_ptr<StoreWriter> writer = files.create(kDirectoryWorkFile);
        writer->write(content);
        writer->finish();
        files.renameOver(kDirectoryWorkFile, storepath::kDirectory);
    });
    if (!done) cleanUp([&] { files.remove(kDirectoryWorkFile); });
    return done;
}

KillOutcome killFromStore(StoreFiles& files, std::string_view numberList, const KillSteps& steps) {
    std::optional<std::string> directory;
    if (!steps.counted([&] { directory = files.read(storepath::kDirectory); })) return KillOutcome::DirectoryUnread;
    const KillPlan plan = planKill(directory.value_or(std::string()), numberList);
    const long kept = static_cast<long>(plan.keptRecords.size());
    const auto writeCount = [&] { files.replace(storepath::kMessageCount, killCountText(kept)); };

    if (plan.killedNumbers.empty()) {
        steps.counted(writeCount);
        return KillOutcome::NothingFound;
    }
    std::string content;
    content.reserve(plan.keptRecords.size() * (kDirectoryLineKillWidth + 2));
    for (const std::string& record : plan.keptRecords) content += record + "\r\n";
    if (!installDirectory(files, content, steps.counted, steps.quiet)) return KillOutcome::DirectoryKept;
    steps.counted(writeCount);
    for (std::size_t i = 0; i < plan.killedNumbers.size(); ++i) {
        const long number = plan.killedNumbers[i];
        // A file that cannot be deleted is skipped: its record is out of the directory already.
        steps.counted([&] { files.remove(storepath::messageFile(number)); });
        if (steps.killed) steps.killed(plan.killedRecords[i], number);
    }
    return KillOutcome::Killed;
}

bool purgeEmptyStore(StoreFiles& files, const DosDrive& drive, const StoreStep& quiet) {
    std::optional<std::uint64_t> length;
    if (!quiet([&] { length = files.length(storepath::kDirectory); })) return false;
    if (!length) {
        // Opened for byte access, a missing directory is created empty.
        if (!quiet([&] {
                files.append(storepath::kDirectory, "");
                length = files.length(storepath::kDirectory);
            })) {
            return false;
        }
    }
    if (!length || *length != 0) return false;

    for (std::string_view pattern : kPurgedFiles) {
        if (!DosDrive::hasWildcards(pattern)) {
            quiet([&] { files.remove(pattern); });
            continue;
        }
        const std::string directoryPart(pattern.substr(0, pattern.find_last_of('\\') + 1));
        std::vector<DirEntry> entries;
        quiet([&] { entries = drive.list(pattern); });
        for (const DirEntry& entry : entries) {
            if (!entry.isDirectory) quiet([&] { files.remove(directoryPart + entry.name); });
        }
    }
    return true;
}

}  // namespace meridian
