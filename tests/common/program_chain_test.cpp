// The in-process chain of programs: hand-overs by name keep the block and the open channels,
// a restart clears both, and the chain records how each run ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/program.h"
#include "platform/control.h"
#include "platform/keys.h"
#include "platform/sim/sim_machine.h"

namespace meridian {
namespace {

using sim::SimMachine;

// A far end that sends back every byte it gets.
class EchoDevice : public sim::Device {
public:
    void receive(std::string_view bytes, sim::Micros) override { waiting_ += bytes; }
    void advance(sim::Micros) override {
        send(waiting_);
        waiting_.clear();
    }
    std::optional<sim::Micros> nextWake() const override {
        if (waiting_.empty()) return std::nullopt;
        return sim::Micros{0};
    }

private:
    std::string waiting_;
};

class ProgramChainTest : public ::testing::Test {
protected:
    ProgramChainTest() : root_(freshRoot()), machine_(root_, LocalTime{1994, 7, 4, 0, 45, 0, 0}) {
        machine_.attach("COM1", echo_);
    }
    ~ProgramChainTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    static std::filesystem::path freshRoot() {
        auto root = std::filesystem::temp_directory_path() /
            ("meridian_chain_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        return root;
    }
    std::vector<std::string> endings(const ChainResult& result) const {
        std::vector<std::string> out;
        for (const ChainStep& step : result.steps) out.push_back(step.program + ": " + step.endedBy);
        return out;
    }

    std::filesystem::path root_;
    EchoDevice echo_;
    SimMachine machine_;
    HandoverBlock block_;
};

TEST_F(ProgramChainTest, AHandOverKeepsTheBlockAndAnOpenChannelUsable) {
    std::string relayHeard;
    std::string meridianHeardBack;
    ProgramRegistry programs;
    programs["MERIDIAN"] = [&](Machine& machine, HandoverBlock& block) {
        if (block.warmStart == 1) {
            meridianHeardBack = machine.readLine(1);
            throw EndProgram{0};
        }
        block.ownCall = "N0CALL";
        block.comDevice1 = "COM1:";
        machine.openChannel(1, "COM1:9600,N,8,1");
        throw HandOver{"relay"};
    };
    programs["RELAY"] = [&](Machine& machine, HandoverBlock& block) {
        EXPECT_EQ(block.ownCall, "N0CALL");
        machine.writeLine(1, "[MERIDIAN-1.0-H$]");
        relayHeard = machine.readLine(1);
        machine.writeLine(1, "BACK");
        block.warmStart = 1;
        throw HandOver{"Meridian"};
    };
    const ChainResult result = runChain(machine_, block_, "meridian", programs);
    EXPECT_EQ(endings(result),
              (std::vector<std::string>{"MERIDIAN: HANDOVER RELAY", "RELAY: HANDOVER MERIDIAN", "MERIDIAN: END 0"}));
    EXPECT_EQ(relayHeard, "[MERIDIAN-1.0-H$]");
    EXPECT_EQ(meridianHeardBack, "BACK");
    EXPECT_TRUE(machine_.channelOpen(1));
    EXPECT_EQ(block_.comDevice1, "COM1:");
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(ProgramChainTest, ARestartClearsTheBlockAndClosesTheChannels) {
    int starts = 0;
    HandoverBlock seenAtSecondStart;
    bool channelOpenAtSecondStart = true;
    ProgramRegistry programs;
    programs["MERIDIAN"] = [&](Machine& machine, HandoverBlock& block) {
        if (++starts == 2) {
            seenAtSecondStart = block;
            channelOpenAtSecondStart = machine.channelOpen(1);
            throw EndProgram{3};
        }
        block.ownCall = "N0CALL";
        block.warmStart = 1;
        block.textColour = 11;
        machine.openChannel(1, "COM1:");
        throw Restart{};
    };
    const ChainResult result = runChain(machine_, block_, "MERIDIAN", programs);
    EXPECT_EQ(endings(result), (std::vector<std::string>{"MERIDIAN: RESTART", "MERIDIAN: END 3"}));
    EXPECT_EQ(seenAtSecondStart, HandoverBlock{});
    EXPECT_FALSE(channelOpenAtSecondStart);
    EXPECT_EQ(result.exitCode, 3);
}

TEST_F(ProgramChainTest, AMissingProgramEndsTheChain) {
    ProgramRegistry programs;
    programs["MERIDIAN"] = [](Machine&, HandoverBlock&) { throw HandOver{"PBBS"}; };
    const ChainResult result = runChain(machine_, block_, "MERIDIAN", programs);
    EXPECT_EQ(endings(result), (std::vector<std::string>{"MERIDIAN: HANDOVER PBBS", "PBBS: MISSING"}));
    EXPECT_NE(result.exitCode, 0);
    EXPECT_FALSE(result.stoppedByLimit);
}

TEST_F(ProgramChainTest, ProgramsHandingOverForeverStopAtTheLimit) {
    ProgramRegistry programs;
    programs["RELAY"] = [](Machine&, HandoverBlock&) { throw HandOver{"GATHER"}; };
    programs["GATHER"] = [](Machine&, HandoverBlock&) { throw HandOver{"RELAY"}; };
    const ChainResult result = runChain(machine_, block_, "RELAY", programs, 5);
    EXPECT_TRUE(result.stoppedByLimit);
    EXPECT_EQ(result.steps.size(), 5u);
}

TEST_F(ProgramChainTest, HotKeysOfOneProgramDoNotFollowItIntoTheNext) {
    int oldHandlerRuns = 0;
    std::string gatherSaw;
    ProgramRegistry programs;
    programs["MERIDIAN"] = [&](Machine& machine, HandoverBlock&) {
        machine.bindHotKey(1, [&] { ++oldHandlerRuns; });
        machine.setHotKey(1, HotKeyState::On);
        throw HandOver{"GATHER"};
    };
    programs["GATHER"] = [&](Machine& machine, HandoverBlock&) {
        machine.setHotKey(1, HotKeyState::On);
        machine_.pressKey(keys::extended(keys::kF1));
        gatherSaw = machine.inkey();
        throw EndProgram{0};
    };
    (void)runChain(machine_, block_, "MERIDIAN", programs);
    EXPECT_EQ(oldHandlerRuns, 0);
    EXPECT_EQ(gatherSaw, keys::extended(keys::kF1));
}

}  // namespace
}  // namespace meridian
