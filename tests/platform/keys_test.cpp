// The ALT + letter scan codes of the old keyboard.
#include <gtest/gtest.h>

#include "platform/keys.h"

namespace meridian::keys {
namespace {

TEST(AltKeys, EveryLetterGivesItsScanCodeInEitherCase) {
    const std::pair<char, int> table[] = {
        {'Q', 16}, {'W', 17}, {'E', 18}, {'R', 19}, {'T', 20}, {'Y', 21}, {'U', 22}, {'I', 23}, {'O', 24},
        {'P', 25}, {'A', 30}, {'S', 31}, {'D', 32}, {'F', 33}, {'G', 34}, {'H', 35}, {'J', 36}, {'K', 37},
        {'L', 38}, {'Z', 44}, {'X', 45}, {'C', 46}, {'V', 47}, {'B', 48}, {'N', 49}, {'M', 50},
    };
    for (const auto& [letter, scan] : table) {
        SCOPED_TRACE(letter);
        EXPECT_EQ(altScanCode(letter), scan);
        EXPECT_EQ(altScanCode(static_cast<char>(letter - 'A' + 'a')), scan);
        EXPECT_EQ(alt(letter), std::string(1, '\0') + static_cast<char>(scan));
    }
}

TEST(AltKeys, NonLettersHaveNoAltCode) {
    for (char c : {'0', '9', ' ', '@', '[', '`', '{', '\0', '\x80'}) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_EQ(altScanCode(c), 0);
        EXPECT_EQ(alt(c), "");
    }
}

TEST(ExtendedKeys, FunctionKeysAreZeroThenScanCode) {
    EXPECT_EQ(extended(kF1), std::string("\0;", 2));
    EXPECT_EQ(functionKeyScan(1), 59);
    EXPECT_EQ(functionKeyScan(10), 68);
}

}  // namespace
}  // namespace meridian::keys
