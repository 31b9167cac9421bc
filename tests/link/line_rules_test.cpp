// The one line assembler under each reader's rules: the neighbour's lines (RELAY, the link), a
// poll's lines (GATHER), the console's two TNC channels and LINE INPUT's buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/mainloop.h"
#include "gather/gather_state.h"
#include "link/link.h"
#include "platform/line_assembler.h"

namespace meridian {
namespace {

std::vector<std::string> linesOf(LineRules rules, const std::string& bytes, std::string* left = nullptr) {
    LineAssembler lines(rules);
    std::vector<std::string> got;
    for (char byte : bytes) {
        if (std::optional<std::string> line = lines.feed(byte)) got.push_back(*line);
    }
    if (left != nullptr) *left = lines.partial();
    return got;
}

using Lines = std::vector<std::string>;

TEST(LineAssembler, EachReadersRules) {
    const std::string longLine = std::string(300, 'x');
    const std::string console1k = std::string(1024, 'y');
    struct Case {
        const char* reader;
        LineRules rules;
        std::string bytes;
        Lines lines;
        std::string left;
    };
    const Case cases[] = {
        // The neighbour's lines: the LF of CR LF dropped, a long line given in 255-byte pieces.
        {"neighbour", kNeighbourLines, "OK\r\nNO\r\n>", {"OK", "NO"}, ">"},
        {"neighbour", kNeighbourLines, longLine + "\r", {std::string(255, 'x'), std::string(45, 'x')}, ""},
        {"neighbour", kNeighbourLines, "\n\nA\nB\r", {"A\nB"}, ""},
        // A poll's lines: the LF stays at the line's start, the rest of a long line is dropped.
        {"poll", kPollLines, "OK\r\nNO\r", {"OK", "\nNO"}, ""},
        {"poll", kPollLines, longLine + "\rnext\r", {std::string(255, 'x'), "next"}, ""},
        // The console's channel 1: the CR kept, the 1024th byte ends a line without one.
        {"console 1", kChannel1Lines, "cmd:\rA\r\n", {"cmd:\r", "A\r"}, "\n"},
        {"console 1", kChannel1Lines, console1k + "\r", {console1k, "\r"}, ""},
        // Channel 2: the byte after the bound ends the line with a CR and begins the next.
        {"console 2", kChannel2Lines, console1k + "z\r", {console1k + "\r", "z\r"}, ""},
        {"console 2", kChannel2Lines, console1k + "\r", {console1k + "\r"}, ""},
    };
    for (const Case& c : cases) {
        std::string left;
        EXPECT_EQ(linesOf(c.rules, c.bytes, &left), c.lines) << c.reader << ": " << c.bytes.substr(0, 20);
        EXPECT_EQ(left, c.left) << c.reader;
    }
}

TEST(LineAssembler, DroppingEndsWithTheLineAndWithAClear) {
    LineAssembler lines(kPollLines);
    for (char byte : std::string(256, 'x')) lines.feed(byte);
    lines.clear();
    for (char byte : std::string("cmd:")) lines.feed(byte);
    EXPECT_EQ(lines.partial(), "cmd:");
}

TEST(LineAssembler, LineInputLeavesAnUnfinishedLineInTheBuffer) {
    const LineRules lineInput{8, LineFeedAtStart::Kept, LongLine::GivenAtBound, LineEnd::Removed};
    std::string buffer = "\nfirst\rsec";
    EXPECT_EQ(takeLineFrom(buffer, lineInput), "\nfirst");
    EXPECT_EQ(buffer, "sec");
    EXPECT_EQ(takeLineFrom(buffer, lineInput), std::nullopt);
    EXPECT_EQ(buffer, "sec");
    buffer += "ondline\r";
    EXPECT_EQ(takeLineFrom(buffer, lineInput), "secondli");
    EXPECT_EQ(takeLineFrom(buffer, lineInput), "ne");
    EXPECT_EQ(buffer, "");
}

}  // namespace
}  // namespace meridian
