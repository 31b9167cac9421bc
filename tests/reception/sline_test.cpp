// The S command's parse, cleaning and type letters, over a table of the lines stations send.
#include <gtest/gtest.h>

#include "reception/sline.h"

namespace meridian {
namespace {

struct SLineCase {
    const char* line;
    const char* to;
    const char* at;
    const char* from;
    const char* bid;
    const char* hAddress;
    const char* bidBbs;
    char stored;  // the type letter that ends up in the directory (no own-call handling here)
};

TEST(SLine, FieldsAndTypes) {
    const SLineCase cases[] = {
        {"SB ALL @ USA $1234_Q6UVW", "ALL", "USA", "", "$1234_Q6UVW", "", "Q6UVW", 'B'},
        {"SP Q3RST @ Q6UVW.CA.USA.NA < Q5LMN $123_Q6UVW", "Q3RST", "Q6UVW", "Q5LMN", "$123_Q6UVW", "Q6UVW.CA.USA.NA",
         "Q6UVW", 'P'},
        {"S Q3RST @ Q6UVW", "Q3RST", "Q6UVW", "", "", "", "", 'A'},
        {"S Q3RST", "Q3RST", "", "", "", "", "", 'A'},
        {"ST 123 @ NTSCA", "123", "NTSCA", "", "", "", "", 'T'},
        {"SP SYSOP", "SYSOP", "", "", "", "", "", 'P'},
        {"S SYSOP", "SYSOP", "", "", "", "", "", 'B'},
        {"S SYSOPS @ Q6UVW", "SYSOP", "Q6UVW", "", "", "", "", 'P'},
        {"SE ALL @ WW", "ALL", "WW", "", "", "", "", 'B'},
        {"S ALL @ WW < Q5LMN", "ALL", "WW", "Q5LMN", "", "", "", 'B'},
        {"S FORSALE @ ALLUS", "FORSAL", "ALLUS", "", "", "", "", 'B'},
        // A call that holds the letters ALL is a person; only ALL itself is everyone.
        {"S N0CALL", "N0CALL", "", "", "", "", "", 'A'},
        {"S W1ALL @ Q6UVW", "W1ALL", "Q6UVW", "", "", "", "", 'A'},
        {"S ALL1 @ Q6UVW", "ALL1", "Q6UVW", "", "", "", "", 'A'},
        {"S ALL @ Q6UVW", "ALL", "Q6UVW", "", "", "", "", 'B'},
        {"S ALLEN", "ALLEN", "", "", "", "", "", 'B'},  // no digit anywhere
        {"S Q3RST @ Q6UVW-2.CA.USA", "Q3RST", "Q6UVW", "", "", "", "", 'A'},
        {"S Q3RST @ Q6UVW .CA. USA .NA", "Q3RST", "Q6UVW", "", "", "Q6UVW.CA.USA.NA", "", 'A'},
        {"SB ALL @ USA $77_", "ALL", "USA", "", "$77_", "", "Q9XYZ", 'B'},
        {"SB ALL @ USA $77_Q6UVW.CA", "ALL", "USA", "", "$77_Q6UVW.CA", "", "Q6UVW", 'B'},
        {"SB ALL @ USA $77_Q6UVW-1", "ALL", "USA", "", "$77_Q6UVW-1", "", "Q6UVW", 'B'},
        {"SB ALL @ USA $ABC$DEF", "ALL", "USA", "", "$ABC$DEF", "", "", 'B'},
        {"SP Q3RST\r", "Q3RST", "", "", "", "", "", 'P'},
        {"S  Q3RST", "Q3RST", "", "", "", "", "", 'A'},
        {"SB", "", "", "", "", "", "", 'B'},
        {"", "", "", "", "", "", "", 'B'},
        // Control bytes are no part of any field, wherever they stand.
        {"SB\x03 ALL @ USA $1\x03"
         "2_Q6\x7FUVW",
         "ALL", "USA", "", "$12_Q6UVW", "", "Q6UVW", 'B'},
        {"SP Q3\x1B"
         "RST @ Q6UVW.CA\x01.USA < Q5\tLMN",
         "Q3RST", "Q6UVW", "Q5LMN", "", "Q6UVW.CA.USA", "", 'P'},
        {"S\x07 Q3RST", "Q3RST", "", "", "", "", "", 'A'},
    };
    for (const SLineCase& c : cases) {
        SCOPED_TRACE(c.line);
        SLineFields fields = readSLine(c.line, "Q9XYZ");
        adjustTypeForBulletins(fields);
        EXPECT_EQ(fields.to, c.to);
        EXPECT_EQ(fields.at, c.at);
        EXPECT_EQ(fields.from, c.from);
        EXPECT_EQ(fields.bid, c.bid);
        EXPECT_EQ(fields.hAddress, c.hAddress);
        EXPECT_EQ(fields.bidBbs, c.bidBbs);
        EXPECT_EQ(finalType(fields), c.stored);
    }
}

TEST(SLine, GivenTeeIsSeenAsABulletinBeforeTheLetterWins) {
    SLineFields fields = readSLine("ST 123 @ NTSCA", "Q9XYZ");
    adjustTypeForBulletins(fields);
    EXPECT_EQ(fields.type, 'B');
    EXPECT_EQ(fields.givenType, 'T');
}

TEST(SLine, BidsTheKnownTestAppliesTo) {
    struct Case {
        const char* bid;
        bool checked;
    };
    for (const Case& c : {Case{"", false}, Case{"$123", false}, Case{"$1234", true}, Case{"$1_Q", true},
                          Case{"$1-2", true}, Case{"$12", false}}) {
        SCOPED_TRACE(c.bid);
        EXPECT_EQ(bidWorthChecking(c.bid), c.checked);
    }
}

TEST(SLine, HugeAndBinaryLinesStayBounded) {
    std::string line = "SB ";
    for (int i = 0; i < 5000; ++i) line += static_cast<char>(i % 256);
    SLineFields fields = readSLine(line, "Q9XYZ");
    EXPECT_LE(fields.to.size(), 6u);
    EXPECT_LE(fields.at.size(), 6u);
    EXPECT_LE(fields.from.size(), 6u);
}

}  // namespace
}  // namespace meridian
