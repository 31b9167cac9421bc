// RELAY's run on the simulated machine against simulated neighbours: the whole road of a
// message, the run's paths (no lists, a missing script, a busy neighbour, a key, two TNCs, a
// linked run), and the ends that must always be a hand-back.
#include <gtest/gtest.h>

#include "relay/relay.h"
#include "relay_station.h"

namespace meridian::testing {
namespace {

const char* const kNeighbour = R"(
bbs Q6UVW
  hello "Welcome to the Q6UVW BBS"
  message SB ALL @ WW < Q6UVW $2001_Q6UVW
  title Club meeting on Friday
  text The club meets at eight.
end
)";

StoredMessage bulletin() {
    return {1, 'B', "ALL", "WW", "Q5LMN", "Hamfest on Sunday", "$1001_Q9XYZ",
            {"R:930313/1000z 1@Q5LMN.#SPR.CA.USA.NA", "", "The hamfest opens at 8.", "73 de Q5LMN"}};
}
StoredMessage personal() {
    return {2, 'P', "Q3RST", "Q6UVW", "Q5LMN", "Dinner", "", {"See you at six."}};
}

using RelayRun = RelayStation;

TEST_F(RelayRun, DeliversTheListTakesTheReverseTurnAndHandsBack) {
    station(kNeighbour);
    storeMessage(bulletin());
    storeMessage(personal());
    neighbour("Q6UVW", {1, 2});
    const std::string program = runToHandBack();
    expectHandedBack(program);

    const std::string heard = heardBy("Q6UVW");
    // From the last list position to the first: the personal message first.
    const std::size_t identifier = heard.find("[PU-4.37-NB$]\r");
    const std::size_t first = heard.find("SP Q3RST @ Q6UVW < Q5LMN \r");
    const std::size_t second = heard.find("SB ALL @ WW < Q5LMN $1001_Q9XYZ\r");
    ASSERT_NE(identifier, std::string::npos) << dump();
    ASSERT_NE(first, std::string::npos) << dump();
    ASSERT_NE(second, std::string::npos) << dump();
    EXPECT_LT(identifier, first);
    EXPECT_LT(first, second);
    EXPECT_NE(heard.find("Dinner\rR:930314/0800z 2@Q9XYZ.#SPR.CA.USA.NA [Springfield]  Z:12345 [MD-109V].\r"
                         " \rSee you at six.\r\x1A\r"),
              std::string::npos)
        << dump();
    EXPECT_NE(heard.find("Hamfest on Sunday\rR:930314/08"), std::string::npos);
    EXPECT_NE(heard.find("z 1@Q9XYZ.#SPR.CA.USA.NA [Springfield]  Z:12345 [MD-109V].\r"
                         "R:930313/1000z 1@Q5LMN.#SPR.CA.USA.NA\r\rThe hamfest opens at 8.\r73 de Q5LMN\r\x1A\r"),
              std::string::npos)
        << dump();
    EXPECT_GT(heard.rfind("F>\r"), second);

    // The list is gone, the sent log and the statistics are written, the personal mail killed.
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
    const std::string sent = readFile("\\BBS\\MFR\\03-14.MSG");
    EXPECT_EQ(countOf(sent, "Sent the following to Q6UVW on 03-14-1993 / "), 1u);
    EXPECT_EQ(countOf(sent, "\r\n"), 3u);
    const std::string stats = readFile("\\BBS\\STATS\\03-14.STS");
    EXPECT_NE(stats.find("Forwarding attempt at 08:00"), std::string::npos);
    EXPECT_NE(stats.find("DISCONNECTED at "), std::string::npos);
    EXPECT_FALSE(fileExists("\\MSG\\2.MSG"));
    EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));

    // The neighbour's bulletin came back in the reverse turn and is stored.
    const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_NE(directory.find("Club meeting on Friday"), std::string::npos) << dump();
    EXPECT_EQ(directory.find("Dinner"), std::string::npos);
    EXPECT_NE(readFile("\\BBS\\RELAY\\BID.NUM").find("$2001_Q6UVW"), std::string::npos);
    // The beacon names who has mail.
    EXPECT_NE(sentToTnc1().find("BT Mail for: "), std::string::npos);
}

}  // namespace
}  // namespace meridian::testing
