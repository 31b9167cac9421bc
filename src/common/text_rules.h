// The old interpreter's text and number rules that the programs rely on: VAL of a text, the
// upper-casing used before keyword tests, and the bound every configuration line is cut to.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace meridian {

// Longest text one line of a configuration file may give (the old string limit).
constexpr std::size_t kMaxLineLength = 255;

// How a number is read from the start of a text. The station reads numbers in three ways, and
// each caller names its way.
struct NumberRules {
    std::string_view skippedBefore;     // bytes passed over before the number
    bool sign;                          // a leading "+" or "-" is read
    std::string_view skippedAfterSign;  // bytes passed over between the sign and the digits
    bool blanksBetweenDigits;           // "1 2" reads 12; otherwise a blank ends the number
    bool fractionAndRadix;              // a point, an exponent after E or D, "&H"/"&O" constants;
                                        // otherwise a whole number, whose digits beyond any count
                                        // the store keeps are not added (it never overflows)
};

// VAL as the old interpreter read it: configuration values and typed answers. "1200,N,8,1"
// gives 1200, "2.5" 2.5, "&H1F" 31, "1E3" 1000.
inline constexpr NumberRules kValNumber{" \t", true, " \t", true, true};
// Counters and the numbers that store lines begin with (COUNT.MSG, MESSAGE.CNT, MESSAGE.FWD,
// BID.NUM, the directory line): VAL's whole part, with line ends before it passed over too.
// "\r\n501" gives 501, "  7 7" 77, "2.5" 2.
inline constexpr NumberRules kCounterNumber{" \t\r\n", true, " ", true, false};
// The number a forwarding-list or kill record begins with: the digits right after leading
// blanks, nothing else ("12 3" gives 12, "-3" 0).
inline constexpr NumberRules kListedNumber{" ", false, "", false, false};

// The number `text` begins with under `rules`; 0 when it begins with none.
double numberValue(std::string_view text, const NumberRules& rules);
// The same as a whole number (the fraction of a VAL-read number dropped).
long wholeNumber(std::string_view text, const NumberRules& rules);

// STR$ without the leading blank: "12", "-3", "2.5".
std::string basicNumberText(double value);

// The text cut to at most `limit` bytes.
inline std::string cutTo(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, limit));
}
// The text without blanks at either end.
std::string trimBlanks(std::string_view text);

// Callsigns in message fields (To, @BBS, From) are held cut to six characters.
inline constexpr std::size_t kFieldCallChars = 6;
inline std::string cutToFieldCall(std::string_view call) {
    return cutTo(call, kFieldCallChars);
}
// A callsign as message fields compare it: blanks trimmed, upper case, cut to six.
std::string fieldCall(std::string_view call);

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
