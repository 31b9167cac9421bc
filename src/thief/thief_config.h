// MT.CNF, the Message Thief's nine settings: reading and normalising them (a pure parser over
// the file's bytes), the default file, and the dialogue that writes a new one when the file is
// missing or short. Not the console's own reading of line 1 at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"

namespace meridian {

inline constexpr std::string_view kThiefConfigFile = "\\MERIDIAN\\MT.CNF";
inline constexpr std::string_view kThiefConfigOld = "\\MERIDIAN\\MT.OLD";
inline constexpr int kThiefConfigLines = 9;
inline constexpr int kDefaultBadFrameLimit = 10;
// Longest host-mode exit sequence taken from lines 8 and 9, and longest own call from line 3.
inline constexpr std::size_t kExitSequenceMaxBytes = 32;
inline constexpr std::size_t kThiefCallMaxChars = 9;
// A file longer than this is not a settings file.
inline constexpr std::size_t kThiefConfigMaxBytes = 16 * 1024;

struct ThiefConfig {
    std::string autoMode;                       // line 1; "ON" = automatic mode
    std::string atSubstitute;                   // line 2, at most 6 characters; "*" = keep the captured field
    std::string ownCall;                        // line 3, the TNC's MYC without SSID
    std::string pbbsCall;                       // line 4: the PBBS's call for the forward list; empty = none
    bool pbbsCallRefused = false;               // line 4 held something that is not a callsign
    bool strict = true;                         // line 5 "Y"
    std::string leaveHour;                      // line 6, compared with the clock's "HH"; "*" never matches
    int badFrameLimit = kDefaultBadFrameLimit;  // line 7, 1 to 10
    std::string kantronicsExit;                 // line 8, raw bytes
    std::string otherExit;                      // line 9, raw bytes

    bool keepsAtField() const { return atSubstitute == "*"; }
    bool leavesAt(std::string_view timeText) const { return leaveHour != "*" && timeText.substr(0, 2) == leaveHour; }
};

// The settings of a file's content; nullopt when it holds fewer than nine lines.
std::optional<ThiefConfig> parseThiefConfig(std::string_view content);

// A callsign as line 4 must hold it: one to six letters and digits (blanks around it trimmed,
// upper-cased); nullopt for anything else.
std::optional<std::string> forwardListCall(std::string_view line);

// An operator's answer cut before its first "-" (the SSID and everything after it).
std::string callWithoutSsid(std::string_view answer);

// The file the creation dialogue writes for the two answers (already cut).
std::string defaultThiefConfig(std::string_view myCall, std::string_view pbbsCall);

// The host-mode exit sequences a file holds (lines 8 and 9, the Kantronics one first), or the
// default ones when there is no file or it is short; an empty line gives the default too.
std::pair<std::string, std::string> hostModeExitSequences(std::optional<std::string_view> content);
// The same for the station's MT.CNF; an unreadable file counts as none.
std::pair<std::string, std::string> stationHostModeExitSequences(Console& console);

enum class ThiefConfigUse {
    Operator,    // the operator pressed ALT B: a bad file is made anew through the dialogue
    Unattended,  // automatic mode or the protected hour: a bad file is only reported
};

// Reads MT.CNF. On a missing or short file: with the operator there, the creation dialogue,
// which ends the program (EndProgram); unattended, the error is shown and nullopt returned.
std::optional<ThiefConfig> readThiefConfig(Console& console, ThiefConfigUse use);

}  // namespace meridian
