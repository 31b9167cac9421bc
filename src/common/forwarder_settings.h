// The forwarders' section of PBBS.CNF (its second section), the one reader for GATHER (before every poll) and RELAY (at its
// start): the 30 lines after the first marker line (one holding "*** EOF" or "*** eof"). Pure
// text in, lines out; the caller reads the file and puts the lines into the hand-over block.
// The first section is the console's (console/startup).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/handover.h"
#include "platform/drive.h"

namespace meridian {

constexpr int kForwarderSectionLines = 30;

struct ForwarderSection {
    std::array<std::string, kForwarderSectionLines> lines;  // index 0 is line 1 after the marker
    int linesPresent = 0;                                   // fewer than 30 when the file ends early
    // Line n (1-based) as the file gave it, or nullopt when the file ended before it.
    std::optional<std::string> line(int n) const {
        if (n < 1 || n > linesPresent) return std::nullopt;
        return lines[static_cast<std::size_t>(n - 1)];
    }
};

// The lines after the marker; nullopt when the text holds no marker line. Lines end with CR LF,
// CR or LF; each is cut to the configuration line bound.
std::optional<ForwarderSection> parseForwarderSection(std::string_view fileText);

// The lines of the section that no block field holds and no program reads, kept by GATHER
// for the poll as they were given.
struct UnreadSectionLines {
    std::string scratchText2;                // line 2, a scratch text
    std::string unreadLine10;                // line 10
    std::string unreadNumber11;              // line 11, a number; 0 becomes "25"
    std::string unreadLine13, unreadLine14;  // lines 13 and 14
};

// Lines 1, 4, 5, 12, 17, 18 and 21 into their block fields (line 12 empty means `ownCall`),
// lines 2, 10, 11, 13 and 14 into `extras`. A line the file does not have leaves its field as
// it was. Returns false when any of them was missing.
bool applyForwarderSection(const ForwarderSection& section, HandoverBlock& block, UnreadSectionLines& extras);

// The lines only RELAY uses. A line the file does not have reads as empty.
struct ForwardingSettings {
    std::string beaconMode;                       // line 16: "N", "Y" (also empty), other
    std::string closedMark;                       // line 22: "CLOSED" forces the beacon mode "Y"
    std::array<std::string, 3> connectFailTexts;  // lines 24, 25, 26
    std::array<std::string, 3> connectedTexts;    // lines 27, 28, 29
    std::string rLineMode;                        // line 30: "N" drops stored R: lines
};
ForwardingSettings forwardingSettings(const ForwarderSection& section);

// The largest part of PBBS.CNF that is read; the rest of a larger file is not looked at.
constexpr std::size_t kConfigurationFileMaxBytes = 256 * 1024;
inline constexpr std::string_view kConfigurationFile = "\\MERIDIAN\\PBBS.CNF";

// The second section of \MERIDIAN\PBBS.CNF on the drive: nullopt when the file holds no marker
// line; DosError when it cannot be read.
std::optional<ForwarderSection> readForwarderSection(const DosDrive& drive);

}  // namespace meridian
