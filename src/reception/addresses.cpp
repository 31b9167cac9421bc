// The reception's reading and learning of the address tables, the state table and the reject list.
#include "reception/addresses.h"
#include "common/sounds.h"

#include <algorithm>

namespace meridian {

namespace {

// The table's file, or "" when it is missing or cannot be read (a failure is counted).
std::string readTable(ReceptionContext& context, std::string_view path) {
    std::string content;
    countingStep(context, [&] { content = context.files.read(path).value_or(std::string()); });
    return content;
}

}  // namespace

// --- operations --------------------------------------------------------------------------------

void loadAddressTable(ReceptionContext& context, LoadedAddressTable& table) {
    std::string content = readTable(context, tablepath::kBbsAddresses);
    if (content.size() > kAddressTableCapacityBytes || context.block.abortFlag >= 1) {
        constexpr std::size_t keepBytes = kAddressTableCapacityBytes - kAddressTableMarginBytes;
        // Only a file that is really over the kept size is cut; a smaller one stays as it is.
        if (content.size() > keepBytes) {
            content = content.substr(0, keepBytes) + "\r\n";
            countingStep(context, [&] { context.files.replace(tablepath::kBbsAddresses, content); });
        }
        context.block.abortFlag = 0;
    }
    table.text = std::move(content);
}

void learnHAddress(ReceptionContext& context, LoadedAddressTable& table, std::string_view hAddress) {
    if (hAddress.empty() || contains(table.text, hAddress)) return;
    bool appended = countingStep(
        context, [&] { appendLines(context.files, tablepath::kBbsAddresses, std::string(hAddress) + "\r\n"); });
    showLine(context, "", receptioncolour::kNotice);
    attentionBeep(context.machine);
    showLine(context, std::string(hAddress) + " being added to the \\BBS\\RELAY\\ADDRS.BBS file...",
             receptioncolour::kNotice);
    showLine(context, "", receptioncolour::kNotice);
    if (appended && context.block.forwardMode == 1) loadAddressTable(context, table);
}

void learnFromRLine(ReceptionContext& context, LoadedAddressTable& table, std::string_view address) {
    if (address.size() > kLearnedAddressMaxChars) return;
    if (table.text.size() + kAddressTableMarginBytes > kAddressTableCapacityBytes) {
        table.text.resize(kAddressTableCutBytes);
        countingStep(context, [&] { context.files.replace(tablepath::kBbsAddresses, table.text); });
        context.block.abortFlag = 0;
    }
    if (!worthLearning(address, table.text)) return;
    countingStep(context, [&] { appendLines(context.files, tablepath::kBbsAddresses, std::string(address) + "\r\n"); });
    showLine(context, "Adding [" + std::string(address) + "] to the \\BBS\\RELAY\\ADDRS.BBS file...",
             receptioncolour::kNotice);
    attentionBeep(context.machine);
}

std::optional<std::string> findHAddress(ReceptionContext& context, std::string_view at) {
    std::string content = readTable(context, tablepath::kBbsAddresses);
    context.block.abortFlag = 0;  // a failure during the search is forgotten
    for (const std::string& line : splitLines(content)) {
        if (contains(line, at)) return line;
    }
    return std::nullopt;
}

std::uint64_t learnHomeAddress(ReceptionContext& context, std::string_view from, std::string_view origin,
                               std::string_view bidBbs) {
    std::uint64_t length = 0;
    countingStep(context, [&] { length = context.files.length(tablepath::kHomeAddresses).value_or(0); });
    bool known = false;
    for (std::uint64_t offset = 0;; offset += kHomeSearchPieceBytes) {
        if (context.block.abortFlag >= 1) {
            attentionBeep(context.machine);
            showLine(context, "", receptioncolour::kNotice);
            showLine(context, "ERROR with the \\BBS\\RELAY\\ADDRESS.BBS file!", receptioncolour::kNotice);
            context.machine.sleepSeconds(3);
            context.block.abortFlag = 0;
            break;
        }
        if (length == 0 || offset >= length) break;
        std::string piece;
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kHomeSearchPieceBytes, length - offset));
        if (!countingStep(context,
                          [&] { piece = context.files.readPiece(tablepath::kHomeAddresses, offset, count); })) {
            continue;  // the error is reported before the next piece
        }
        if (contains(piece, from)) {
            known = true;
            break;
        }
    }
    if (contains(origin, "-") || !contains(origin, bidBbs)) known = true;
    if (!known && !from.empty()) {
        countingStep(context, [&] {
            appendLines(context.files, tablepath::kHomeAddresses,
                        std::string(from) + " @ " + std::string(origin) + "\r\n");
        });
    }
    return length;
}

void cutAddressFile(ReceptionContext& context, std::uint64_t lengthBeforeLearning) {
    if (lengthBeforeLearning <= kHomeTableCutOverBytes) return;
    countingStep(context, [&] {
        std::string content = context.files.read(tablepath::kHomeAddresses).value_or(std::string());
        if (content.size() <= kHomeTableKeepBytes) return;
        context.files.replace(tablepath::kHomeAddresses, content.substr(0, kHomeTableKeepBytes) + "\r\n");
    });
}

bool rejectedByList(ReceptionContext& context, std::string_view upperSLine) {
    std::optional<std::string> content;
    try {
        content = context.files.read(tablepath::kRejects);
    } catch (const DosError&) {
        content.reset();
    }
    if (!content) {
        showLine(context, "Can't find \\BBS\\RELAY\\REJECT file!", receptioncolour::kNotice);
        attentionBeep(context.machine);
        return false;
    }
    return rejectListMatches(*content, upperSLine);
}

bool reduceToDesignator(ReceptionContext& context, std::string& value) {
    std::optional<std::string> content;
    try {
        content = context.files.read(tablepath::kStates);
    } catch (const DosError&) {
        context.block.abortFlag = 1;
        return false;
    }
    if (content && !content->empty()) value = reduceByStates(*content, value);
    return true;
}

}  // namespace meridian
