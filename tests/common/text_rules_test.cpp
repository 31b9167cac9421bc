// VAL and the number texts as the old interpreter gave them.
#include <gtest/gtest.h>

#include "common/text_rules.h"

namespace meridian {
namespace {

TEST(BasicVal, TakesTheLeadingNumber) {
    const std::vector<std::pair<std::string, double>> cases{
        {"1200", 1200}, {"1200,N,8,1", 1200}, {"  300", 300}, {"-12abc", -12}, {"+7", 7}, {"2.5", 2.5},
        {".5", 0.5},    {"1E3", 1000},        {"1e", 1},      {"abc", 0},      {"", 0},   {"-", 0},
        {"1 2", 12},    {"&H1F", 31},         {"&HFFFF", -1}, {"&O17", 15},    {"&X", 0}, {"499\r", 499},
        {"1E999", 0},   {"\t42", 42}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(numberValue(text, kValNumber), expected) << '"' << text << '"';
    }
}

// The station's three ways of reading a number, side by side on the texts where they differ:
// VAL (configuration and typed answers), the store's counters, and the number a forwarding
// list or kill record begins with.
TEST(NumberReader, EachWayKeepsItsRules) {
    struct Case {
        const char* text;
        double val;
        long counter;
        long listed;
    };
    for (const Case& c :
         {Case{"124$123_Q6UVW", 124, 124, 124}, Case{"12    P Q3RST", 12, 12, 12}, Case{"  7 7", 77, 77, 7},
          Case{"-3", -3, -3, 0}, Case{"+7", 7, 7, 0}, Case{"- 3", -3, -3, 0}, Case{"-\t3", -3, 0, 0},
          Case{"\r\n501", 0, 501, 0}, Case{"\t42", 42, 42, 0}, Case{"2.5", 2.5, 2, 2}, Case{"1E3", 1000, 1, 1},
          Case{"&H1F", 31, 0, 0}, Case{"", 0, 0, 0}, Case{"abc", 0, 0, 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(numberValue(c.text, kValNumber), c.val);
        EXPECT_EQ(wholeNumber(c.text, kCounterNumber), c.counter);
        EXPECT_EQ(wholeNumber(c.text, kListedNumber), c.listed);
    }
    // A whole number stops adding digits beyond any count the store keeps, and never overflows.
    const std::string endless(40, '9');
    EXPECT_EQ(wholeNumber(endless, kCounterNumber), 999'999'999'999L);
    EXPECT_EQ(wholeNumber(endless, kListedNumber), 999'999'999'999L);
    EXPECT_EQ(wholeNumber("1" + endless, kValNumber), 1'000'000'000'000'000L);
}

TEST(BasicText, NumbersAndUpperCase) {
    EXPECT_EQ(basicNumberText(12), "12");
    EXPECT_EQ(basicNumberText(-3), "-3");
    EXPECT_EQ(basicNumberText(2.5), "2.5");
    EXPECT_EQ(upperCase("n0call-1 \xe9"), "N0CALL-1 \xe9");
    EXPECT_TRUE(contains("abc", ""));
    EXPECT_TRUE(startsWith("MONI ON", "MONI"));
    EXPECT_FALSE(startsWith("MON", "MONI"));
}

}  // namespace
}  // namespace meridian
