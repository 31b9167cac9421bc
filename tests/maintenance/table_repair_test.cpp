// The address-table repair: the checks line by line, and the run on a day ending in 5.
#include <gtest/gtest.h>

#include "maintenance/daily_run.h"
#include "maintenance/maintenance_fixture.h"
#include "maintenance/table_repair.h"

namespace meridian {
namespace {

std::vector<std::string> written(const std::vector<CheckedLine>& checked) {
    std::vector<std::string> result;
    for (const CheckedLine& line : checked) {
        if (line.verdict == LineVerdict::Written) result.push_back(line.text);
    }
    return result;
}

struct VerdictCase {
    const char* name;
    std::string line;
    LineVerdict verdict;
};

TEST(TableRepair, InversionPutsTheNewestFirstAndLeavesOutEmptyLines) {
    EXPECT_EQ(invertedLines({"A", "", "B", "C", ""}), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_TRUE(invertedLines({}).empty());
}

TEST(TableRepair, BbsAddressLines) {
    const VerdictCase cases[] = {
        {"good", "Q6UVW.CA.USA.NA", LineVerdict::Written},
        {"leading dot removed", ".Q7ABC.NY.USA.NA", LineVerdict::Written},
        {"too short", "Q6U.CA", LineVerdict::DroppedQuietly},
        {"broadcast", "ALLBBS.USA.NA", LineVerdict::DroppedQuietly},
        {"broadcast ALLUS", "Q1ALLUS.X", LineVerdict::DroppedQuietly},
        {"no dot", "Q8DEFGHIJ", LineVerdict::DroppedShown},
        {"lower case", "Q9abc.CA.USA", LineVerdict::DroppedShown},
        {"binary bytes", std::string("Q2\x01\xff\x80Z.CA", 9), LineVerdict::Written},
        {"10,000 characters", "Q3LONG." + std::string(10'000, 'A'), LineVerdict::Written},
    };
    for (const VerdictCase& c : cases) {
        const std::vector<CheckedLine> checked = checkBbsAddresses({c.line});
        ASSERT_EQ(checked.size(), 1u) << c.name;
        EXPECT_EQ(checked[0].verdict, c.verdict) << c.name;
    }
    EXPECT_EQ(checkBbsAddresses({".Q7ABC.NY.USA.NA"})[0].text, "Q7ABC.NY.USA.NA");
}

TEST(TableRepair, HomeAddressLines) {
    const VerdictCase cases[] = {
        {"good", "Q5LMN @ Q6UVW.CA.USA.NA", LineVerdict::Written},
        {"no digit in the key", "ABCDEF @ Q6UVW.CA", LineVerdict::DroppedQuietly},
        {"too short", "Q5L @ Q6", LineVerdict::DroppedQuietly},
        {"broadcast", "Q5LMN @ ALLUS.X", LineVerdict::DroppedQuietly},
        {"40 characters", "Q5LMN @ Q6UVW.CA.USA.NA.XXXXXXXXXXXXXXXX", LineVerdict::DroppedShown},
        {"39 characters", "Q5LMN @ Q6UVW.CA.USA.NA.XXXXXXXXXXXXXXX", LineVerdict::Written},
        {"no dot", "Q5LMN @ Q6UVW", LineVerdict::DroppedShown},
        {"lower case", "Q5LMN @ q6uvw.CA", LineVerdict::DroppedShown},
        {"without separator written as it stands", "Q5LMN   lower case", LineVerdict::Written},
    };
    for (const VerdictCase& c : cases) {
        const std::vector<CheckedLine> checked = checkHomeAddresses({c.line});
        ASSERT_EQ(checked.size(), 1u) << c.name;
        EXPECT_EQ(checked[0].verdict, c.verdict) << c.name;
    }
}

TEST(TableRepair, FirstLineOfEachWholeKeyWins) {
    // Keys are compared whole: "Q6UVWX" holds "Q6UVW" joined with other keys, not as a key.
    EXPECT_EQ(written(checkBbsAddresses({"Q6UVW.CA.USA", "Q6UVW.OLD.USA", "Q6UVWX.NY", "6UVWQ6.X", "Q6UVW.THIRD"})),
              (std::vector<std::string>{"Q6UVW.CA.USA", "Q6UVWX.NY", "6UVWQ6.X"}));
    // A duplicate marked by its key drops out in the home table too, the first line stays.
    EXPECT_EQ(written(checkHomeAddresses({"Q5LMN @ Q6UVW.CA", "Q5LMN @ Q7ABC.NY", "Q5LMNO @ Q7ABC.NY"})),
              (std::vector<std::string>{"Q5LMN @ Q6UVW.CA", "Q5LMNO @ Q7ABC.NY"}));
    const std::vector<CheckedLine> checked = checkBbsAddresses({"Q6UVW.CA", "Q6UVW.NY"});
    EXPECT_EQ(checked[1].verdict, LineVerdict::DroppedShown);
    EXPECT_EQ(checked[1].text, "Q6UVW.NY - duplicate                      ");
}

class TableRepairRun : public testing::MaintenanceTest {
protected:
    // The 15th: a day ending in 5.
    TableRepairRun() : MaintenanceTest(LocalTime{1993, 3, 15, 0, 45, 0, 0}) {
        writeLimits("SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n2\r\n");
    }
    // A base over its limit, so the run goes on to the tables.
    void run() {
        writeBase(oldBulletins(5));
        runMaintenance(machine_, block_);
    }
};

TEST_F(TableRepairRun, DayEndingInFiveRepairsBothTablesByteExact) {
    writeFile("\\BBS\\RELAY\\ADDRS.BBS",
              "Q6UVW.OLD.USA.NA\r\nQ7ABC.NY.USA.NA\r\n\r\nshort\r\nQ8def.CA.USA\r\nQ9NODOT\r\nALLBBS.USA\r\n"
              ".Q1DOT.TX.USA\r\nQ6UVW.CA.USA.NA\r\n");
    writeFile("\\BBS\\RELAY\\ADDRESS.BBS",
              "Q5LMN @ Q6UVW.OLD.USA.NA\r\nABCDEF @ Q6UVW.CA\r\nQ3RST @ Q7ABC.NY.USA.NA.MUCH.TOO.LONG.FOR.IT\r\n"
              "Q2AAA @ Q7ABC.NY.USA\r\nQ4XYZ note without separator\r\nQ5LMN @ Q6UVW.CA.USA.NA\r\n");
    run();
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), "Q6UVW.CA.USA.NA\r\nQ1DOT.TX.USA\r\nQ7ABC.NY.USA.NA\r\n");
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRESS.BBS"),
              "Q5LMN @ Q6UVW.CA.USA.NA\r\nQ4XYZ note without separator\r\nQ2AAA @ Q7ABC.NY.USA\r\n");
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\ADDRS.BAK"));
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\ADDRESS.BAK"));
}

TEST_F(TableRepairRun, SecondRunTheSameDayKeepsTheOldestLineOfEachKey) {
    writeFile("\\BBS\\RELAY\\ADDRS.BBS", "Q6UVW.OLD.USA\r\nQ7ABC.NY.USA\r\nQ6UVW.NEW.USA\r\n");
    run();
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), "Q6UVW.NEW.USA\r\nQ7ABC.NY.USA\r\n");
    writeFile("\\BBS\\RELAY\\ADDRS.BBS", "Q6UVW.OLD.USA\r\nQ7ABC.NY.USA\r\nQ6UVW.NEW.USA\r\n");
    run();
    run();
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), "Q7ABC.NY.USA\r\nQ6UVW.NEW.USA\r\n");
}

TEST_F(TableRepairRun, GarbageTablesLoseOnlyTheirBadLines) {
    const std::string longLine = "Q3LONG." + std::string(10'000, 'A');
    writeFile(
        "\\BBS\\RELAY\\ADDRS.BBS",
        std::string("\x01\x02\xff\r") + "Q6UVW.CA.USA\r" + longLine + "\r\n" + std::string("Q2\0\0\0.CA.USA", 12));
    run();
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"),
              std::string("Q2\0\0\0.CA.USA", 12) + "\r\n" + longLine + "\r\nQ6UVW.CA.USA\r\n");
    // A missing table stays missing.
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\ADDRESS.BBS"));
}

TEST_F(TableRepairRun, KeyDuringTheInversionLeavesBothTablesAsTheyWere) {
    const std::string table = "Q6UVW.OLD.USA\r\nQ7ABC.NY.USA\r\nQ6UVW.NEW.USA\r\n";
    writeFile("\\BBS\\RELAY\\ADDRS.BBS", table);
    machine_.pressKeyWhenShown("Inverting the \\BBS\\RELAY\\ADDRS.BBS file.", "x");
    run();
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), table);
    EXPECT_TRUE(operatorLines_.empty());  // the run ended: OPTION.BAT is not run
}

TEST_F(TableRepairRun, DayEndingInTwoLeavesTheTables) {
    machine_.advance(3LL * 24 * 3600 * 1'000'000);  // the 18th
    const std::string table = "Q6UVW.OLD.USA\r\nQ6UVW.NEW.USA\r\n";
    writeFile("\\BBS\\RELAY\\ADDRS.BBS", table);
    run();
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), table);
}

}  // namespace
}  // namespace meridian
