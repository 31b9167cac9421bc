// The link session against a scripted neighbour on the simulated clock: a line taken by each
// rule for an unfinished line, the owner's error policy and the lost line, a closed channel,
// the disconnects and the stream selection.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/sim/sim_machine.h"

namespace meridian {
namespace {

// A far end that says scripted things at given times and keeps what it is sent.
class ScriptedNeighbour : public sim::Device {
public:
    void sayAt(Micros at, std::string bytes) { pending_.emplace(at, std::move(bytes)); }
    void hangUpAt(Micros at) { hangUpAt_ = at; }
    void receive(std::string_view bytes, Micros) override { heard += bytes; }
    void advance(Micros now) override {
        while (!pending_.empty() && pending_.begin()->first <= now) {
            const std::string bytes = pending_.begin()->second;
            pending_.erase(pending_.begin());
            send(bytes);
        }
        if (hangUpAt_ && *hangUpAt_ <= now) {
            hangUpAt_.reset();
            hangUp();
        }
    }
    std::optional<Micros> nextWake() const override {
        std::optional<Micros> wake = hangUpAt_;
        if (!pending_.empty() && (!wake || pending_.begin()->first < *wake)) wake = pending_.begin()->first;
        return wake;
    }
    std::string heard;

private:
    std::multimap<Micros, std::string> pending_;
    std::optional<Micros> hangUpAt_;
};

class LinkTest : public ::testing::Test {
protected:
    LinkTest() : root_(freshRoot()), machine_(root_, LocalTime{1993, 3, 14, 8, 0, 0, 0}) {
        machine_.attach("com1", neighbour_);
        machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    }
    ~LinkTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    static std::filesystem::path freshRoot() {
        auto root = std::filesystem::temp_directory_path() /
            ("meridian_link_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        return root;
    }
    // Everything the neighbour has said by `after` from now has arrived.
    void settle(Micros after) { machine_.advance(after); }

    Link link() {
        return Link(
            machine_, [this](const DosError& error) { failures.push_back(error.number()); }, [this] { ++linesGone; });
    }

    std::filesystem::path root_;
    ScriptedNeighbour neighbour_;  // outlives the machine
    sim::SimMachine machine_;
    std::vector<int> failures;
    int linesGone = 0;
};

TEST_F(LinkTest, AnUnfinishedLineIsTakenByTheCallersRuleOnceNothingMoreComes) {
    struct Case {
        std::string said;
        UnendedLine unended;
        LineRules rules;
        std::vector<std::optional<std::string>> takes;  // takes one after another, nothing new said
    };
    const Case cases[] = {
        {"*** CONNECTED to Q6UVW", UnendedLine::Taken, kNeighbourLines, {std::nullopt, "*** CONNECTED to Q6UVW"}},
        {"Q6UVW BBS>", UnendedLine::PromptOnly, kNeighbourLines, {std::nullopt, std::nullopt}},
        {"text cmd:", UnendedLine::PromptOnly, kNeighbourLines, {std::nullopt, "text cmd:"}},
        {"SP Q1AAA < Q6UVW", UnendedLine::TncPromptAtEnd, kNeighbourLines, {std::nullopt, std::nullopt}},
        {"half a line cmd:", UnendedLine::TncPromptAtEnd, kNeighbourLines, {std::nullopt, "cmd:"}},
        {"OK\rcmd:", UnendedLine::TncPromptAtEnd, kNeighbourLines, {"OK", std::nullopt, "cmd:"}},
    };
    for (const Case& c : cases) {
        neighbour_.sayAt(machine_.nowMicros(), c.said);
        settle(1'000'000);
        Link session = link();
        LineAssembler lines(c.rules);
        for (const std::optional<std::string>& expected : c.takes) {
            EXPECT_EQ(session.takeLine(lines, c.unended), expected) << c.said;
        }
        lines.clear();
        machine_.readAll(1);
    }
}

TEST_F(LinkTest, ALostLineGoesToThePolicyAndTellsTheOwner) {
    Link session = link();
    neighbour_.sayAt(machine_.nowMicros(), "last words");
    neighbour_.hangUpAt(machine_.nowMicros() + 10);
    settle(1'000'000);
    LineAssembler lines(kNeighbourLines);
    EXPECT_EQ(session.takeLine(lines, UnendedLine::PromptOnly), std::nullopt);
    EXPECT_EQ(lines.partial(), "last words");
    // The read that found the line gone, and a send after it: each a failed step, each a lost line.
    session.sendLine("anyone?");
    EXPECT_EQ(failures, (std::vector<int>{kDeviceIoError, kDeviceIoError}));
    EXPECT_EQ(linesGone, 2);
}

TEST_F(LinkTest, AClosedChannelReadsEmptyOrFailsAsTheOwnerSays) {
    Link quiet = link();
    Link strict(
        machine_, [this](const DosError& error) { failures.push_back(error.number()); }, {},
        Link::ClosedChannel::Fails);
    EXPECT_EQ(quiet.waitingBytes(2), 0u);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(strict.waitingBytes(2), 0u);
    EXPECT_EQ(failures, std::vector<int>{kBadFileNameOrNumber});
}

TEST_F(LinkTest, DisconnectsAndStreamSelection) {
    Link session = link();
    session.disconnect();
    session.disconnectTwice();
    session.selectStreamA([] { return true; });
    session.selectStreamA([] { return false; });
    settle(1'000'000);
    EXPECT_EQ(neighbour_.heard,
              "\x03"
              "D\r\x03"
              "D\rD\rSTREAMSW $7E/$7C\r~A\rSTREAMSW $7E/$7C\r|A\r");
}

}  // namespace
}  // namespace meridian
