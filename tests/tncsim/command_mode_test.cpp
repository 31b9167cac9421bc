// The TNC's command interpreter as a program sees it on the serial line.
#include <gtest/gtest.h>

#include "tncsim/tnc_harness.h"

namespace tncsim {
namespace {

using testing::TncHarness;

TEST(TncCommandMode, EveryCommandEndsWithThePrompt) {
    TncHarness h;
    h.line("AUTOLF OFF");
    h.take();
    struct Case {
        const char* sent;
        const char* answer;
    } cases[] = {
        {"MONI OFF", "MONI OFF\rMONITOR was ON\rcmd:"},
        {"MONI", "MONI\rMONITOR OFF\rcmd:"},
        {"CONOK OFF", "CONOK OFF\rCONOK was ON\rcmd:"},
        {"RETRY 10", "RETRY 10\rRETRY was 10\rcmd:"},
        {"MYC N0STA", "MYC N0STA\rMYCALL was NOCALL\rcmd:"},
        {"", "\rcmd:"},
        {"FROBNICATE", "FROBNICATE\r?EH\rcmd:"},
        {"RETRY 99", "RETRY 99\r?bad parameter\rcmd:"},
        {"CR ON", "CR ON\rCR was ON\rcmd:"},
        {"DA 920101120000", "DA 920101120000\rcmd:"},
    };
    for (const Case& c : cases) {
        h.line(c.sent);
        EXPECT_EQ(h.take(), c.answer) << c.sent;
    }
    EXPECT_EQ(h.tnc.setting("MONITOR"), "OFF");
    EXPECT_EQ(h.tnc.myCall(), "N0STA");
}

}  // namespace
}  // namespace tncsim

namespace tncsim {
namespace {

// Every command the station's programs send is understood: none gets "?EH" or a bad value.
TEST(TncCommandMode, TheStationsCommandsAreAllUnderstood) {
    testing::TncHarness h;
    const char* commands[] = {
        "MONI OFF",
        "MONI ON",
        "MONI",
        "CONOK OFF",
        "CONOK ON",
        "CONO ON",
        "8BIT ON",
        "BBSM ON",
        "INT BBS",
        "PBBS 0",
        "RETRY 10",
        "RETRY 3",
        "MYC N0STA",
        "AUTOLF OFF",
        "CBELL OFF",
        "RING OFF",
        "PARITY 0",
        "PARITY 4",
        "CMDTIME 1",
        "HEADERL ON",
        "CMSG ON",
        "CR ON",
        "ACRD ON",
        "TXFL ON",
        "FL ON",
        "XFL ON",
        "MCOM ON",
        "TRF OFF",
        "ECHO OFF",
        "MCON OFF",
        "CS OFF",
        "STREAMSW $7E/$7C",
        "STREAMSW $00",
        "CT Hi!  de: N0STA.>",
        "DA 931231235959",
        "BT [Forwarding MAIL].",
        "HOST OFF",
        "HOOFF",
        "CR OFF",
        "X",
        "D",
        "RESTART",
        "RESET",
        // the sample station's set-up lines and parameter file
        "CONMODE CONVERS",
        "BTEXT N0CALL PBBS - connect N0CALL-1",
        "INTFACE TERMINAL",
        "PACLEN 128",
        "CTEXT Welcome to the N0CALL PBBS",
        "BEACON EVERY 0",
        "8BITCONV ON",
        "MAXFRAME 4",
        "FRACK 5",
    };
    for (const char* command : commands) {
        h.line(command);
        std::string answer = h.take();
        EXPECT_EQ(answer.find('?'), std::string::npos) << command << " gave " << answer;
        EXPECT_EQ(answer.substr(answer.size() - 4), "cmd:") << command;
    }
    EXPECT_EQ(h.tnc.commands().size(), std::size(commands));
    EXPECT_EQ(h.tnc.setting("STREAMSW"), "");
    EXPECT_EQ(h.tnc.setting("CTEXT"), "Welcome to the N0CALL PBBS");
    EXPECT_TRUE(h.air.transcript().notes("TNC1").size() >= 1);  // at least the line opening
}

TEST(TncCommandMode, StreamSwitchCharactersSelectPortAndStream) {
    // N0BBS is on the sub port 2 ("/H"): "~A" reaches it, "|A" (the main port 1) does not.
    Scenario scenario = testing::scenarioFrom("set ports 2\nset retrytime 1\nbbs N0BBS\n  port 2\nend\n");
    testing::TncHarness h(scenario);
    h.line("AUTOLF OFF");
    h.line("ECHO OFF");
    h.line("RETRY 0");
    h.line("STREAMSW $7E/$7C");
    h.take();
    h.line("|A");
    EXPECT_EQ(h.take(), "\rcmd:");  // the switch itself is no command
    h.line("C N0BBS");
    h.runSeconds(2);
    EXPECT_EQ(h.take(), "\rcmd:\r*** RETRY count exceeded\r*** DISCONNECTED\rcmd:");
    h.line("~AC N0BBS");
    h.runSeconds(2);
    EXPECT_NE(h.take().find("*** CONNECTED to N0BBS"), std::string::npos);
    h.type("\x03");
    h.line("STREAMSW $00");
    h.take();
    h.line("|A");
    EXPECT_EQ(h.take(), "\r?EH\rcmd:");  // without stream switching it is just text
}

}  // namespace
}  // namespace tncsim
