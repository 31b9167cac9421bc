// GATHER on the simulated machine against simulated BBSs and nodes: the operator's answers, the
// identification, messages into the store, the ways a poll ends, bad input from the other side,
// and the hand-back that always follows.
#include <gtest/gtest.h>

#include <algorithm>

#include "gather/gather.h"
#include "gather_station.h"
#include "platform/keys.h"

namespace meridian::testing {
namespace {

const char* const kThreeMessageBbs = R"(
bbs Q6UVW-1
  hello "Welcome to the Q6UVW BBS"
  prompt "Q6UVW>"
  message SB ALL @ WW < Q6UVW $1001_Q6UVW
  title Club meeting on Friday
  text The club meets at eight.
  text Bring a radio.
  message SP Q9XYZ < Q5LMN
  title For you
  text Hello Q9XYZ, see you there.
  message SB SALE @ USA < Q5LMN $1002_Q6UVW
  title TNC for sale
  text Works fine.
end
)";

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// What MERIDIAN must find whenever GATHER hands back.
void expectHandedBack(const std::string& program, const sim::SimMachine& machine, const HandoverBlock& block) {
    EXPECT_EQ(program, "MERIDIAN");
    EXPECT_FALSE(machine.channelOpen(1));
    EXPECT_FALSE(machine.channelOpen(2));
    EXPECT_EQ(block.warmStart, 1);
    EXPECT_EQ(block.partnerCall, "");
    EXPECT_EQ(block.ownRoute, kStationRoute);
    EXPECT_EQ(block.linkUp, 0);
    EXPECT_EQ(block.addressedTnc, block.tncNumber1);
}

using GatherPoll = GatherStation;

TEST_F(GatherPoll, ThreeMessagesArriveInTheStoreAndOnTheNeighbourLists) {
    station(kThreeMessageBbs);
    answerDirectPoll("c q6uvw-1");
    const std::string program = runToHandBack();
    expectHandedBack(program, machine_, block_);

    // The identification order, then one "F>" after each stored message.
    const std::string heard = heardBy("Q6UVW-1");
    const std::size_t id = heard.find("[PU-4.37-NB$]\r");
    const std::size_t firstAsk = heard.find("F>\r");
    ASSERT_NE(id, std::string::npos) << dump();
    ASSERT_NE(firstAsk, std::string::npos);
    EXPECT_LT(id, firstAsk);
    EXPECT_EQ(countOf(heard, "Ok - send it.\r"), 3u);
    EXPECT_EQ(countOf(heard, "F>\r"), 4u);
    EXPECT_LT(heard.rfind("Ok - send it."), heard.rfind("F>\r"));

    // The store holds what the neighbour sent, in order.
    const std::vector<std::string> directory = fileLines("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(directory.size(), 3u);
    EXPECT_NE(directory[0].find("Club meeting"), std::string::npos);
    EXPECT_NE(directory[1].find("For you"), std::string::npos);
    EXPECT_NE(directory[2].find("TNC for sale"), std::string::npos);
    const std::string first = readFile("\\MSG\\1.MSG");
    EXPECT_NE(first.find("The club meets at eight.\r\nBring a radio.\r\n"), std::string::npos);
    EXPECT_NE(readFile("\\MSG\\2.MSG").find("Hello Q9XYZ, see you there.\r\n"), std::string::npos);
    EXPECT_NE(readFile("\\MSG\\3.MSG").find("Works fine.\r\n"), std::string::npos);
    const std::string bids = readFile("\\BBS\\RELAY\\BID.NUM");
    EXPECT_NE(bids.find("$1001_Q6UVW"), std::string::npos);
    EXPECT_NE(bids.find("$1002_Q6UVW"), std::string::npos);
    // Both bulletins go on to the neighbour RELAY.BBS names for WW and USA; the personal mail stays.
    EXPECT_EQ(fileLines("\\BBS\\MFR\\Q8DEF.MFD"), (std::vector<std::string>{"1", "3"}));

    // The poll's commands to the TNC, and the disconnect at its end.
    const std::vector<std::string>& commands = tnc1_->commands();
    auto at = [&](const std::string& command) {
        return std::find(commands.begin(), commands.end(), command) - commands.begin();
    };
    EXPECT_LT(at("STREAMSW $7E/$7C"), at("RETRY 10"));
    EXPECT_LT(at("RETRY 10"), at("MONI OFF"));
    EXPECT_LT(at("CONOK OFF"), at("X"));
    EXPECT_LT(at("X"), at("C Q6UVW-1"));
    EXPECT_LT(at("C Q6UVW-1"), static_cast<long>(commands.size()));
    EXPECT_NE(std::find(commands.begin(), commands.end(), "D"), commands.end());
    EXPECT_EQ(tnc1_->connectedTo(), "");
    EXPECT_EQ(tnc1_->setting("RETRY"), "10");
    // The PBBS.CNF second section was read for the poll.
    EXPECT_EQ(block_.dupBidAnswer, kDupBidText);
    EXPECT_EQ(block_.qthText, "Springfield");
    EXPECT_EQ(block_.privilegedCalls, "Q9XYZ");
    EXPECT_EQ(block_.forwardMode, 1);
    EXPECT_TRUE(machine_.screen().shows("*** DISCONNECTED"));
}

}  // namespace
}  // namespace meridian::testing
