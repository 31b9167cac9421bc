// The second section of PBBS.CNF as GATHER reads it, and the partner's call in a connect request.
#include <gtest/gtest.h>

#include "gather/gather.h"
#include "gather/second_section.h"

namespace meridian {
namespace {

std::string sectionText(int lines, const std::string& lineEnd = "\r\n") {
    std::string text = "first section" + lineEnd + "*** eof" + lineEnd;
    for (int n = 1; n <= lines; ++n) text += "line " + std::to_string(n) + lineEnd;
    return text;
}

TEST(SecondSection, LinesAfterTheFirstMarkerWhateverTheLineEnds) {
    for (const std::string lineEnd : {"\r\n", "\r", "\n"}) {
        std::optional<SecondSection> section = parseSecondSection(sectionText(35, lineEnd) + "*** EOF" + lineEnd);
        ASSERT_TRUE(section);
        EXPECT_EQ(section->linesPresent, 30);
        EXPECT_EQ(section->line(1), "line 1");
        EXPECT_EQ(section->line(30), "line 30");
        EXPECT_EQ(section->line(31), std::nullopt);
    }
    EXPECT_EQ(parseSecondSection("no marker here\r\n*** EO F\r\n"), std::nullopt);
    EXPECT_EQ(parseSecondSection(sectionText(12))->linesPresent, 12);
    // Empty lines count as lines.
    EXPECT_EQ(parseSecondSection("x\r\n*** EOF\r\n\r\n\r\nthird\r\n")->line(3), "third");
}

TEST(SecondSection, FieldsGoIntoTheBlockAndMissingLinesLeaveThemAlone) {
    std::string text = "*** EOF\r\n";
    for (int n = 1; n <= 30; ++n) {
        std::string line = "L" + std::to_string(n);
        if (n == 11) line = "0";
        if (n == 12) line = "";
        text += line + "\r\n";
    }
    HandoverBlock block;
    block.ownCall = "Q9XYZ";
    SecondSectionExtras extras;
    EXPECT_TRUE(applySecondSection(*parseSecondSection(text), block, extras));
    EXPECT_EQ(block.scratchText, "L1");
    EXPECT_EQ(block.qthText, "L4");
    EXPECT_EQ(block.zipText, "L5");
    EXPECT_EQ(extras.line11, "25");
    EXPECT_EQ(block.privilegedCalls, "Q9XYZ");
    EXPECT_EQ(block.dupBidAnswer, "L17");
    EXPECT_EQ(block.rejectAnswer, "L18");
    EXPECT_EQ(block.ownRoute, "L21");

    HandoverBlock shortBlock;
    shortBlock.ownRoute = "#KEPT";
    shortBlock.dupBidAnswer = "OLD";
    EXPECT_FALSE(applySecondSection(*parseSecondSection(sectionText(16)), shortBlock, extras));
    EXPECT_EQ(shortBlock.qthText, "line 4");
    EXPECT_EQ(shortBlock.dupBidAnswer, "OLD");
    EXPECT_EQ(shortBlock.ownRoute, "#KEPT");
}

TEST(ConnectRequest, PartnerIsTheCallWithoutSsidOrPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"C Q6UVW-1", "Q6UVW"},  {"C Q6UVW", "Q6UVW"},          {"C Q6UVW V Q1NODE", "Q6UVW"},
        {"C Q6UVW\r", "Q6UVW"},  {"CONNECT Q6UVW", ""},          {"C ", ""},
        {"C  Q6UVW", ""},        {"X Q6UVW", ""},
    };
    for (const auto& [request, partner] : cases) EXPECT_EQ(partnerFromConnectRequest(request), partner) << request;
    EXPECT_EQ(partnerFromConnectRequest("C " + std::string(100, 'A')).size(), 60u);
}

}  // namespace
}  // namespace meridian
