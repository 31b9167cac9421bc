// VAL and the number texts as the old interpreter gave them.
#include <gtest/gtest.h>

#include "common/basic.h"

namespace meridian {
namespace {

TEST(BasicVal, TakesTheLeadingNumber) {
    const std::vector<std::pair<std::string, double>> cases{
        {"1200", 1200},       {"1200,N,8,1", 1200}, {"  300", 300},  {"-12abc", -12}, {"+7", 7},
        {"2.5", 2.5},         {".5", 0.5},          {"1E3", 1000},   {"1e", 1},       {"abc", 0},
        {"", 0},              {"-", 0},             {"1 2", 12},     {"&H1F", 31},    {"&HFFFF", -1},
        {"&O17", 15},         {"&X", 0},            {"499\r", 499},  {"1E999", 0},    {"\t42", 42}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(basicVal(text), expected) << '"' << text << '"';
    }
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
