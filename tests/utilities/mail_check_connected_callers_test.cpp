// The mail-to-forward check and the who-connected screen on the simulated machine.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/station.h"
#include "utilities/connected_callers.h"
#include "utilities/mail_check.h"

namespace meridian::testing {
namespace {

struct MailCase {
    const char* name;
    const char* mailFlag;  // nullptr: no \BBS\MFR\MAIL
    const char* fwdTim;    // nullptr: no FWD.TIM
    int forwardNow, notYet, mailWaiting;
    const char* shown;
    bool forwardFileKept;
};

class MailCheck : public ::testing::TestWithParam<MailCase> {};

// The clock reads 10:30 on the test station.
TEST_P(MailCheck, ResultsTextsAndTheForwardDirectory) {
    const MailCase& c = GetParam();
    Station station;
    station.makeTree();
    station.machine.drive().changeDirectory("\\MERIDIAN");
    if (c.mailFlag != nullptr) station.writeBytes("BBS/MFR/MAIL", c.mailFlag);
    if (c.fwdTim != nullptr) station.writeBytes("MERIDIAN/FWD.TIM", c.fwdTim);
    station.writeLines("MSG/MESSAGE.FWD", {"  12 B   ALL    N0BBS  01-20 Test"});
    Console console(station.machine, station.block);
    station.block.textColour = 11;
    int forwardNow = -1, notYet = -1, mailWaiting = -1;
    checkMail(console, forwardNow, notYet, mailWaiting);
    EXPECT_EQ(forwardNow, c.forwardNow);
    EXPECT_EQ(notYet, c.notYet);
    EXPECT_EQ(mailWaiting, c.mailWaiting);
    EXPECT_TRUE(station.machine.screen().shows("Checking to see if any mail to forward..."));
    EXPECT_TRUE(station.machine.screen().shows(c.shown)) << station.machine.screen().text();
    EXPECT_EQ(station.exists("MSG/MESSAGE.FWD"), c.forwardFileKept);
    EXPECT_TRUE(station.exists("BBS/MFR/MAIL"));  // opening the flag makes it
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailCheck,
    ::testing::Values(
        MailCase{"emptyFlag", "", "*\r\n", 0, 0, 0, "There is no mail to forward!", false},
        MailCase{"missingFlag", nullptr, "*\r\n", 0, 0, 0, "There is no mail to forward!", false},
        MailCase{"starForwards", "YES\r\n", "*\r\n", 1, 0, 1, "There is mail to be forwarded!", true},
        MailCase{"hourInALine", "YES\r\n", "0210\r\n", 1, 0, 1, "There is mail to be forwarded!", true},
        MailCase{"digitsByChance", "YES\r\n", "2103\r\n", 1, 0, 1, "There is mail to be forwarded!", true},
        MailCase{"otherHour", "YES\r\n", "08\r\n", 0, 1, 1, "It's not time to forward the mail yet!", true},
        MailCase{"noFwdTim", "YES\r\n", nullptr, 0, 1, 1, "It's not time to forward the mail yet!", true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(WhoConnected, ListsWhoConAndTheHoldState) {
    struct Case {
        const char* whoCon;  // nullptr: no WHO.CON
        const char* hold;
        const char* holdText;
    };
    for (const Case& c : {Case{"01-23-1992 10:00:00 N0CAL\r\n01-23-1992 10:05:00 N0XYZ\r\n", "Y", "Mail on HOLD!"},
                          Case{nullptr, "N", "Mail NOT on HOLD!"}}) {
        Station station;
        station.makeTree();
        station.machine.drive().changeDirectory("\\MERIDIAN");
        if (c.whoCon != nullptr) station.writeBytes("MERIDIAN/WHO.CON", c.whoCon);
        Console console(station.machine, station.block);
        console.mailHold = c.hold;
        const sim::Micros before = station.machine.nowMicros();
        whoConnectedKey(console);
        TextScreen& screen = station.machine.screen();
        EXPECT_TRUE(screen.shows("Stack = 32000 bytes.     Data = 60000 bytes."));
        EXPECT_TRUE(screen.shows("Checking to see WHO connected to the PBBS..."));
        EXPECT_TRUE(screen.shows("*** EOF ***"));
        EXPECT_TRUE(screen.shows(c.holdText)) << screen.text();
        EXPECT_TRUE(screen.shows("Enter to continue..."));
        if (c.whoCon != nullptr) {
            EXPECT_TRUE(screen.shows("N0XYZ"));
        }
        // One second after each listed line, then up to 30 seconds for the operator.
        const double waited = static_cast<double>(station.machine.nowMicros() - before) / 1e6;
        EXPECT_NEAR(waited, kWhoScreenSeconds + (c.whoCon != nullptr ? 2 : 0), 1.0);
    }
}

// Figures of eight digits (what a Linux machine reports) and a WHO.CON line of 80 characters:
// every text stays whole inside the 80 columns, one starting on the next row when the rest of
// its row is too short for it.
TEST(WhoConnected, ScreenKeepsEveryTextInsideItsColumns) {
    Station station;
    station.makeTree();
    station.machine.drive().changeDirectory("\\MERIDIAN");
    station.machine.setFreeMemory(67'108'864, 12'345'678);
    const std::string longLine = "01-23-1992 10:00:00 N0CAL " + std::string(54, '=');
    station.writeBytes("MERIDIAN/WHO.CON", longLine + "\r\n");
    Console console(station.machine, station.block);
    console.mailHold = "N";
    station.machine.pressKeyWhenShown("Enter to continue...", "\r");
    whoConnectedKey(console);
    const std::string expected =
        "                                                                                \n"
        "Stack = 67108864 bytes.     Data = 12345678 bytes.                              \n"
        "Checking to see WHO connected to the PBBS...                                    \n"
        "                                                                                \n" +
        longLine + "\n" +
        "*** EOF ***  Mail NOT on HOLD!                                                  \n"
        "                                                                                \n"
        "Enter to continue...                                                            ";
    const std::string shown = station.machine.screen().text();
    EXPECT_EQ(shown.substr(0, expected.size()), expected) << shown;
}

TEST(WhoConnected, AKeyEndsTheWaitAndNothingShowsWhileConnected) {
    Station station;
    station.makeTree();
    station.machine.drive().changeDirectory("\\MERIDIAN");
    Console console(station.machine, station.block);
    station.machine.pressKeyWhenShown("Enter to continue...", "\r");
    const sim::Micros before = station.machine.nowMicros();
    whoConnectedKey(console);
    EXPECT_LT(station.machine.nowMicros() - before, 2'000'000);
    EXPECT_FALSE(station.machine.keyWaiting());

    Station linked;
    linked.makeTree();
    Console connected(linked.machine, linked.block);
    linked.block.linkUp = 1;
    whoConnectedKey(connected);
    EXPECT_FALSE(linked.machine.screen().shows("WHO connected"));
}

}  // namespace
}  // namespace meridian::testing
