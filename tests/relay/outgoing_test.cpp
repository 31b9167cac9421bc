// Outgoing message preparation: the rules as a table (skips, classification, address completion,
// S line and BID), then prepareMessage on a station: what it shows, logs and leaves alone.
#include <gtest/gtest.h>

#include <optional>

#include "reception/addresses.h"
#include "reception/reception_fixture.h"
#include "relay/outgoing.h"
#include "store/store.h"

namespace meridian {
namespace {

std::string directoryLine(long number, char type, const std::string& to, const std::string& at,
                          const std::string& from = "Q5LMN", const std::string& subject = "Meeting on Friday") {
    return formatDirectoryLine(DirectoryEntry{number, type, 1520, to, at, from, "03-14-1993", subject});
}

struct Case {
    const char* name = "";
    std::string line = "";  // the directory line of message 12 ("" for none)
    std::string holdLine = "NOBODY";
    std::string bbsAddresses = "";
    std::string homeAddresses = "";
    std::string bidList = "";
    std::optional<SkipReason> skip = std::nullopt;  // or the offer:
    std::string offer = "";
    bool killed = false;  // delivered, it is killed (personal mail to a callsign)
    std::string entry = "12";
    std::uint64_t fileBytes = 300;
};

OutgoingDecision decide(const Case& c) {
    const std::vector<std::string> table = {directoryLine(112, 'P', "Q1AAA", "Q2BBB"), c.line};
    OutgoingTables tables;
    tables.holdLine = [&] { return c.holdLine; };
    tables.bbsAddresses = [&] { return c.bbsAddresses; };
    tables.homeAddresses = [&] { return c.homeAddresses; };
    tables.bidList = [&] { return c.bidList; };
    const std::string* line = c.line.empty() ? nullptr : findDirectoryLine(table, c.entry);
    return decideOutgoing(c.entry, line, c.fileBytes, "Q9XYZ", tables);
}

const std::string kBid12 = "11$99_Q6UVW\r\n112$WRONG_ONE\r\n12$123_Q6UVW\r\n";

TEST(OutgoingRules, ClassificationCompletionAndOfferAsATable) {
    const Case cases[] = {
        // Personal mail to a callsign at a BBS callsign: goes without a BID, killed after delivery.
        {.name = "personal, no BID",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .offer = "SP Q3RST @ Q6UVW < Q5LMN ",
         .killed = true},
        {.name = "personal with BID",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .bidList = kBid12,
         .offer = "SP Q3RST @ Q6UVW < Q5LMN $123_Q6UVW",
         .killed = true},
        {.name = "ADDRS.BBS completes the BBS",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .bbsAddresses = "Q4PQR.TX.USA.NA\r\nQ6UVW.CA.USA.NA\r\nQ6UVW.XX\r\n",
         .homeAddresses = "Q3RST @ Q7ABC.NY.USA.NA\r\n",
         .offer = "SP Q3RST @ Q6UVW.CA.USA.NA < Q5LMN ",
         .killed = true},
        {.name = "ADDRS.BBS: a longer call is another BBS",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UV"),
         .bbsAddresses = "Q6UVW.CA.USA.NA\r\nXQ6UV.TX.USA.NA\r\n",
         .offer = "SP Q3RST @ Q6UV < Q5LMN ",
         .killed = true},
        {.name = "ADDRS.BBS matched without regard to case",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .bbsAddresses = "q6uvw.ca.usa.na\r\n",
         .offer = "SP Q3RST @ q6uvw.ca.usa.na < Q5LMN ",
         .killed = true},
        {.name = "ADDRESS.BBS gives the home address",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .bbsAddresses = "Q4PQR.TX.USA.NA\r\n",
         .homeAddresses = "Q3RSTX @ Q1AAA.WW\r\nQ3RST @ Q7ABC.NY.USA.NA\r\n",
         .offer = "SP Q3RST @ Q7ABC.NY.USA.NA < Q5LMN ",
         .killed = true},
        {.name = "ADDRESS.BBS: a longer call is another station",
         .line = directoryLine(12, 'P', "Q3RS", "Q6UVW"),
         .homeAddresses = "Q3RST @ Q7ABC.NY.USA.NA\r\n",
         .offer = "SP Q3RS @ Q6UVW < Q5LMN ",
         .killed = true},
        {.name = "an address line of 300 characters is no address",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .bbsAddresses = "Q6UVW." + std::string(294, 'X') + "\r\n",
         .homeAddresses = "Q3RST @ " + std::string(292, 'Y') + "\r\n",
         .offer = "SP Q3RST @ Q6UVW < Q5LMN ",
         .killed = true},
        {.name = "no completion without a digit in To",
         .line = directoryLine(12, 'P', "SMITH", "Q6UVW"),
         .bbsAddresses = "Q6UVW.CA.USA.NA\r\n",
         .offer = "SP SMITH @ Q6UVW < Q5LMN "},
        // Bulletins: never without a BID.
        {.name = "bulletin with BID",
         .line = directoryLine(12, 'B', "ALL", "USA"),
         .bidList = kBid12,
         .offer = "SB ALL @ USA < Q5LMN $123_Q6UVW"},
        {.name = "bulletin without BID",
         .line = directoryLine(12, 'B', "ALL", "USA"),
         .bidList = "112$X\r\n",
         .skip = SkipReason::NoBid},
        {.name = "bulletin to a callsign is still a bulletin",
         .line = directoryLine(12, 'B', "Q3RST", "Q6UVW"),
         .bbsAddresses = "Q6UVW.CA.USA.NA\r\n",
         .skip = SkipReason::NoBid},
        {.name = "type T offered as ST",
         .line = directoryLine(12, 'T', "ALL", "USA"),
         .bidList = kBid12,
         .offer = "ST ALL @ USA < Q5LMN $123_Q6UVW"},
        {.name = "type T to a callsign needs a BID",
         .line = directoryLine(12, 'T', "Q3RST", "Q6UVW"),
         .skip = SkipReason::NoBid},
        {.name = "type T to a callsign, not completed, not killed",
         .line = directoryLine(12, 'T', "Q3RST", "Q6UVW"),
         .bbsAddresses = "Q6UVW.CA.USA.NA\r\n",
         .bidList = kBid12,
         .offer = "ST Q3RST @ Q6UVW < Q5LMN $123_Q6UVW"},
        {.name = "no digit anywhere: sent as a bulletin",
         .line = directoryLine(12, 'P', "SMITH", "NCA"),
         .skip = SkipReason::NoBid},
        {.name = "no digit anywhere, with BID",
         .line = directoryLine(12, 'P', "SMITH", "NCA"),
         .bidList = kBid12,
         .offer = "SP SMITH @ NCA < Q5LMN $123_Q6UVW"},
        {.name = "To ALL", .line = directoryLine(12, 'P', "ALL", "Q6UVW"), .skip = SkipReason::NoBid},
        {.name = "To a call that holds ALL is a person",
         .line = directoryLine(12, 'P', "W1ALL", "Q6UVW"),
         .offer = "SP W1ALL @ Q6UVW < Q5LMN ",
         .killed = true},
        {.name = "@BBS holds ALL", .line = directoryLine(12, 'P', "Q3RST", "Q6ALL"), .skip = SkipReason::NoBid},
        {.name = "To DX", .line = directoryLine(12, 'P', "DX", "Q6UVW"), .skip = SkipReason::NoBid},
        {.name = "To shorter than 4",
         .line = directoryLine(12, 'P', "Q3R", "Q6UVW"),
         .bbsAddresses = "Q6UVW.CA\r\n",
         .bidList = kBid12,
         .offer = "SP Q3R @ Q6UVW < Q5LMN $123_Q6UVW"},
        // Stored type A: a bare "S"; mail to a BBS callsign goes without a BID.
        {.name = "type A",
         .line = directoryLine(12, 'A', "Q3RST", "Q6UVW"),
         .bbsAddresses = "Q6UVW.CA.USA.NA\r\n",
         .offer = "S Q3RST @ Q6UVW.CA.USA.NA < Q5LMN ",
         .killed = true},
        {.name = "type A to SYSOP needs a BID",
         .line = directoryLine(12, 'A', "SYSOP", "Q6UVW"),
         .skip = SkipReason::NoBid},
        {.name = "type P to SYSOP goes without one",
         .line = directoryLine(12, 'P', "SYSOP", "Q6UVW"),
         .offer = "SP SYSOP @ Q6UVW < Q5LMN "},
        // BID.NUM lines by their leading number; a line without "$" gives no BID.
        {.name = "BID line without $",
         .line = directoryLine(12, 'B', "ALL", "USA"),
         .bidList = "12 123_Q6UVW\r\n",
         .skip = SkipReason::NoBid},
        {.name = "personal, BID line without $",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .bidList = "12\r\n",
         .offer = "SP Q3RST @ Q6UVW < Q5LMN ",
         .killed = true},
        // Skips.
        {.name = "@ the own BBS",
         .line = directoryLine(12, 'P', "Q3RST", "Q9XYZ"),
         .skip = SkipReason::NotForAnotherBbs},
        {.name = "@ the own BBS in lower case",
         .line = directoryLine(12, 'P', "Q3RST", "q9xyz"),
         .skip = SkipReason::NotForAnotherBbs},
        {.name = "no @BBS", .line = directoryLine(12, 'P', "Q3RST", ""), .skip = SkipReason::NotForAnotherBbs},
        {.name = "held by From",
         .line = directoryLine(12, 'P', "Q3RST", "Q7ABC", "Q6UVW"),
         .holdLine = "Q1AAA Q6UVW",
         .skip = SkipReason::Held},
        {.name = "held by To",
         .line = directoryLine(12, 'P', "Q6UVW", "Q7ABC"),
         .holdLine = "Q6UVW",
         .skip = SkipReason::Held},
        {.name = "held by @BBS",
         .line = directoryLine(12, 'B', "ALL", "Q6UVW"),
         .holdLine = "Q6UVW",
         .skip = SkipReason::Held},
        {.name = "a longer call holds a shorter one",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UV"),
         .holdLine = "Q6UVW",
         .skip = SkipReason::Held},
        {.name = "a shorter call does not hold a longer one",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .holdLine = "Q6UV",
         .offer = "SP Q3RST @ Q6UVW < Q5LMN ",
         .killed = true},
        {.name = "an empty hold line holds nothing",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .holdLine = "",
         .offer = "SP Q3RST @ Q6UVW < Q5LMN ",
         .killed = true},
        {.name = "message file missing",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .skip = SkipReason::NoMessageFile,
         .fileBytes = 0},
        {.name = "message file of 4 bytes",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .skip = SkipReason::NoMessageFile,
         .fileBytes = 4},
        {.name = "message file of 5 bytes",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .offer = "SP Q3RST @ Q6UVW < Q5LMN ",
         .killed = true,
         .fileBytes = 5},
        {.name = "not in MESSAGE.FWD", .line = "", .skip = SkipReason::NotInDirectory},
        {.name = "not in MESSAGE.FWD, no file either", .line = "", .skip = SkipReason::NoMessageFile, .fileBytes = 0},
        {.name = "a hole", .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"), .skip = SkipReason::Hole, .entry = "0"},
        {.name = "an empty line",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .skip = SkipReason::Hole,
         .entry = ""},
        // Control bytes from the store never reach the S line.
        {.name = "control bytes in the fields",
         .line = directoryLine(12, 'P', "Q3\x03RST", "Q6\x1bUVW", "Q5\x7fLMN"),
         .bidList = "12$123\x03_Q6UVW\r\n",
         .offer = "SP Q3RST @ Q6UVW < Q5LMN $123_Q6UVW",
         .killed = true},
        {.name = "control bytes in a learned address",
         .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"),
         .bbsAddresses = "Q6UVW.CA\x03.USA.NA\r\n",
         .offer = "SP Q3RST @ Q6UVW.CA.USA.NA < Q5LMN ",
         .killed = true},
        // A directory line the kill rewrote: 80 columns, trailing blanks.
        {.name = "an 80-column line",
         .line = (directoryLine(12, 'P', "Q3RST", "Q6UVW") + std::string(40, ' ')).substr(0, 80),
         .offer = "SP Q3RST @ Q6UVW < Q5LMN ",
         .killed = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutgoingDecision decision = decide(c);
        EXPECT_EQ(decision.skip, c.skip);
        if (c.skip) continue;
        EXPECT_EQ(offerLine(decision.message), c.offer);
        EXPECT_EQ(killedAfterDelivery(decision.message), c.killed);
        EXPECT_EQ(decision.message.number, 12);
    }
}

TEST(OutgoingRules, OutputsForTheDialogue) {
    Case c{.name = "", .line = directoryLine(12, 'T', "ALL", "USA", "Q5LMN", "Swap\x03meet"), .bidList = kBid12};
    OutgoingDecision decision = decide(c);
    ASSERT_FALSE(decision.skip);
    EXPECT_EQ(decision.message.offeredType, "T");
    EXPECT_EQ(decision.message.workingType, "B");
    EXPECT_EQ(decision.message.subject, "Swapmeet");
    EXPECT_EQ(decision.message.directoryLine, c.line);
    EXPECT_EQ(decision.message.sLine, "ST ALL @ USA");
    EXPECT_EQ(decision.message.from, "Q5LMN");
    EXPECT_EQ(decision.message.bid, "$123_Q6UVW");
    EXPECT_FALSE(decision.message.toHasDigit);
    EXPECT_FALSE(decision.message.atHasDigit);

    c = Case{.name = "", .line = directoryLine(12, 'P', "Q3RST", "Q6UVW"), .homeAddresses = "Q3RST @ Q7ABC.NY\r\n"};
    decision = decide(c);
    EXPECT_EQ(decision.message.addressLine, "Q3RST @ Q7ABC.NY");
    EXPECT_EQ(decision.message.atBbs, "Q6UVW");
    EXPECT_EQ(decision.message.offeredType, "P");
    EXPECT_TRUE(decision.message.toHasDigit);
    EXPECT_TRUE(decision.message.atHasDigit);
}

TEST(OutgoingRules, LookupsByNumericValue) {
    const std::vector<std::string> table = {"112   P x", "12    P y", "12    P second"};
    ASSERT_NE(findDirectoryLine(table, "12"), nullptr);
    EXPECT_EQ(*findDirectoryLine(table, "12"), "12    P y");
    EXPECT_EQ(findDirectoryLine(table, "1"), nullptr);
    EXPECT_EQ(bidFor("112$A\r\n12$B\r\n12$C\r\n", 12), "$B");
    EXPECT_EQ(bidFor("124$123_Q6UVW\r\n", 4), "");
    EXPECT_EQ(bidFor("garbage\r\n12\r\n12$X\r\n", 12), "");
    EXPECT_EQ(bbsAddressFor("Q6UVW\r\n", "Q6UVW"), "Q6UVW");
    EXPECT_EQ(bbsAddressFor("Q6UVW.CA\r\n", ""), std::nullopt);
    EXPECT_EQ(homeAddressFor("Q3RST@Q6UVW.CA\r\n", "Q3RST"), "Q3RST@Q6UVW.CA");
}

// Tables and logs on a station.
class PrepareTest : public testing::StationTest {
protected:
    PrepareTest() : relay_(machine_, block_) {
        block_.forwardMode = 1;
        block_.addressedTnc = 2;
    }
    void store(long number, const std::string& line, std::size_t fileBytes = 300) {
        writeFile("\\MSG\\" + std::to_string(number) + ".MSG", std::string(fileBytes, 'x'));
        forward_ += line + "\r\n";
        writeFile("\\MSG\\MESSAGE.FWD", forward_);
    }
    OutgoingDecision prepare(const std::string& entry) {
        loadDirectoryTable(relay_);
        relay_.neighbourList = {"7", entry};
        return prepareMessage(relay_, 2);
    }
    bool toneSounded(double hertz) const {
        for (const sim::ToneRecord& tone : machine_.tones()) {
            if (tone.hertz == hertz && tone.ticks == 1) return true;
        }
        return false;
    }

    int foregroundOf(std::string_view text) const {
        for (int row = 1; row <= 25; ++row) {
            if (machine_.screen().rowText(row).rfind(text, 0) == 0) return machine_.screen().cell(row, 1).foreground;
        }
        return -1;
    }

    std::string forward_;
    Relay relay_;
};

TEST_F(PrepareTest, SentMessageShowsItsLineAndResetsTheFlags) {
    writeFile("\\BBS\\RELAY\\ADDRS.BBS", "Q6UVW.CA.USA.NA\r\n");
    store(12, directoryLine(12, 'P', "Q3RST", "Q6UVW"));
    forward_ += "\r\n\r\n";
    writeFile("\\MSG\\MESSAGE.FWD", forward_);
    const OutgoingDecision decision = prepare("12");
    ASSERT_FALSE(decision.skip);
    EXPECT_EQ(offerLine(decision.message), "SP Q3RST @ Q6UVW.CA.USA.NA < Q5LMN ");
    EXPECT_EQ(relay_.directoryTable.size(), 1u);
    EXPECT_EQ(block_.forwardMode, 0);
    EXPECT_EQ(block_.addressedTnc, 0);
    EXPECT_TRUE(machine_.screen().shows("12    P 1520  Q3RST  Q6UVW  Q5LMN   03-14-1993  0: Meeting on Friday"));
    EXPECT_TRUE(machine_.screen().rowText(25).substr(54).rfind("Mem ", 0) == 0);
    EXPECT_EQ(relay_.handledErrors, 0);
}

TEST_F(PrepareTest, MissingMessageFileSaysSo) {
    store(12, directoryLine(12, 'P', "Q3RST", "Q6UVW"), 4);
    EXPECT_EQ(prepare("12").skip, SkipReason::NoMessageFile);
    EXPECT_TRUE(machine_.screen().shows("No message found!"));
    EXPECT_TRUE(toneSounded(300));
}

TEST_F(PrepareTest, AbsentFromTheDirectoryOrForTheOwnBbsIsDroppedWithoutAWord) {
    store(12, directoryLine(12, 'P', "Q3RST", "Q9XYZ"));
    writeFile("\\MSG\\13.MSG", std::string(300, 'x'));
    EXPECT_EQ(prepare("13").skip, SkipReason::NotInDirectory);
    EXPECT_EQ(prepare("12").skip, SkipReason::NotForAnotherBbs);
    EXPECT_FALSE(machine_.screen().shows("No message found!"));
    EXPECT_FALSE(fileExists("\\MERIDIAN\\HOLDING.MSG"));
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\NO-BID.MSG"));
}

TEST_F(PrepareTest, HeldMessageIsLoggedInHoldingMsg) {
    writeFile("\\MERIDIAN\\MESSAGE.HLD", "Q1AAA Q6UVW\r\nQ3RST is on the second line and holds nothing\r\n");
    store(12, directoryLine(12, 'P', "Q3RST", "Q6UVW"));
    store(14, directoryLine(14, 'P', "Q3RST", "Q7ABC"));
    EXPECT_EQ(prepare("12").skip, SkipReason::Held);
    EXPECT_FALSE(prepare("14").skip);
    EXPECT_EQ(readFile("\\MERIDIAN\\HOLDING.MSG"), "Holding msg #12 as per MESSAGE.HLD.\r\n");
    EXPECT_TRUE(machine_.screen().shows("Holding message #12 as per MESSAGE.HLD."));
    EXPECT_TRUE(toneSounded(700));
}

TEST_F(PrepareTest, BulletinWithoutBidIsLoggedInNoBidMsg) {
    store(12, directoryLine(12, 'B', "ALL", "USA"));
    EXPECT_EQ(prepare("12").skip, SkipReason::NoBid);
    EXPECT_EQ(readFile("\\BBS\\MFR\\NO-BID.MSG"), "Message #12 has no BID number and has not been forwarded.\r\n");
    EXPECT_TRUE(machine_.screen().shows("Message #12 has no BID number..."));
    EXPECT_EQ(foregroundOf("Message #12 has no BID number..."), 28);
    EXPECT_TRUE(toneSounded(900));
}

TEST_F(PrepareTest, MissingTablesReadAsEmpty) {
    std::filesystem::remove(host("\\MERIDIAN\\MESSAGE.HLD"));
    store(12, directoryLine(12, 'P', "Q3RST", "Q6UVW"));
    const OutgoingDecision decision = prepare("12");
    ASSERT_FALSE(decision.skip);
    EXPECT_EQ(offerLine(decision.message), "SP Q3RST @ Q6UVW < Q5LMN ");
    EXPECT_FALSE(fileExists("\\MERIDIAN\\MESSAGE.HLD"));
    EXPECT_EQ(relay_.handledErrors, 0);
}

TEST_F(PrepareTest, GarbageInMessageFwdFindsNothing) {
    forward_ = "garbage line\r\n\x01\x02\x03\xff binary\r\n" + std::string(300, '9') + "\r\n";
    store(12, directoryLine(12, 'B', "ALL", "USA"));
    writeFile("\\BBS\\RELAY\\BID.NUM", "12$1_Q6UVW\r\n");
    const OutgoingDecision decision = prepare("12");
    ASSERT_FALSE(decision.skip);
    EXPECT_EQ(offerLine(decision.message), "SB ALL @ USA < Q5LMN $1_Q6UVW");
    EXPECT_EQ(prepare("5").skip, SkipReason::NoMessageFile);
}

}  // namespace
}  // namespace meridian
