// Reading the second section of PBBS.CNF: finding the marker, splitting the lines, the small
// rules for lines 11 and 12, and the lines RELAY alone uses.
#include "common/forwarder_settings.h"

#include "common/text_rules.h"

namespace meridian {

namespace {

bool isMarkerLine(std::string_view line) {
    return contains(line, "*** EOF") || contains(line, "*** eof");
}

}  // namespace

std::optional<ForwarderSection> parseForwarderSection(std::string_view fileText) {
    ForwarderSection section;
    bool afterMarker = false;
    std::size_t position = 0;
    while (position < fileText.size()) {
        std::size_t end = fileText.find_first_of("\r\n", position);
        if (end == std::string_view::npos) end = fileText.size();
        std::string_view line = fileText.substr(position, end - position);
        position = end;
        if (position < fileText.size()) {
            // CR LF is one line end; a lone CR or LF is one too.
            if (fileText[position] == '\r' && position + 1 < fileText.size() && fileText[position + 1] == '\n')
                ++position;
            ++position;
        }
        if (!afterMarker) {
            afterMarker = isMarkerLine(line);
            continue;
        }
        section.lines[static_cast<std::size_t>(section.linesPresent)] = cutTo(line, kMaxLineLength);
        if (++section.linesPresent == kForwarderSectionLines) break;
    }
    if (!afterMarker) return std::nullopt;
    return section;
}

bool applyForwarderSection(const ForwarderSection& section, HandoverBlock& block, UnreadSectionLines& extras) {
    bool whole = true;
    auto take = [&](int n, std::string& field) {
        if (std::optional<std::string> text = section.line(n)) {
            field = *text;
        } else {
            whole = false;
        }
    };
    take(1, block.scratchText);
    take(2, extras.scratchText2);
    take(4, block.qthText);
    take(5, block.zipText);
    take(10, extras.unreadLine10);
    take(11, extras.unreadNumber11);
    if (section.line(11) && numberValue(extras.unreadNumber11, kValNumber) == 0) extras.unreadNumber11 = "25";
    take(12, block.privilegedCalls);
    if (section.line(12) && block.privilegedCalls.empty()) block.privilegedCalls = block.ownCall;
    take(13, extras.unreadLine13);
    take(14, extras.unreadLine14);
    take(17, block.dupBidAnswer);
    take(18, block.rejectAnswer);
    take(21, block.ownRoute);
    return whole;
}

std::optional<ForwarderSection> readForwarderSection(const DosDrive& drive) {
    constexpr std::size_t kReadChunkBytes = 4096;
    DosFile file = drive.open(kConfigurationFile, FileMode::Input);
    std::string text;
    while (!file.eof() && text.size() < kConfigurationFileMaxBytes) text += file.readBytes(kReadChunkBytes);
    return parseForwarderSection(text);
}

ForwardingSettings forwardingSettings(const ForwarderSection& section) {
    ForwardingSettings settings;
    auto line = [&](int n) { return section.line(n).value_or(std::string()); };
    settings.beaconMode = line(16);
    settings.closedMark = line(22);
    for (int i = 0; i < 3; ++i) {
        settings.connectFailTexts[static_cast<std::size_t>(i)] = line(24 + i);
        settings.connectedTexts[static_cast<std::size_t>(i)] = line(27 + i);
    }
    settings.rLineMode = line(30);
    return settings;
}

}  // namespace meridian
