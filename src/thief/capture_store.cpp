// The check and the store of a captured message, and the trim of BID.NUM.
#include "thief/capture_store.h"

#include "common/sounds.h"
#include "common/text_rules.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "store/store_logs.h"

namespace meridian {

namespace {

using namespace colour;

void showLine(Machine& m, int colour, std::string_view text) {
    m.screen().setColours(colour, 0);
    m.screen().printLine(text);
}

std::string readOrEmpty(StoreFiles& files, std::string_view path) {
    std::string content;
    skipOnError([&] {
        if (std::optional<std::string> text = files.read(path)) content = std::move(*text);
    });
    return content;
}

// The reject test with its text; true when refused.
bool refusedByRejectList(Machine& m, StoreFiles& files, const CapturedFields& fields) {
    if (!rejectListRefuses(readOrEmpty(files, "\\BBS\\RELAY\\REJECT.MSG"), fields)) return false;
    showLine(m, kYellow, "");
    showLine(m, kYellow, "No - Don't want it!");
    m.tone(700, 1);
    m.sleepSeconds(3);
    return true;
}

bool refusedAsKnown(Machine& m, StoreFiles& files, std::string_view bid) {
    if (!capturedBidKnown(readOrEmpty(files, storepath::kBidList), bid)) return false;
    m.tone(900, 1);
    showLine(m, kWhite, "");
    showLine(m, kWhite, "No - Already have it!");
    m.tone(900, 1);
    m.sleepSeconds(3);
    return true;
}

}  // namespace

CapturedFields splitCommandLine(std::string_view commandLine) {
    const std::string line = withoutControlBytes(commandLine.substr(0, commandLine.find('\r')));
    std::string to, at, from, bid;
    int field = 0;  // 0 command word, 1 to, 2 at, 3 from, 4 BID
    for (char c : line) {
        if (field == 0 && c == ' ') {
            field = 1;
            continue;
        }
        if (field == 1 && c == '@') {
            field = 2;
            continue;
        }
        if (field == 2 && c == '<') {
            field = 3;
            continue;
        }
        if (field == 3 && c == '$') field = 4;
        switch (field) {
            case 1: to += c; break;
            case 2: at += c; break;
            case 3: from += c; break;
            case 4: bid += c; break;
            default: break;
        }
    }
    CapturedFields fields;
    fields.to = cutToFieldCall(trimBlanks(to));
    fields.atFull = cutTo(trimBlanks(at), 64);
    fields.atShort = cutToFieldCall(fields.atFull);
    fields.from = cutToFieldCall(trimBlanks(from));
    fields.bid = cutTo(trimBlanks(bid), kCapturedBidMaxChars);
    return fields;
}

bool rejectListRefuses(std::string_view rejectContent, const CapturedFields& fields) {
    return (!fields.to.empty() && contains(rejectContent, fields.to)) ||
        (!fields.atShort.empty() && contains(rejectContent, fields.atShort));
}

bool capturedBidKnown(std::string_view bidListContent, std::string_view bid) {
    if (bid.size() < 2) return true;
    return contains(bidListContent, bid);
}

CaptureVerdict precheckCapture(Machine& m, const ThiefConfig&, StoreFiles& files, std::string_view commandLine) {
    const CapturedFields fields = splitCommandLine(commandLine);
    if (refusedByRejectList(m, files, fields)) return CaptureVerdict::Rejected;
    if (refusedAsKnown(m, files, fields.bid)) return CaptureVerdict::Known;
    return CaptureVerdict::Wanted;
}

std::string capturedMessageFile(const CapturedFields& fields, std::string_view subject, std::string_view body,
                                std::string_view date, std::string_view time) {
    MessageHeader header;
    header.identifier = cutTo(fields.bid.substr(fields.bid.empty() ? 0 : 1), 30);
    header.to = fields.to;
    header.atBbs = fields.atFull;
    header.date = std::string(date);
    header.time = std::string(time);
    header.from = fields.from;
    header.subject = withoutControlBytes(subject);
    std::string text = formatMessageHeader(header);
    const std::string_view written = body.empty() ? body : body.substr(0, body.size() - 1);
    text.reserve(text.size() + written.size() + written.size() / 16);
    for (char c : written) {
        if (c == '\r') {
            text += "\r\n";
        } else {
            text += c;
        }
    }
    return text;
}

CaptureVerdict checkAndStoreCapture(Machine& m, const ThiefConfig& config, StoreFiles& files,
                                    const CapturedMessage& message, long& number) {
    TextScreen& screen = m.screen();
    number = 0;
    // Missing-frames test.
    screen.setScrollWindow(3, 24);
    screen.clearWindow();
    if (config.strict && (message.body.size() < kMissingFramesBodyChars || message.badFrames > 0)) {
        m.tone(500, 1);
        showLine(m, kLightRed, "");
        showLine(m, kLightRed, "File missing frames, not saving it!");
        m.sleepSeconds(2);
        return CaptureVerdict::MissingFrames;
    }
    CapturedFields fields = splitCommandLine(message.commandLine);
    if (refusedByRejectList(m, files, fields)) return CaptureVerdict::Rejected;
    if (!config.keepsAtField()) fields.atShort = config.atSubstitute;
    if (refusedAsKnown(m, files, fields.bid)) return CaptureVerdict::Known;

    // The message file first, whole and under its real name; only then does a line name it.
    const std::string date = m.dateText();
    const std::string time = m.timeText();
    bool placed =
        skipOnError([&] {
            number = takeFreeMessageNumber(files);
            if (number > kLargestMessageNumber) throw DosError(kBadFileNameOrNumber, "message numbers used up");
            storeMessageFile(files, number, capturedMessageFile(fields, message.subject, message.body, date, time));
        }) == 0;
    if (!placed) {
        showLine(m, kLightRed, "Could not write the message file, not saving it!");
        number = 0;
        return CaptureVerdict::NotStored;
    }

    DirectoryEntry entry;
    entry.number = number;
    entry.type = 'B';
    entry.size = static_cast<long>(message.body.size());
    entry.to = fields.to;
    entry.atBbs = fields.atShort;
    entry.from = fields.from;
    entry.date = date;
    entry.subject = cutTo(withoutControlBytes(message.subject), 50);
    const bool listed = skipOnError([&] { appendDirectoryLine(files, storepath::kDirectory, entry); }) == 0;
    if (!listed) {
        // A file no directory line names would only be litter; no BID, so it may come again.
        skipOnError([&] { files.remove(storepath::messageFile(number)); });
        showLine(m, kLightRed, "Could not write MESSAGE.DAT, not saving it!");
        number = 0;
        return CaptureVerdict::NotStored;
    }
    DirectoryEntry shown = entry;
    shown.subject = cutTo(shown.subject, 27);
    showLine(m, kLightMagenta, "");
    showLine(m, kLightMagenta, kDirectoryHeading);
    showLine(m, kLightGreen, formatDirectoryLine(shown));
    bool whole = skipOnError([&] { appendDirectoryLine(files, storepath::kForward, entry); }) == 0;
    skipOnError([&] { writeMessageCount(files, messageCount(files) + 1); });

    screen.setColours(kYellow, 0);
    for (const std::string& line : splitLines(capturedMessageFile(fields, message.subject, "", date, time))) {
        screen.printLine(line);
    }
    screen.setColours(kLightGreen, 0);
    screen.print(message.body);
    screen.printLine("");

    if (config.strict && !config.pbbsCall.empty()) {
        whole = skipOnError([&] {
                    appendLines(files, "\\BBS\\MFR\\" + config.pbbsCall + ".MFD", std::to_string(number) + "\r\n");
                    files.replace(forwardpath::kMailFlag, kMailFlagContent);
                }) == 0 &&
            whole;
    }
    // BID.NUM last: a message cut off before this point may be captured again.
    if (config.strict && whole) skipOnError([&] { recordBid(files, number, fields.bid); });
    screen.setColours(kLightCyan, 0);
    return CaptureVerdict::Stored;
}

void trimThiefBidList(Machine& m, StoreFiles& files) {
    skipOnError([&] { trimBidList(files, kThiefBidListOverBytes, kThiefBidListKeepBytes); });
    showLine(m, kLightRed, "");
    showLine(m, kLightRed, "Reducing \\BBS\\RELAY\\BID.NUM file...");
    showLine(m, kLightRed, "");
    attentionBeep(m);
    m.sleepSeconds(2);
}

}  // namespace meridian
