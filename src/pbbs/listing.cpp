// The L commands over MESSAGE.DAT.
#include "pbbs/listing.h"

#include <algorithm>

#include "common/text_rules.h"
#include "pbbs/caller_records.h"
#include "pbbs/sysop.h"
#include "platform/errors.h"

namespace meridian {

bool addressedTo(const DirectoryEntry& entry, std::string_view callerBase, bool sysopRights) {
    const std::string to = fieldCall(entry.to);
    const std::string caller = fieldCall(callerBase);
    return (!caller.empty() && to == caller) || (sysopRights && to == "SYSOP");
}

bool mayRead(const DirectoryEntry& entry, std::string_view callerBase, bool operatorAsks, bool sysopRights) {
    if (isBulletinType(entry.type) || operatorAsks) return true;
    const std::string caller = fieldCall(callerBase);
    return (!caller.empty() && fieldCall(entry.from) == caller) || addressedTo(entry, callerBase, sysopRights);
}

std::vector<DirectoryLine> directoryLines(std::string_view directoryContent) {
    std::vector<DirectoryLine> lines;
    for (const std::string& line : splitLines(directoryContent)) {
        std::optional<DirectoryEntry> entry = parseDirectoryLine(line);
        if (!entry || entry->number < 1) continue;
        std::string text = line;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        lines.push_back(DirectoryLine{std::move(text), std::move(*entry)});
    }
    return lines;
}

namespace {

bool matches(const DirectoryEntry& entry, const ListQuery& query, std::string_view callerBase, long lastListed,
             bool sysopRights) {
    switch (query.kind) {
        case ListKind::New: return entry.number > lastListed;
        case ListKind::FromNumber: return entry.number >= query.number;
        case ListKind::Last: return true;
        case ListKind::Mine: return addressedTo(entry, callerBase, sysopRights);
        case ListKind::Bulletins: return isBulletinType(entry.type);
        case ListKind::FromCall: return fieldCall(entry.from) == query.text;
        case ListKind::ToCall: return fieldCall(entry.to) == query.text;
        case ListKind::AtArea: return fieldCall(entry.atBbs) == query.text;
    }
    return false;
}

}  // namespace

Listing selectListing(std::string_view directoryContent, const ListQuery& query, std::string_view callerBase,
                      bool operatorAsks, long lastListed, std::size_t maxLines, bool sysopRights) {
    std::vector<DirectoryLine> lines = directoryLines(directoryContent);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const DirectoryLine& a, const DirectoryLine& b) { return a.entry.number > b.entry.number; });
    const std::size_t bound = query.kind == ListKind::Last
        ? std::min(maxLines, static_cast<std::size_t>(std::max(0L, query.number)))
        : maxLines;
    Listing listing;
    for (const DirectoryLine& line : lines) {
        if (!mayRead(line.entry, callerBase, operatorAsks, sysopRights) ||
            !matches(line.entry, query, callerBase, lastListed, sysopRights))
            continue;
        if (listing.lines.size() >= bound) {
            if (query.kind != ListKind::Last) ++listing.notShown;
            continue;
        }
        listing.lines.push_back(line.text);
        listing.highestListed = std::max(listing.highestListed, line.entry.number);
    }
    return listing;
}

std::size_t messagesForCaller(std::string_view directoryContent, std::string_view callerBase, bool sysopRights) {
    std::size_t count = 0;
    for (const DirectoryLine& line : directoryLines(directoryContent)) {
        if (addressedTo(line.entry, callerBase, sysopRights)) ++count;
    }
    return count;
}

std::string readDirectory(Machine& machine) {
    return readStationFile(machine.drive(), storepath::kDirectory).value_or(std::string());
}

void listMessages(Pbbs& pbbs, const ListQuery& query) {
    const std::string directory = readDirectory(pbbs.machine);
    CallerRecord record = loadCallerRecord(pbbs.machine.drive(), pbbs.callerBase);
    const Listing listing = selectListing(directory, query, pbbs.callerBase, isOperator(pbbs), record.lastListed,
                                          kListMaxLines, hasSysopRights(pbbs));
    if (listing.lines.empty()) {
        sendToCaller(pbbs, query.kind == ListKind::New ? "No new messages." : "No messages.");
        return;
    }
    sendToCaller(pbbs, kDirectoryHeading);
    for (const std::string& line : listing.lines) sendToCaller(pbbs, line);
    if (listing.notShown > 0) {
        sendToCaller(pbbs, std::to_string(listing.notShown) + " older not shown; L n lists from number n.");
    }
    if (query.kind == ListKind::New && listing.highestListed > record.lastListed) {
        record.lastListed = listing.highestListed;
        saveCallerRecord(pbbs.machine.drive(), pbbs.callerBase, record);
    }
}

}  // namespace meridian
