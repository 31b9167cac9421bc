// Hot keys F1-F10 at step boundaries: run inside waits and busy polls, held while a handler
// runs, Stop remembering a press, Off handing the code to inkey, and a throwing handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/sim/sim_machine.h"

namespace meridian {
namespace {

using sim::SimMachine;

constexpr Micros kSecond = 1'000'000;

class HotKeyTest : public ::testing::Test {
protected:
    HotKeyTest()
        : root_(std::filesystem::temp_directory_path() /
                ("meridian_hotkey_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))),
          machine_((std::filesystem::create_directories(root_), root_), LocalTime{1992, 6, 1, 12, 0, 0, 0}) {}
    ~HotKeyTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Binds F`n` to a handler that notes its name and the clock, and switches it On.
    void bindRecorder(int n) {
        machine_.bindHotKey(n, [this, n] {
            runs_.push_back("F" + std::to_string(n));
            runTimes_.push_back(machine_.nowMicros());
        });
        machine_.setHotKey(n, HotKeyState::On);
    }

    std::filesystem::path root_;
    SimMachine machine_;
    std::vector<std::string> runs_;
    std::vector<Micros> runTimes_;
};

TEST_F(HotKeyTest, RunsInsideASleepAtTheTimeOfThePress) {
    bindRecorder(1);
    const Micros start = machine_.nowMicros();
    machine_.pressKeyAt(start + 3 * kSecond, keys::extended(keys::kF1));
    machine_.sleepSeconds(10);
    ASSERT_EQ(runs_, std::vector<std::string>{"F1"});
    EXPECT_EQ(runTimes_[0], start + 3 * kSecond);
    // The handled event ends the sleep; the key is not left for inkey.
    EXPECT_EQ(machine_.nowMicros(), start + 3 * kSecond);
    EXPECT_EQ(machine_.inkey(), "");
}

TEST_F(HotKeyTest, RunsInsideAPauseWhichThenGoesOn) {
    bindRecorder(10);
    const Micros start = machine_.nowMicros();
    machine_.pressKeyAt(start + kSecond, keys::extended(keys::kF10));
    machine_.pause(4 * kSecond);
    ASSERT_EQ(runs_, std::vector<std::string>{"F10"});
    EXPECT_EQ(runTimes_[0], start + kSecond);
    EXPECT_EQ(machine_.nowMicros(), start + 4 * kSecond);
}

TEST_F(HotKeyTest, RunsInsideABusyPollLoopAndIsNeverSeenByInkey) {
    bindRecorder(5);
    const Micros start = machine_.nowMicros();
    machine_.pressKeyAt(start + 2 * kSecond, keys::extended(keys::kF5));
    std::vector<std::string> seen;
    while (runs_.empty() && machine_.nowMicros() < start + 10 * kSecond) {
        std::string key = machine_.inkey();
        if (!key.empty()) seen.push_back(key);
    }
    EXPECT_EQ(runs_, std::vector<std::string>{"F5"});
    EXPECT_TRUE(seen.empty());
    EXPECT_GE(runTimes_[0], start + 2 * kSecond);
    EXPECT_LE(runTimes_[0], start + 2 * kSecond + kIdleStepMicros);
}

TEST_F(HotKeyTest, RunsAtAKeyCheckThatDoesNotWait) {
    bindRecorder(2);
    machine_.pressKey(keys::extended(keys::kF2));
    const Micros start = machine_.nowMicros();
    EXPECT_EQ(machine_.keyCheckNoWait(), "");
    EXPECT_EQ(runs_, std::vector<std::string>{"F2"});
    EXPECT_EQ(machine_.nowMicros(), start);
}

TEST_F(HotKeyTest, ASecondKeyPressedDuringAHandlerRunsAfterIt) {
    std::vector<std::string> order;
    machine_.bindHotKey(1, [&] {
        order.push_back("F1 begins");
        machine_.pressKey(keys::extended(keys::kF2));
        machine_.sleepSeconds(1);  // a step boundary inside the handler: F2 must wait
        (void)machine_.inkey();
        order.push_back("F1 ends");
    });
    machine_.bindHotKey(2, [&] { order.push_back("F2"); });
    machine_.setAllHotKeys(HotKeyState::On);
    machine_.pressKey(keys::extended(keys::kF1));
    machine_.stepBoundary();
    EXPECT_EQ(order, (std::vector<std::string>{"F1 begins", "F1 ends", "F2"}));
}

TEST_F(HotKeyTest, StopHoldsAPressUntilTheKeyIsSwitchedOn) {
    bindRecorder(3);
    machine_.setHotKey(3, HotKeyState::Stop);
    machine_.pressKey(keys::extended(keys::kF3));
    machine_.stepBoundary();
    EXPECT_EQ(machine_.inkey(), "");  // removed from the queue, not handed to the program
    EXPECT_TRUE(runs_.empty());
    machine_.setHotKey(3, HotKeyState::On);
    EXPECT_TRUE(runs_.empty());  // runs at the next boundary, not inside setHotKey
    machine_.stepBoundary();
    EXPECT_EQ(runs_, std::vector<std::string>{"F3"});
    machine_.stepBoundary();
    EXPECT_EQ(runs_.size(), 1u);
}

TEST_F(HotKeyTest, SwitchingOffForgetsAHeldPress) {
    bindRecorder(4);
    machine_.setHotKey(4, HotKeyState::Stop);
    machine_.pressKey(keys::extended(keys::kF4));
    machine_.stepBoundary();
    machine_.setHotKey(4, HotKeyState::Off);
    machine_.setHotKey(4, HotKeyState::On);
    machine_.stepBoundary();
    EXPECT_TRUE(runs_.empty());
}

TEST_F(HotKeyTest, OffAndUnboundKeysReachInkeyAsTheirExtendedCode) {
    bindRecorder(7);
    machine_.setHotKey(7, HotKeyState::Off);
    machine_.setHotKey(8, HotKeyState::On);  // On but no handler bound
    machine_.typeKeys("a");
    machine_.pressKey(keys::extended(keys::kF7));
    machine_.pressKey(keys::extended(keys::kF8));
    EXPECT_EQ(machine_.inkey(), "a");
    EXPECT_EQ(machine_.inkey(), keys::extended(keys::kF7));
    EXPECT_EQ(machine_.inkey(), keys::extended(keys::kF8));
    EXPECT_TRUE(runs_.empty());
}

TEST_F(HotKeyTest, AThrowingHandlerReleasesTheHold) {
    struct BackToTop {};
    machine_.bindHotKey(1, [] { throw BackToTop{}; });
    machine_.setHotKey(1, HotKeyState::On);
    bindRecorder(2);
    machine_.pressKey(keys::extended(keys::kF1));
    EXPECT_THROW(machine_.sleepSeconds(5), BackToTop);
    machine_.pressKey(keys::extended(keys::kF2));
    machine_.stepBoundary();
    EXPECT_EQ(runs_, std::vector<std::string>{"F2"});
}

TEST_F(HotKeyTest, KeysPressedBeforeAHotKeyStayInOrder) {
    bindRecorder(1);
    machine_.typeKeys("x");
    machine_.pressKey(keys::extended(keys::kF1));
    machine_.typeKeys("y");
    EXPECT_EQ(machine_.inkey(), "x");
    EXPECT_EQ(runs_, std::vector<std::string>{"F1"});
    EXPECT_EQ(machine_.inkey(), "y");
}

TEST_F(HotKeyTest, ATonesDurationRunsNoHandler) {
    bindRecorder(6);
    const Micros start = machine_.nowMicros();
    machine_.pressKeyAt(start + 10'000, keys::extended(keys::kF6));
    machine_.tone(300, 18.2);  // one second
    EXPECT_TRUE(runs_.empty());
    EXPECT_EQ(machine_.nowMicros(), start + kSecond);
    machine_.stepBoundary();
    EXPECT_EQ(runs_, std::vector<std::string>{"F6"});
}

TEST_F(HotKeyTest, AHandlerCanReadKeysTypedForIt) {
    std::string typed;
    machine_.bindHotKey(9, [&] { typed = machine_.inputLine("Call? "); });
    machine_.setHotKey(9, HotKeyState::On);
    machine_.pressKey(keys::extended(keys::kF9));
    machine_.typeKeys("N0CALX\bL\r");
    machine_.stepBoundary();
    EXPECT_EQ(typed, "N0CALL");
    EXPECT_TRUE(machine_.screen().shows("Call? N0CALL"));
}

}  // namespace
}  // namespace meridian
