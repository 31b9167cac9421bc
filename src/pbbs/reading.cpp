// Reading messages: the header block, the body, and who may read what.
#include "pbbs/reading.h"

#include "common/text_rules.h"
#include "pbbs/commands.h"
#include "pbbs/listing.h"
#include "pbbs/sysop.h"
#include "platform/errors.h"

namespace meridian {

namespace {
constexpr std::string_view kIdPrefix = "### Id: ";
}  // namespace

std::string messageBid(std::string_view bidList, long number, std::string_view messageFile) {
    std::string bid;
    for (const std::string& line : splitLines(bidList)) {
        const std::size_t dollar = line.find('$');
        if (dollar == std::string::npos || dollar == 0) continue;
        if (line.find_first_not_of("0123456789") != dollar) continue;
        if (wholeNumber(line, kCounterNumber) == number) bid = trimBlanks(line.substr(dollar + 1));
    }
    if (!bid.empty()) return bid;
    const std::vector<std::string> lines = splitLines(messageFile);
    if (lines.size() > 1 && startsWith(lines[1], kIdPrefix)) {
        const std::string id = trimBlanks(lines[1].substr(kIdPrefix.size()));
        if (id != std::to_string(number)) return id;
    }
    return {};
}

std::vector<std::string> readerHeader(const DirectoryEntry& entry, std::string_view bid) {
    std::vector<std::string> lines;
    lines.push_back("Msg# " + std::to_string(entry.number) + "  Type: " + std::string(1, entry.type) +
                    "  Size: " + std::to_string(entry.size) + "  Date: " + trimBlanks(entry.date));
    lines.push_back("From: " + trimBlanks(entry.from));
    const std::string at = trimBlanks(entry.atBbs);
    lines.push_back("To:   " + trimBlanks(entry.to) + (at.empty() ? "" : " @ " + at));
    lines.push_back("Subject: " + trimBlanks(entry.subject));
    if (!bid.empty()) lines.push_back("BID: " + std::string(bid));
    return lines;
}

std::vector<std::string> messageBody(std::string_view messageFile) {
    std::vector<std::string> lines = splitLines(messageFile);
    if (lines.size() <= kStoredHeaderLines) return {};
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kStoredHeaderLines));
    if (!lines.empty() && lines.back() == " ") lines.pop_back();
    for (std::string& line : lines) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    return lines;
}

namespace {

void readOne(Pbbs& pbbs, const std::vector<DirectoryLine>& directory, std::string_view bidList, long number) {
    const std::string title = "Message #" + std::to_string(number);
    const DirectoryLine* found = nullptr;
    for (const DirectoryLine& line : directory) {
        if (line.entry.number == number) found = &line;
    }
    if (found == nullptr) {
        sendToCaller(pbbs, title + " doesn't exist.");
        return;
    }
    if (!mayRead(found->entry, pbbs.callerBase, isOperator(pbbs), hasSysopRights(pbbs))) {
        sendToCaller(pbbs, title + " is personal mail; only its sender and its addressee may read it.");
        return;
    }
    const std::optional<std::string> file = readStationFile(pbbs.machine.drive(), storepath::messageFile(number));
    if (!file) {
        sendToCaller(pbbs, title + ": its text is missing.");
        return;
    }
    for (const std::string& line : readerHeader(found->entry, messageBid(bidList, number, *file)))
        sendToCaller(pbbs, line);
    sendToCaller(pbbs, "");
    for (const std::string& line : messageBody(*file)) sendToCaller(pbbs, line);
    sendToCaller(pbbs, "[End of message #" + std::to_string(number) + "]");
}

}  // namespace

void readMessages(Pbbs& pbbs, const std::vector<long>& numbers) {
    const std::vector<DirectoryLine> directory = directoryLines(readDirectory(pbbs.machine));
    const std::string bidList = readStationFile(pbbs.machine.drive(), storepath::kBidList).value_or(std::string());
    for (const long number : numbers) readOne(pbbs, directory, bidList, number);
}

void readMessagesForCaller(Pbbs& pbbs) {
    std::vector<long> numbers;
    std::size_t more = 0;
    for (const DirectoryLine& line : directoryLines(readDirectory(pbbs.machine))) {
        if (!addressedTo(line.entry, pbbs.callerBase, hasSysopRights(pbbs))) continue;
        if (numbers.size() < kNumbersPerCommand) {
            numbers.push_back(line.entry.number);
        } else {
            ++more;
        }
    }
    if (numbers.empty()) {
        sendToCaller(pbbs, "No messages for you.");
        return;
    }
    readMessages(pbbs, numbers);
    if (more > 0) sendToCaller(pbbs, std::to_string(more) + " more for you: LM lists them, R n reads one.");
}

}  // namespace meridian
