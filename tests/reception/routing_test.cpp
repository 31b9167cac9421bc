// The routing step: which neighbours a message is listed for, the default route, the hold
// log, the mail flag and the creation of MESSAGE.HLD.
#include <gtest/gtest.h>

#include "reception/reception_fixture.h"
#include "reception/routing.h"

namespace meridian {
namespace {

const char* const kRouting =
    "Q6UVW  .CA .USA .NA\r\n"
    "Q7ABC  .NY Q6UVWX\r\n"
    "Q8DEF  .WW .EU\r\n";

struct RouteCase {
    const char* name;
    const char* routingFile;
    const char* rLines;
    const char* atBbs;
    const char* hier;
    const char* partner;
    bool forwardMode;
    std::vector<std::string> listFor;
    bool routed;
};

TEST(RoutingDecision, Table) {
    const RouteCase cases[] = {
        {"at-BBS on a line", kRouting, "", "Q8DEF", "", "Q1AAA", true, {"Q8DEF"}, true},
        {"substring match of a longer call", kRouting, "", "Q6UVW", "", "Q1AAA", true, {"Q6UVW", "Q7ABC"}, true},
        {"never back to the partner, nor to a line naming it", kRouting, "", "Q6UVW", "", "Q6UVW", true, {}, true},
        {"R: lines name a neighbour", kRouting, "R:930314/0800Z @:Q8DEF.EU", "Q8DEF", "", "Q1AAA", true, {}, true},
        {"hierarchical address", kRouting, "", "Q2BBB", ".NY", "Q1AAA", true, {"Q7ABC"}, true},
        {"hierarchical address on one line", kRouting, "", "Q2BBB", ".USA", "Q1AAA", true, {"Q6UVW"}, true},
        {"default route", kRouting, "", "Q2BBB", ".TX", "Q1AAA", true, {"Q8DEF"}, true},
        {"default route skipped for the partner's own last line",
         kRouting,
         "",
         "Q2BBB",
         ".TX",
         "Q8DEF",
         true,
         {},
         false},
        {"default route skipped when the last call was passed",
         kRouting,
         "R:x @:Q8DEF.EU",
         "Q2BBB",
         ".TX",
         "Q1AAA",
         true,
         {},
         false},
        {"bulletin from a forwarding BBS counts as routed", kRouting, "", "Q2BBB", "", "Q1AAA", true, {}, true},
        {"user message without hierarchy takes the default",
         kRouting,
         "",
         "Q2BBB",
         "",
         "Q1AAA",
         false,
         {"Q8DEF"},
         true},
        {"short last line: default from the last long line",
         "Q6UVW CA\r\nQ8DEF WW\r\nX\r\n",
         "",
         "Q2BBB",
         ".TX",
         "Q1AAA",
         true,
         {"Q8DEF"},
         true},
        {"short last line is what the skip tests see",
         "Q6UVW CA\r\nQ8DEF WW\r\nQ1\r\n",
         "R:930314 @:Q1XYZ.EU",
         "Q2BBB",
         ".TX",
         "Q1AAA",
         true,
         {},
         false},
        {"empty routing file", "", "", "Q2BBB", ".TX", "Q1AAA", true, {}, false},
        {"no partner on the link skips nothing", kRouting, "", "Q8DEF", "", "", false, {"Q8DEF"}, true},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingDecision decision =
            decideRoute(parseRoutingFile(c.routingFile), c.rLines, c.atBbs, c.hier, c.partner, c.forwardMode);
        EXPECT_EQ(decision.listFor, c.listFor);
        EXPECT_EQ(decision.routed, c.routed);
    }
}

class RouteMessageTest : public testing::StationTest {
protected:
    RouteMessageTest() { writeFile("\\MERIDIAN\\RELAY.BBS", kRouting); }
    // True when the routing step reports the message's routing on the disk.
    bool route(long number, const std::string& at, char type, const std::string& hier, const std::string& rLines = "") {
        DriveStoreFiles files(machine_.drive());
        ReceptionContext context{machine_, block_, files};
        block_.counterText = std::to_string(number);
        block_.atBbs = at;
        const bool written = routeMessage(context, rLines, type, hier);
        settle();
        return written;
    }
};

TEST_F(RouteMessageTest, ListsAppendAndTheMailFlagIsRaised) {
    EXPECT_TRUE(route(12, "Q8DEF", 'P', ""));
    EXPECT_TRUE(route(13, "Q8DEF", 'P', ""));
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q8DEF.MFD"), "12\r\n13\r\n");
    EXPECT_EQ(readFile("\\BBS\\MFR\\MAIL"), "YES\r\n");
    EXPECT_EQ(block_.abortFlag, 0);
}

TEST_F(RouteMessageTest, UnroutedPersonalMailIsHeldAndAnUnroutedBulletinDropped) {
    writeFile("\\MERIDIAN\\RELAY.BBS", "Q6UVW CA\r\n");  // only the partner
    EXPECT_TRUE(route(20, "Q2BBB", 'P', ".TX"));
    EXPECT_EQ(readFile("\\MERIDIAN\\HOLDING.MSG"), "Holding msg #20 for SYSOP intervention.\r\n");
    EXPECT_TRUE(machine_.screen().shows("HOLDING this message for SYSOP intervention!"));
    block_.forwardMode = 0;
    EXPECT_TRUE(route(21, "Q2BBB", 'B', ""));
    EXPECT_EQ(readFile("\\MERIDIAN\\HOLDING.MSG"), "Holding msg #20 for SYSOP intervention.\r\n");
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\MAIL"));
}

TEST_F(RouteMessageTest, StatesTableReducesTheAddressFirst) {
    writeFile("\\BBS\\RELAY\\STATES.ABB", "NY\r\nCA\r\n");
    block_.partnerCall = "Q1AAA";  // the Q7ABC line names Q6UVWX, which holds the usual partner
    route(30, "Q2BBB", 'P', ".NY.USA.NA");
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q7ABC.MFD"), "30\r\n");
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q8DEF.MFD"));
}

TEST_F(RouteMessageTest, MissingHoldRulesAreCreatedWithTheirTwoLines) {
    std::filesystem::remove(host("\\MERIDIAN\\MESSAGE.HLD"));
    route(40, "Q8DEF", 'P', "");
    EXPECT_EQ(readFile("\\MERIDIAN\\MESSAGE.HLD"),
              "Enter TO, AT or FROM field on a single line only, seperated by a space\r\n"
              "for messages you want to put on hold, not to forward.\r\n");
    EXPECT_TRUE(machine_.screen().shows("Creating MESSAGE.HLD file!"));
}

TEST_F(RouteMessageTest, MissingRoutingFileDisconnects) {
    std::filesystem::remove(host("\\MERIDIAN\\RELAY.BBS"));
    EXPECT_FALSE(route(50, "Q8DEF", 'P', ""));
    EXPECT_EQ(block_.abortFlag, 1);
    EXPECT_EQ(neighbour_.lines,
              std::vector<std::string>{"\x03"
                                       "D"});
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\MAIL"));
    EXPECT_FALSE(fileExists("\\MERIDIAN\\HOLDING.MSG"));
}

}  // namespace
}  // namespace meridian
