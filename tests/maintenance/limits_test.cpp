// LIMIT.MSG as the daily run reads it, good and bad.
#include <gtest/gtest.h>

#include "maintenance/limits.h"

namespace meridian {
namespace {

struct LimitsCase {
    const char* name;
    std::string content;
    std::array<std::string, 3> keywords;
    bool killMode;
    long limit;
    bool defaulted;
};

TEST(LimitsFile, EachLineReadAsTheRunReadsIt) {
    const std::string longLine(10'000, 'X');
    const LimitsCase cases[] = {
        {"defaults", "SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n250\r\n", {"SYSOP", "NONE", "NONE"}, false, 250, false},
        {"kill mode and cut keywords",
         "WEATHERMAP\r\nQ1ABCDE\r\nX\r\nKILL\r\n300\r\n",
         {"WEATHE", "Q1ABCD", "X"},
         true,
         300,
         false},
        {"over 500 is 500", "A\r\nB\r\nC\r\nN\r\n9999999999999\r\n", {"A", "B", "C"}, false, 500, false},
        {"zero is the operator's", "A\r\nB\r\nC\r\nN\r\n0\r\n", {"A", "B", "C"}, false, 0, false},
        {"leading blanks", "A\r\nB\r\nC\r\nN\r\n  120 msgs\r\n", {"A", "B", "C"}, false, 120, false},
        {"empty limit is 250", "A\r\nB\r\nC\r\nN\r\n\r\n", {"A", "B", "C"}, false, 250, true},
        {"word limit is 250", "A\r\nB\r\nC\r\nN\r\nlots\r\n", {"A", "B", "C"}, false, 250, true},
        {"negative limit is 250", "A\r\nB\r\nC\r\nN\r\n-20\r\n", {"A", "B", "C"}, false, 250, true},
        {"short file", "SYSOP\r\n", {"SYSOP", "", ""}, false, 250, true},
        {"empty file", "", {"", "", ""}, false, 250, true},
        {"blank keywords match nothing", "      \r\n\r\n  \r\nK\r\n100\r\n", {"", "", ""}, true, 100, false},
        {"CR without LF", "SYSOP\rNONE\rALL\rK\r40\r", {"SYSOP", "NONE", "ALL"}, true, 40, false},
        {"lone LF", "SYSOP\nNONE\nALL\nN\n40", {"SYSOP", "NONE", "ALL"}, false, 40, false},
        {"binary bytes",
         std::string("\x01\xff\x00Q\r\n\x1a\r\n\r\nk\r\n\x80", 16),
         {std::string("\x01\xff\x00Q", 4), "\x1a", ""},
         false,
         250,
         true},
        {"a line of 10,000 characters",
         longLine + "\r\n" + longLine + "\r\nX\r\n" + longLine + "\r\n" + longLine + "\r\n",
         {"XXXXXX", "XXXXXX", "X"},
         false,
         250,
         true},
        {"lower-case k is no kill mode", "A\r\nB\r\nC\r\nkill\r\n10\r\n", {"A", "B", "C"}, false, 10, false},
    };
    for (const LimitsCase& c : cases) {
        const Limits limits = parseLimits(c.content);
        EXPECT_EQ(limits.keywords, c.keywords) << c.name;
        EXPECT_EQ(limits.killMode, c.killMode) << c.name;
        EXPECT_EQ(limits.limit, c.limit) << c.name;
        EXPECT_EQ(limits.limitDefaulted, c.defaulted) << c.name;
    }
}

}  // namespace
}  // namespace meridian
