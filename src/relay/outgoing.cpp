// Outgoing message preparation: the rules over the directory line and the tables, then the
// files read and the lines shown and logged around them.
#include "relay/outgoing.h"

#include "common/sounds.h"
#include "common/text_rules.h"
#include "reception/addresses.h"
#include "relay/relay_text.h"
#include "store/store_logs.h"

namespace meridian {

namespace {

constexpr std::uint64_t kSmallestMessageFileBytes = 5;
constexpr std::size_t kShownDirectoryChars = 80;
constexpr std::size_t kShortestCallsignTo = 4;  // a shorter To is no callsign: the message goes as a bulletin
constexpr int kMemoryStatusRow = 25, kMemoryStatusCol = 55;

// A field of the directory line by its columns (1-based, both included), without control
// bytes and with blanks trimmed on both sides.
std::string column(std::string_view line, std::size_t first, std::size_t last) {
    if (line.size() < first) return {};
    return trimBlanks(withoutControlBytes(line.substr(first - 1, last - first + 1)));
}

// A rule's "contains": an empty search text is in every non-empty line.
bool lineHolds(std::string_view line, std::string_view part) {
    return !line.empty() && contains(line, part);
}

std::string firstLine(std::string_view content) {
    std::vector<std::string> lines = splitLines(content);
    return lines.empty() ? std::string() : lines.front();
}

}  // namespace

std::string offerLine(const OutgoingMessage& message) {
    return message.sLine + " < " + message.from + " " + message.bid;
}

bool killedAfterDelivery(const OutgoingMessage& message) {
    return message.toHasDigit && message.workingType != "B";
}

const std::string* findDirectoryLine(const std::vector<std::string>& table, std::string_view entry) {
    const long wanted = wholeNumber(entry, kListedNumber);
    for (const std::string& line : table) {
        if (wholeNumber(line, kListedNumber) == wanted) return &line;
    }
    return nullptr;
}

std::string bidFor(std::string_view bidList, long number) {
    for (const std::string& line : splitLines(bidList)) {
        if (wholeNumber(line, kListedNumber) != number) continue;
        const std::size_t dollar = line.find('$');
        if (dollar == std::string::npos) return {};
        return trimBlanks(withoutControlBytes(std::string_view(line).substr(dollar)));
    }
    return {};
}

OutgoingDecision decideOutgoing(std::string_view entry, const std::string* directoryLine,
                                std::uint64_t messageFileBytes, std::string_view ownCall,
                                const OutgoingTables& tables) {
    OutgoingDecision decision;
    OutgoingMessage& m = decision.message;
    auto skip = [&](SkipReason reason) {
        decision.skip = reason;
        return decision;
    };
    m.number = wholeNumber(entry, kListedNumber);
    if (m.number <= 0) return skip(SkipReason::Hole);

    // The message file, then the directory line.
    if (messageFileBytes < kSmallestMessageFileBytes) return skip(SkipReason::NoMessageFile);
    if (directoryLine == nullptr) return skip(SkipReason::NotInDirectory);

    // The fields. A stored "A" is offered with a bare "S"; a "T" is classified as a bulletin.
    m.directoryLine = *directoryLine;
    std::string type = column(*directoryLine, 7, 7);
    m.to = column(*directoryLine, 15, 20);
    m.atBbs = column(*directoryLine, 22, 27);
    m.from = column(*directoryLine, 29, 34);
    m.subject = column(*directoryLine, 52, 131);
    if (type == "A") type.clear();
    m.offeredType = type;
    if (type == "T") type = "B";

    if (m.atBbs.empty() || upperCase(m.atBbs) == upperCase(ownCall)) return skip(SkipReason::NotForAnotherBbs);

    const std::string hold = tables.holdLine ? tables.holdLine() : std::string();
    if (lineHolds(hold, m.from) || lineHolds(hold, m.to) || lineHolds(hold, m.atBbs)) return skip(SkipReason::Held);

    // The classification.
    m.atHasDigit = holdsDigit(m.atBbs);
    m.toHasDigit = holdsDigit(m.to);
    bool atDigit = m.atHasDigit;
    const bool toDigit = type != "B" && m.toHasDigit;
    if (!atDigit && !toDigit) type = "B";
    bool completeAddress = false;
    // Only the word ALL itself is everyone; a call that holds the letters (W1ALL) is a person,
    // as the reception decides.
    if (upperCase(m.to) == "ALL" || contains(m.atBbs, "ALL") || m.to == "DX" || m.to.size() < kShortestCallsignTo) {
        type = "B";
    } else if (type != "B") {
        completeAddress = atDigit && toDigit;
    }
    m.workingType = type;

    // Personal mail to a callsign at a BBS callsign: the full address of the BBS, or else the
    // station's known home address.
    if (completeAddress) {
        const std::string bbsTable = tables.bbsAddresses ? tables.bbsAddresses() : std::string();
        if (std::optional<std::string> address = bbsAddressFor(bbsTable, m.atBbs)) {
            m.atBbs = *address;
        } else {
            const std::string homeTable = tables.homeAddresses ? tables.homeAddresses() : std::string();
            if (std::optional<std::string> line = homeAddressFor(homeTable, m.to)) m.addressLine = *line;
        }
    }

    m.sLine = "S" + m.offeredType + " " + (m.addressLine.empty() ? m.to + " @ " + m.atBbs : m.addressLine);

    m.bid = bidFor(tables.bidList ? tables.bidList() : std::string(), m.number);

    // Only personal mail may go without a BID, and among the rest only mail to a BBS callsign.
    if (type != "P") {
        if (type == "B" || upperCase(m.to) == "SYSOP") atDigit = false;
        if (m.bid.empty() && !atDigit) return skip(SkipReason::NoBid);
    }
    return decision;
}

bool loadDirectoryTable(Relay& relay, StoreFiles& files) {
    relay.directoryTable.clear();
    std::optional<std::string> content;
    if (!countedStep(relay, [&] { content = files.read(storepath::kForward); })) return false;
    if (!content) return true;
    for (std::string& line : splitLines(*content)) {
        if (!line.empty()) relay.directoryTable.push_back(std::move(line));
    }
    return true;
}

bool loadDirectoryTable(Relay& relay) {
    RelayFiles files(relay);
    return loadDirectoryTable(relay, *files);
}

OutgoingDecision prepareMessage(Relay& relay, int position, StoreFiles& files) {
    using namespace relaycolour;
    Machine& machine = relay.machine;
    HandoverBlock& block = relay.block;
    block.forwardMode = 0;
    block.addressedTnc = 0;
    machine.screen().printAt(
        kMemoryStatusRow, kMemoryStatusCol,
        "Mem " + std::to_string(machine.freeStackBytes()) + "/" + std::to_string(machine.freeStringBytes()) + "  ",
        static_cast<int>(block.textColour), kBlue);

    const bool inList = position >= 1 && static_cast<std::size_t>(position) <= relay.neighbourList.size();
    const std::string entry = inList ? relay.neighbourList[static_cast<std::size_t>(position - 1)] : std::string();
    const std::string* directoryLine = findDirectoryLine(relay.directoryTable, entry);
    if (directoryLine != nullptr) showLine(relay, cutTo(*directoryLine, kShownDirectoryChars), kWhite);

    // The message file whole (its length is the length read), then the rules; a file the rules
    // need that cannot be read leaves the decision unmade: a missing one reads as empty.
    std::optional<std::string> messageFile;
    OutgoingDecision decision;
    const long number = wholeNumber(entry, kListedNumber);
    auto fileText = [&](std::string_view path) { return files.read(path).value_or(std::string()); };
    OutgoingTables tables;
    tables.holdLine = [&] { return firstLine(fileText(forwardpath::kHoldRules)); };
    tables.bbsAddresses = [&] { return fileText(tablepath::kBbsAddresses); };
    tables.homeAddresses = [&] { return fileText(tablepath::kHomeAddresses); };
    tables.bidList = [&] { return fileText(storepath::kBidList); };
    const bool decided = countedStep(relay, [&] {
        if (number > 0) messageFile = files.read(storepath::messageFile(number));
        const std::uint64_t messageFileBytes = messageFile ? messageFile->size() : 0;
        decision = decideOutgoing(entry, directoryLine, messageFileBytes, block.ownCall, tables);
    });
    if (!decided) {
        decision = OutgoingDecision{};
        decision.message.number = number;
        decision.skip = SkipReason::Unreadable;
    } else if (!decision.skip) {
        decision.message.content = std::move(messageFile).value_or(std::string());
        return decision;
    }
    const std::string numberText = std::to_string(decision.message.number);
    switch (*decision.skip) {
        case SkipReason::NoMessageFile:
            showLine(relay, "No message found!", kYellow);
            showEmptyLine(relay);
            attentionBeep(machine);
            break;
        case SkipReason::Held:
            countedStep(relay, [&] {
                files.append(forwardpath::kHoldLog, holdAsPerRulesLine(decision.message.number) + "\r\n");
            });
            showEmptyLine(relay);
            showLine(relay, "Holding message #" + numberText + " as per MESSAGE.HLD.", kLightRed);
            showEmptyLine(relay);
            machine.tone(700, 1);
            break;
        case SkipReason::NoBid:
            machine.tone(900, 1);
            showEmptyLine(relay);
            showLine(relay, "Message #" + numberText + " has no BID number...", kBlinkingLightRed);
            showEmptyLine(relay);
            countedStep(relay,
                        [&] { files.append(forwardpath::kNoBidLog, noBidLine(decision.message.number) + "\r\n"); });
            break;
        case SkipReason::Unreadable:
            showLine(relay, "Message #" + numberText + " cannot be read now; it stays listed.", kLightRed);
            break;
        case SkipReason::Hole:
        case SkipReason::NotInDirectory:
        case SkipReason::NotForAnotherBbs: break;
    }
    return decision;
}

OutgoingDecision prepareMessage(Relay& relay, int position) {
    RelayFiles files(relay);
    return prepareMessage(relay, position, *files);
}

}  // namespace meridian
