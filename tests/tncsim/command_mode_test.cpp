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
