// CHANGE.TO and CHANGE.AT: which lines count and what a record becomes.
#include <gtest/gtest.h>

#include "maintenance/base_limit.h"
#include "maintenance/maintenance_fixture.h"
#include "maintenance/substitutions.h"

namespace meridian {
namespace {

using testing::directoryLine;
using testing::record79;

TEST(SubstitutionFiles, LinesWithoutBothCallsAreLeftOut) {
    const std::string longLine(10'000, 'Q');
    const std::vector<Substitution> lines = parseSubstitutions(
        "Q1ABC  Q2DEF\r\n      -Q3GHI\r\nQ4JKL -      \r\nQ5MNO\r\n\r\nQ6PQR=Q7STU\rQ8VWX Q9YZA\n" + longLine + "\r\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].oldCall, "Q1ABC ");
    EXPECT_EQ(lines[0].newCall, "Q2DEF");
    EXPECT_EQ(lines[1].oldCall, "Q6PQR=");  // columns 1-6 as they stand
    EXPECT_EQ(lines[1].newCall, "7STU");
    EXPECT_EQ(lines[2].oldCall, "Q8VWX ");
    EXPECT_EQ(lines[3].oldCall, "QQQQQQ");
    EXPECT_EQ(lines[3].newCall, "QQQQQQ");
}

TEST(SubstitutionFiles, OnlyTheFirstHundredLinesAreRead) {
    std::string content;
    for (int i = 0; i < 150; ++i)
        content += "Q1" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + " Q2ABC\r\n";
    EXPECT_EQ(parseSubstitutions(content).size(), 100u);
}

TEST(SubstitutionFiles, ShortChangeToAndEmptyChangeAtCountAsMissing) {
    EXPECT_FALSE(substitutionFilesFrom(std::string("Q1A Q2B\r\n"), std::string()).to);
    EXPECT_FALSE(substitutionFilesFrom(std::nullopt, std::string()).at);
    EXPECT_TRUE(substitutionFilesFrom(std::string("Q1ABC  Q2DEF\r\n"), std::string("\r\n")).at);
    EXPECT_FALSE(substitutionFilesFrom(std::nullopt, std::nullopt).to);
}

TEST(SubstitutionFiles, RecordsTakeTheNewCallsInTheirColumns) {
    const std::vector<Substitution> to = parseSubstitutions("Q1ABC  Q2DEF\r\nSYSOP  Q9XYZ\r\nSYSOP  Q0NOT\r\n");
    const std::vector<Substitution> at = parseSubstitutions("Q6UVW  Q7NEW\r\n");
    const std::string r = record79(directoryLine(12, 'B', "SYSOP", "Q6UVW", "01-02-1993"));

    const std::optional<std::string> changedTo = substituteTo(r, to);
    ASSERT_TRUE(changedTo);
    EXPECT_EQ(*changedTo, (r.substr(0, 14) + "Q9XYZ  " + r.substr(21)).substr(0, 78));

    const std::optional<std::string> changedAt = substituteAt(r, at);
    ASSERT_TRUE(changedAt);
    EXPECT_EQ(*changedAt, (r.substr(0, 21) + "Q7NEW  " + r.substr(28)).substr(0, 78));

    EXPECT_FALSE(substituteTo(r, at));
    EXPECT_FALSE(substituteAt(record79(directoryLine(13, 'B', "ALL", "", "01-02-1993")), at));
}

}  // namespace
}  // namespace meridian
