// Key codes as the programs read them: a plain key is one character, an extended key is a
// zero byte followed by its scan code.
#pragma once

#include <string>

namespace meridian::keys {

constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr char kEscape = 27;

enum ScanCode : unsigned char {
    kF1 = 59,
    kF2 = 60,
    kF3 = 61,
    kF4 = 62,
    kF5 = 63,
    kF6 = 64,
    kF7 = 65,
    kF8 = 66,
    kF9 = 67,
    kF10 = 68,
    kHome = 71,
    kUp = 72,
    kPgUp = 73,
    kLeft = 75,
    kRight = 77,
    kEnd = 79,
    kDown = 80,
    kPgDn = 81,
    kInsert = 82,
    kDelete = 83,
};

// The two-character code of an extended key.
inline std::string extended(unsigned char scanCode) {
    return std::string(1, '\0') + static_cast<char>(scanCode);
}

// Scan code of F1..F10 (n = 1..10).
constexpr unsigned char functionKeyScan(int n) {
    return static_cast<unsigned char>(kF1 + n - 1);
}

// The scan code ALT gives with a letter (upper or lower case); 0 for a letter without one.
unsigned char altScanCode(char letter);

// The two-character code of ALT + letter ("" for a letter without a scan code).
std::string alt(char letter);

}  // namespace meridian::keys
