// Which directory record goes and which stays in the record pass.
#include <gtest/gtest.h>

#include "maintenance/base_limit.h"
#include "maintenance/maintenance_fixture.h"

namespace meridian {
namespace {

using testing::directoryLine;
using testing::record79;

constexpr const char* kToday = "03-12-1993";
constexpr const char* kOld = "01-02-1993";

struct DecisionCase {
    const char* name;
    std::string line;
    long position;
    bool killMode;
    RecordFate fate;
    int savedCount;
    bool pendingForward;
    bool substituted;
};

std::string withKeepMark(std::string line) {
    line = record79(line);
    line[46] = '*';
    return line;
}

TEST(RecordPass, EachRecordGoesOrStaysByItsRules) {
    // Excess 3: positions 1 and 2 are the oldest ones that go.
    const DecisionCase cases[] = {
        {"stored today, oldest", directoryLine(1, 'B', "ALL", "USA", kToday), 1, false, RecordFate::KeptProtected, 0,
         false, false},
        {"keep mark, oldest", withKeepMark(directoryLine(2, 'B', "ALL", "USA", kOld)), 1, false,
         RecordFate::KeptProtected, 0, false, false},
        {"no number", "   garbage line", 5, false, RecordFate::Dropped, 0, false, false},
        {"empty line", "", 5, false, RecordFate::Dropped, 0, false, false},
        {"oldest", directoryLine(3, 'B', "ALL", "USA", kOld), 2, false, RecordFate::KilledOldest, 0, false, false},
        {"personal and oldest", directoryLine(4, 'P', "Q3RST", "", kOld), 1, false, RecordFate::KilledOldest, 0, false,
         false},
        {"position equal to the excess", directoryLine(5, 'B', "ALL", "USA", kOld), 3, false, RecordFate::Kept, 0,
         false, false},
        {"personal", directoryLine(6, 'P', "Q3RST", "", kOld), 4, false, RecordFate::KeptProtected, 0, false, false},
        {"own call in the from field", directoryLine(7, 'B', "ALL", "USA", kOld, "Q9XYZ"), 4, true,
         RecordFate::KeptProtected, 0, false, false},
        {"own call in the subject", directoryLine(8, 'B', "SYSOP", "USA", kOld, "Q5LMN", "ask Q9XYZ"), 4, true,
         RecordFate::KeptProtected, 0, false, false},
        {"keyword in To, save mode", directoryLine(9, 'B', "SYSOP", "USA", kOld), 4, false, RecordFate::Kept, 1, false,
         false},
        {"keyword in To, kill mode", directoryLine(10, 'B', "SYSOP", "USA", kOld), 4, true, RecordFate::KilledSaved, 1,
         false, false},
        {"two keywords", directoryLine(11, 'B', "SYSOP", "WX", kOld), 4, false, RecordFate::Kept, 2, false, false},
        {"keyword only past column 28", directoryLine(12, 'B', "ALL", "USA", kOld, "SYSOP"), 4, true, RecordFate::Kept,
         0, false, false},
        {"still to forward keeps its fields", directoryLine(13, 'B', "Q1OLD", "Q6OLD", kOld), 4, false,
         RecordFate::Kept, 0, true, false},
        {"substituted", directoryLine(14, 'B', "Q1OLD", "Q6OLD", kOld), 4, false, RecordFate::Kept, 0, false, true},
    };
    const Limits limits = parseLimits("SYSOP\r\nWX\r\nNONE\r\nNO KILL\r\n250\r\n");
    Limits killLimits = limits;
    killLimits.killMode = true;
    const std::unordered_set<long> pending{13, 0};
    const SubstitutionFiles substitutions =
        substitutionFilesFrom(std::string("Q1OLD  Q1NEW\r\n"), std::string("Q6OLD  Q6NEW\r\n"));
    for (const DecisionCase& c : cases) {
        const PassRules rules{c.killMode ? killLimits : limits, kToday, "Q9XYZ", 3, pending, substitutions};
        const RecordDecision d = decideRecord(c.line, c.position, rules);
        EXPECT_EQ(d.fate, c.fate) << c.name;
        EXPECT_EQ(d.savedCount, c.savedCount) << c.name;
        EXPECT_EQ(d.pendingForward, c.pendingForward) << c.name;
        EXPECT_EQ(d.substituted, c.substituted) << c.name;
        EXPECT_EQ(d.record.size(), kMaintenanceRecordChars) << c.name;
    }
}

TEST(RecordPass, SubstitutedRecordCarriesBothNewCalls) {
    const Limits limits = parseLimits("NONE\r\nNONE\r\nNONE\r\nN\r\n250\r\n");
    const std::unordered_set<long> pending;
    const SubstitutionFiles substitutions =
        substitutionFilesFrom(std::string("Q1OLD  Q1NEW\r\n"), std::string("Q6OLD  Q6NEW\r\n"));
    const PassRules rules{limits, kToday, "Q9XYZ", 0, pending, substitutions};
    const std::string line = directoryLine(14, 'B', "Q1OLD", "Q6OLD", kOld);
    const RecordDecision d = decideRecord(line, 1, rules);
    std::string expected = record79(line);
    expected.replace(14, 5, "Q1NEW");
    expected.replace(21, 5, "Q6NEW");
    expected[78] = ' ';  // each substitution cuts the record to 78 columns
    EXPECT_EQ(d.record, expected);
}

TEST(RecordPass, EmptyKeywordMatchesNothing) {
    const Limits limits = parseLimits("\r\n\r\n\r\nKILL\r\n10\r\n");
    const std::unordered_set<long> pending;
    const SubstitutionFiles none;
    const PassRules rules{limits, kToday, "Q9XYZ", 0, pending, none};
    EXPECT_EQ(decideRecord(directoryLine(20, 'B', "ALL", "USA", kOld), 5, rules).fate, RecordFate::Kept);
}

TEST(RecordPass, PendingForwardListHoldsEachLinesNumber) {
    const std::unordered_set<long> numbers = pendingForwardNumbers(directoryLine(12, 'B', "ALL", "", kOld) + "\r\n" +
                                                                   directoryLine(112, 'B', "ALL", "", kOld) + "\r\n");
    EXPECT_EQ(numbers.count(12), 1u);
    EXPECT_EQ(numbers.count(112), 1u);
    EXPECT_EQ(numbers.count(11), 0u);
    EXPECT_EQ(numbers.count(1), 0u);
}

}  // namespace
}  // namespace meridian
