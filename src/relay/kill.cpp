// The kill routine and the purge of an empty message base.
#include "relay/kill.h"

#include "common/text_rules.h"
#include "common/store_logs.h"
#include "relay/relay_text.h"

namespace meridian {

const std::vector<std::string_view> kPurgedFiles = {
    "\\BBS\\RELAY\\BID.NUM", "\\MSG\\*.*",        "\\BBS\\MFR\\*.MFD",  "\\BBS\\MFR\\MAIL",
    "\\BBS\\MFR\\*.MSG",     "\\BBS\\DATABASE\\*.*", "\\BBS\\NAME\\*.*", "\\BBS\\LOG\\*.*",
    "\\BBS\\HOME\\*.*",      "\\BBS\\STATS\\*.*", "\\MSG\\COUNT\\*.*",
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

std::string killCountText(long kept) { return " " + std::to_string(kept) + " \r\n"; }

namespace {

// A result line on the screen, and on the link when the user is not the console operator.
void report(Relay& relay, std::string_view record, std::string_view line, int recordColour, int lineColour) {
    if (!record.empty()) showLine(relay, trimBlanks(record), recordColour);
    showLine(relay, line, lineColour);
    if (relay.block.quietMode == 0) {
        countedStep(relay, [&] {
            if (!record.empty()) relay.machine.write(1, record);
            relay.machine.writeLine(1, line);
        });
    }
}

// The new directory whole under the work file's name, then renamed over MESSAGE.DAT. When
// anything fails the work file is taken away again and MESSAGE.DAT is as it was.
bool putNewDirectoryInPlace(Relay& relay, StoreFiles& files, const std::vector<std::string>& records) {
    std::string content;
    content.reserve(records.size() * (kDirectoryLineKillWidth + 2));
    for (const std::string& record : records) content += record + "\r\n";
    const bool done = countedStep(relay, [&] {
        std::unique_ptr<StoreWriter> writer = files.create(kDirectoryWorkFile);
        writer->write(content);
        writer->finish();
        files.renameOver(kDirectoryWorkFile, storepath::kDirectory);
    });
    if (!done) quietStep(relay, [&] { files.remove(kDirectoryWorkFile); });
    return done;
}

void finishKill(Relay& relay) {
    relay.block.commandLine.clear();
    while (!relay.machine.inkey().empty()) {
    }
}

}  // namespace

void killMessages(Relay& relay, StoreFiles& files) {
    using namespace relaycolour;
    HandoverBlock& block = relay.block;
    if (block.partnerCall.empty()) return;
    const std::string numberList = killNumberList(block.commandLine);

    std::optional<std::string> directory;
    if (!countedStep(relay, [&] { directory = files.read(storepath::kDirectory); })) {
        finishKill(relay);
        return;
    }
    const KillPlan plan = planKill(directory.value_or(std::string()), numberList);
    const long kept = static_cast<long>(plan.keptRecords.size());

    if (plan.killedNumbers.empty()) {
        countedStep(relay, [&] { files.replace(storepath::kMessageCount, killCountText(kept)); });
        report(relay, "", "Nothing found for " + block.partnerCall + ".", kYellow, static_cast<int>(block.textColour));
        report(relay, "",
               "Message #" + numberList + " not TO or FROM you " + block.requesterCall + " or it doesn't exist!",
               kYellow, static_cast<int>(block.textColour));
        finishKill(relay);
        return;
    }
    if (!putNewDirectoryInPlace(relay, files, plan.keptRecords)) {
        finishKill(relay);
        return;
    }
    countedStep(relay, [&] { files.replace(storepath::kMessageCount, killCountText(kept)); });
    for (std::size_t i = 0; i < plan.killedNumbers.size(); ++i) {
        const long number = plan.killedNumbers[i];
        // A file that cannot be deleted is skipped: its record is out of the directory already.
        countedStep(relay, [&] { files.remove(storepath::messageFile(number)); });
        report(relay, plan.killedRecords[i], "===> Message #" + std::to_string(number) + " KILLED <===", kYellow,
               kLightRed);
    }
    finishKill(relay);
}

void killMessages(Relay& relay) {
    RelayFiles files(relay);
    killMessages(relay, *files);
}

void killDelivered(Relay& relay, std::string_view numbers) {
    HandoverBlock& b = relay.block;
    b.quietMode = 1;
    const std::string partner = b.partnerCall;
    b.partnerCall = b.ownCall;
    b.commandLine = "K " + std::string(numbers);
    killMessages(relay);
    b.partnerCall = partner;
    b.commandLine.clear();
}

bool purgeIfEmpty(Relay& relay, StoreFiles& files) {
    std::optional<std::uint64_t> length;
    if (!quietStep(relay, [&] { length = files.length(storepath::kDirectory); })) return false;
    if (!length) {
        // Opened for byte access, a missing directory is created empty.
        if (!quietStep(relay, [&] {
                files.append(storepath::kDirectory, "");
                length = files.length(storepath::kDirectory);
            })) {
            return false;
        }
    }
    if (!length || *length != 0) return false;

    const DosDrive& drive = relay.machine.drive();
    for (std::string_view pattern : kPurgedFiles) {
        if (!DosDrive::hasWildcards(pattern)) {
            quietStep(relay, [&] { files.remove(pattern); });
            continue;
        }
        const std::string directory(pattern.substr(0, pattern.find_last_of('\\') + 1));
        std::vector<DirEntry> entries;
        quietStep(relay, [&] { entries = drive.list(pattern); });
        for (const DirEntry& entry : entries) {
            if (!entry.isDirectory) quietStep(relay, [&] { files.remove(directory + entry.name); });
        }
    }
    showEmptyLine(relay);
    showLine(relay, "Purging PBBS...", relaycolour::kLightRed);
    quietStep(relay, [&] { relay.machine.writeLine(1, "Purging PBBS..."); });
    relay.machine.tone(900, 1);
    return true;
}

bool purgeIfEmpty(Relay& relay) {
    RelayFiles files(relay);
    return purgeIfEmpty(relay, *files);
}

}  // namespace meridian
