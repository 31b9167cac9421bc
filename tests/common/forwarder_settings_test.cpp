// The second section of PBBS.CNF as GATHER and RELAY read it.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/forwarder_settings.h"
#include "host_files.h"
#include "platform/errors.h"

namespace meridian {
namespace {

std::string sectionText(int lines, const std::string& lineEnd = "\r\n") {
    std::string text = "first section" + lineEnd + "*** eof" + lineEnd;
    for (int n = 1; n <= lines; ++n) text += "line " + std::to_string(n) + lineEnd;
    return text;
}

TEST(ForwarderSection, LinesAfterTheFirstMarkerWhateverTheLineEnds) {
    for (const std::string lineEnd : {"\r\n", "\r", "\n"}) {
        std::optional<ForwarderSection> section = parseForwarderSection(sectionText(35, lineEnd) + "*** EOF" + lineEnd);
        ASSERT_TRUE(section);
        EXPECT_EQ(section->linesPresent, 30);
        EXPECT_EQ(section->line(1), "line 1");
        EXPECT_EQ(section->line(30), "line 30");
        EXPECT_EQ(section->line(31), std::nullopt);
    }
    EXPECT_EQ(parseForwarderSection("no marker here\r\n*** EO F\r\n"), std::nullopt);
    EXPECT_EQ(parseForwarderSection(sectionText(12))->linesPresent, 12);
    // Empty lines count as lines.
    EXPECT_EQ(parseForwarderSection("x\r\n*** EOF\r\n\r\n\r\nthird\r\n")->line(3), "third");
}

TEST(ForwarderSection, FieldsGoIntoTheBlockAndMissingLinesLeaveThemAlone) {
    std::string text = "*** EOF\r\n";
    for (int n = 1; n <= 30; ++n) {
        std::string line = "L" + std::to_string(n);
        if (n == 11) line = "0";
        if (n == 12) line = "";
        text += line + "\r\n";
    }
    HandoverBlock block;
    block.ownCall = "Q9XYZ";
    UnreadSectionLines extras;
    EXPECT_TRUE(applyForwarderSection(*parseForwarderSection(text), block, extras));
    EXPECT_EQ(block.scratchText, "L1");
    EXPECT_EQ(block.qthText, "L4");
    EXPECT_EQ(block.zipText, "L5");
    EXPECT_EQ(extras.unreadNumber11, "25");
    EXPECT_EQ(block.privilegedCalls, "Q9XYZ");
    EXPECT_EQ(block.dupBidAnswer, "L17");
    EXPECT_EQ(block.rejectAnswer, "L18");
    EXPECT_EQ(block.ownRoute, "L21");

    HandoverBlock shortBlock;
    shortBlock.ownRoute = "#KEPT";
    shortBlock.dupBidAnswer = "OLD";
    EXPECT_FALSE(applyForwarderSection(*parseForwarderSection(sectionText(16)), shortBlock, extras));
    EXPECT_EQ(shortBlock.qthText, "line 4");
    EXPECT_EQ(shortBlock.dupBidAnswer, "OLD");
    EXPECT_EQ(shortBlock.ownRoute, "#KEPT");
}

TEST(ForwarderSection, RelayLinesBeaconConnectTextsAndRLineMode) {
    std::string text = "first\r\n*** EOF\r\n";
    for (int n = 1; n <= 30; ++n) text += "L" + std::to_string(n) + "\r\n";
    const ForwardingSettings settings = forwardingSettings(*parseForwarderSection(text));
    EXPECT_EQ(settings.beaconMode, "L16");
    EXPECT_EQ(settings.closedMark, "L22");
    EXPECT_EQ(settings.connectFailTexts, (std::array<std::string, 3>{"L24", "L25", "L26"}));
    EXPECT_EQ(settings.connectedTexts, (std::array<std::string, 3>{"L27", "L28", "L29"}));
    EXPECT_EQ(settings.rLineMode, "L30");

    // A file that ends early: the missing lines read as empty.
    const ForwardingSettings early = forwardingSettings(*parseForwarderSection(sectionText(25)));
    EXPECT_EQ(early.beaconMode, "line 16");
    EXPECT_EQ(early.connectFailTexts, (std::array<std::string, 3>{"line 24", "line 25", ""}));
    EXPECT_EQ(early.connectedTexts, (std::array<std::string, 3>{}));
    EXPECT_EQ(early.rLineMode, "");
}

TEST(ForwarderSection, ReadFromTheDrive) {
    const auto root = std::filesystem::temp_directory_path() / "meridian_second_section_read";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "MERIDIAN");
    DosDrive drive(root);
    EXPECT_THROW(readForwarderSection(drive), DosError);
    writeHostFile(root / "MERIDIAN" / "PBBS.CNF", sectionText(30));
    std::optional<ForwarderSection> section = readForwarderSection(drive);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->line(30), "line 30");
    writeHostFile(root / "MERIDIAN" / "PBBS.CNF", "no marker\r\n");
    EXPECT_EQ(readForwarderSection(drive), std::nullopt);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace meridian
