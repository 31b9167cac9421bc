// The old interpreter's text and number rules that the programs rely on: VAL of a text, the
// upper-casing used before keyword tests, and the bound every configuration line is cut to.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace meridian {

// Longest text one line of a configuration file may give (the old string limit).
constexpr std::size_t kMaxLineLength = 255;

// VAL: blanks are skipped, then the longest leading number is taken (sign, digits, one point,
// an exponent after E or D, "&H" hexadecimal and "&O" octal); a text without one gives 0.
double basicVal(std::string_view text);

// STR$ without the leading blank: "12", "-3", "2.5".
std::string basicNumberText(double value);

// The text cut to at most `limit` bytes.
inline std::string cutTo(std::string_view text, std::size_t limit) { return std::string(text.substr(0, limit)); }

// The text without control bytes (below 32, and 127): such a byte from a stored field or a
// neighbour's line would reach the TNC, where a Ctrl-C puts it into command mode and has the
// rest of the line run as a command.
std::string withoutControlBytes(std::string_view text);

// The stream-switch characters the console sets on the TNCs in PBBS-ready mode ("STREAMSW
// $7E/$7C"): with a letter after them the TNC sends the rest of a line to another stream, in
// converse mode too.
inline constexpr std::string_view kStreamSwitchCharacters = "~|";
// The text without them, for text that repeats what a caller typed.
std::string withoutStreamSwitches(std::string_view text);

}  // namespace meridian
