// The address tables: R: address extraction, what is learned and when, the home-address
// search in pieces and the cuts, the reject list and the state-table reduction.
#include <gtest/gtest.h>

#include "reception/addresses.h"
#include "reception/reception_fixture.h"

namespace meridian {
namespace {

TEST(RAddress, Extraction) {
    struct Case {
        const char* line;
        const char* address;
    };
    for (const Case& c : {
             Case{"R:930314/0800Z @:Q6UVW-2.#NCA.CA.USA.NA Somewhere", "Q6UVW.#NCA.CA.USA.NA"},
             Case{"R:930314/0800Z @:Q6UVW.CA", "Q6UVW.CA"},
             Case{"R:930314/0800Z @Q6UVW.CA.USA [Town] #:123", "Q6UVW.CA.USA"},
             Case{"R:930314/0800Z 1234@Q6UVW.CA.USA.NA", "Q6UVW.CA.USA.NA"},
             Case{"R:930314/0800Z no address here", ""},
             Case{"R:930314/0800Z @:Q6UVW-12", "Q6UVW"},
             Case{"R:930314/0800Z @:", ""},
         }) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(extractRAddress(c.line), c.address);
    }
    // Only the first 79 characters of a line are looked at.
    EXPECT_EQ(extractRAddress(std::string(75, 'x') + " @:Q6UVW.CA.USA"), "Q");
}

TEST(RAddress, WhatIsWorthLearning) {
    struct Case {
        const char* address;
        const char* table;
        bool learned;
    };
    for (const Case& c :
         {Case{"Q6UVW.CA.USA.NA", "", true}, Case{"Q6UVW.CA", "", false},
          Case{"Q6UVW.CA.USA.NA", "Q6UVW.NY.USA.NA\r\n", false}, Case{"Q6UVW.CA.USA.NA", "Q6UVWX.CA\r\n", true},
          Case{"Q6UVW.cmd:XXXX", "", false}, Case{"Q6_VW.CA.USA.NA", "", false}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(worthLearning(c.address, c.table), c.learned);
    }
}

TEST(RejectList, FragmentsLongerThanTwoCharacters) {
    EXPECT_TRUE(rejectListMatches("SB \r\n", "SB ALL @ USA"));
    EXPECT_FALSE(rejectListMatches("SB\r\n", "SB ALL @ USA"));
    EXPECT_TRUE(rejectListMatches("XX\r\nSB SALE\r\n", "SB SALE @ ALLUS"));
    EXPECT_FALSE(rejectListMatches("", "SB SALE @ ALLUS"));
}

TEST(StateTable, FirstListedDesignatorWins) {
    EXPECT_EQ(reduceByStates("CA\r\nUSA\r\nNA\r\n", ".CA.USA.NA"), ".CA");
    EXPECT_EQ(reduceByStates("NA\r\nCA\r\n", ".CA.USA.NA"), ".NA");
    EXPECT_EQ(reduceByStates("ny\r\n", ".NY.USA"), ".NY");
    EXPECT_EQ(reduceByStates("\r\nTX\r\n", ".CA.USA.NA"), ".CA.USA.NA");
}

class AddressTableTest : public testing::StationTest {
protected:
    ReceptionContext context() { return ReceptionContext{machine_, block_, files_}; }
    DriveStoreFiles files_{machine_.drive()};
};

TEST_F(AddressTableTest, HomeAddressLearnedOnceAndSearchedInPieces) {
    ReceptionContext ctx = context();
    EXPECT_EQ(learnHomeAddress(ctx, "Q5LMN", "Q6UVW.CA.USA.NA", "Q6UVW"), 0u);
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRESS.BBS"), "Q5LMN @ Q6UVW.CA.USA.NA\r\n");
    learnHomeAddress(ctx, "Q5LMN", "Q6UVW.CA.USA.NA", "Q6UVW");
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRESS.BBS"), "Q5LMN @ Q6UVW.CA.USA.NA\r\n");

    // A callsign split across the 5000-byte pieces is not found, so it is learned again.
    std::string table(4997, 'x');
    table += "Q5LMN @ Q6UVW.CA.USA.NA\r\n";
    writeFile("\\BBS\\RELAY\\ADDRESS.BBS", table);
    learnHomeAddress(ctx, "Q5LMN", "Q6UVW.CA.USA.NA", "Q6UVW");
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRESS.BBS"), table + "Q5LMN @ Q6UVW.CA.USA.NA\r\n");
}

TEST_F(AddressTableTest, SenderCountsAsKnownByItsOrigin) {
    ReceptionContext ctx = context();
    learnHomeAddress(ctx, "Q5LMN", "Q6UVW-1.CA", "");         // origin with an SSID
    learnHomeAddress(ctx, "Q5LMN", "Q6UVW.CA.USA", "Q7ABC");  // BID from another BBS
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\ADDRESS.BBS"));
    learnHomeAddress(ctx, "Q5LMN", "Q9XYZ", "");  // no R: lines: the own call
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRESS.BBS"), "Q5LMN @ Q9XYZ\r\n");
}

TEST_F(AddressTableTest, FailureCountedBeforeTheSearchIsReportedAndForgotten) {
    ReceptionContext ctx = context();
    writeFile("\\BBS\\RELAY\\ADDRESS.BBS", "Q1AAA @ Q6UVW\r\n");
    block_.abortFlag = 2;
    learnHomeAddress(ctx, "Q5LMN", "Q9XYZ", "");
    EXPECT_EQ(block_.abortFlag, 0);
    EXPECT_TRUE(machine_.screen().shows("ERROR with the \\BBS\\RELAY\\ADDRESS.BBS file!"));
}

TEST_F(AddressTableTest, HomeTableOverFiftyThousandIsCutToTenThousand) {
    ReceptionContext ctx = context();
    std::string table;
    while (table.size() < 50'001) table += "Q1AAA @ Q6UVW.CA.USA.NA\r\n";
    table.resize(50'001);
    writeFile("\\BBS\\RELAY\\ADDRESS.BBS", table);
    cutAddressFile(ctx, 50'000);
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRESS.BBS").size(), 50'001u);
    cutAddressFile(ctx, 50'001);
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRESS.BBS"), table.substr(0, 10'000) + "\r\n");
}

TEST_F(AddressTableTest, LoadingCutsATableOverTheCapacity) {
    ReceptionContext ctx = context();
    std::string big;
    while (big.size() <= kAddressTableCapacityBytes) big += "Q1AAA.CA.USA.NA\r\n";
    writeFile("\\BBS\\RELAY\\ADDRS.BBS", big);
    LoadedAddressTable table;
    loadAddressTable(ctx, table);
    const std::string kept = big.substr(0, kAddressTableCapacityBytes - 1000) + "\r\n";
    EXPECT_EQ(table.text, kept);
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), kept);

    // An earlier failure does not make a small table lose anything.
    writeFile("\\BBS\\RELAY\\ADDRS.BBS", "Q6UVW.CA.USA.NA\r\n");
    block_.abortFlag = 1;
    loadAddressTable(ctx, table);
    EXPECT_EQ(block_.abortFlag, 0);
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), "Q6UVW.CA.USA.NA\r\n");
}

TEST_F(AddressTableTest, RLineLearningAppendsWithoutUpdatingTheLoadedTable) {
    ReceptionContext ctx = context();
    LoadedAddressTable table;
    loadAddressTable(ctx, table);
    learnFromRLine(ctx, table, "Q6UVW.CA.USA.NA");
    learnFromRLine(ctx, table, "Q6UVW.CA.USA.NA");
    learnFromRLine(ctx, table, std::string(31, 'Q'));
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), "Q6UVW.CA.USA.NA\r\nQ6UVW.CA.USA.NA\r\n");
    EXPECT_TRUE(machine_.screen().shows("Adding [Q6UVW.CA.USA.NA] to the \\BBS\\RELAY\\ADDRS.BBS file..."));
}

TEST_F(AddressTableTest, FindingAnHAddressAndTheRejectListFile) {
    ReceptionContext ctx = context();
    writeFile("\\BBS\\RELAY\\ADDRS.BBS", "Q1AAA.NY.USA\r\nQ6UVW.CA.USA.NA\r\n");
    EXPECT_EQ(findHAddress(ctx, "Q6UVW"), "Q6UVW.CA.USA.NA");
    EXPECT_FALSE(findHAddress(ctx, "Q7ABC"));

    EXPECT_FALSE(rejectedByList(ctx, "SB SALE @ USA"));
    EXPECT_TRUE(machine_.screen().shows("Can't find \\BBS\\RELAY\\REJECT file!"));
    writeFile("\\BBS\\RELAY\\REJECT.MSG", "SB SALE\r\n");
    EXPECT_TRUE(rejectedByList(ctx, "SB SALE @ USA"));
}

}  // namespace
}  // namespace meridian
