// LIMIT.MSG: the three keywords whose messages are saved to \BBS\DATABASE, the kill mode and
// the message limit; its defaults, how each line is read, and the file created when missing.
// The record pass that uses them is in base_limit.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace meridian {

struct MaintenanceRun;

constexpr long kDefaultMessageLimit = 250;
constexpr long kLargestMessageLimit = 500;
constexpr std::size_t kKeywordChars = 6;

// The five lines a new LIMIT.MSG holds.
inline constexpr std::array<std::string_view, 5> kDefaultLimitLines = {"SYSOP", "NONE", "NONE", "NO KILL", "250"};

struct Limits {
    std::array<std::string, 3> keywords;  // at most 6 characters each; empty matches nothing
    bool killMode = false;                // line 4 begins with "K"
    long limit = kDefaultMessageLimit;    // 0-500
    bool limitDefaulted = false;          // line 5 was empty or not a number: 250 stands for it
};

// LIMIT.MSG's content read as the run reads it. A limit line that does not begin with a digit
// (empty, a word, a minus sign) gives 250, never 0, which would empty the base; above 500 is 500.
Limits parseLimits(std::string_view content);

// The text shown when line 5 gave no limit.
inline constexpr std::string_view kLimitDefaultedText = "LIMIT.MSG line 5 is not a number: the limit is 250.";

// Read LIMIT.MSG, creating it with its five default lines (and the screen that says so) when
// it cannot be opened.
Limits readOrCreateLimits(MaintenanceRun& run);

}  // namespace meridian
