// The simulated clock: civil dates, sleeps, tones and pauses, busy polls that let time pass
// (and finish fast), the idle rule, and scripted keys that arrive at a time or on a screen text.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/keys.h"
#include "platform/sim/sim_machine.h"

namespace meridian {
namespace {

using sim::SimMachine;

constexpr Micros kSecond = 1'000'000;

std::filesystem::path freshRoot(const std::string& name) {
    auto root = std::filesystem::temp_directory_path() / ("meridian_clock_" + name);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
}

class SimClockTest : public ::testing::Test {
protected:
    SimClockTest()
        : root_(freshRoot(::testing::UnitTest::GetInstance()->current_test_info()->name())),
          machine_(root_, LocalTime{1992, 2, 28, 23, 59, 58, 0}) {}
    ~SimClockTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path root_;
    SimMachine machine_;
};

struct CivilCase {
    LocalTime time;
    Micros micros;
};

TEST(SimClockConversion, CivilDatesBothWays) {
    const CivilCase cases[] = {
        {{1970, 1, 1, 0, 0, 0, 0}, 0},
        {{1969, 12, 31, 23, 59, 59, 999'999}, -1},
        {{1992, 1, 1, 0, 0, 0, 0}, 694'224'000LL * kSecond},
        {{2000, 2, 29, 12, 30, 15, 250'000}, 951'827'415LL * kSecond + 250'000},
        {{2000, 3, 1, 0, 0, 0, 0}, 951'868'800LL * kSecond},
        {{2100, 3, 1, 0, 0, 0, 0}, 4'107'542'400LL * kSecond},
        {{2026, 12, 31, 23, 59, 59, 0}, 1'798'761'599LL * kSecond},
    };
    for (const CivilCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time.year << "-" << c.time.month << "-" << c.time.day);
        EXPECT_EQ(SimMachine::toMicros(c.time), c.micros);
        const LocalTime back = SimMachine::fromMicros(c.micros);
        EXPECT_EQ(back.year, c.time.year);
        EXPECT_EQ(back.month, c.time.month);
        EXPECT_EQ(back.day, c.time.day);
        EXPECT_EQ(back.hour, c.time.hour);
        EXPECT_EQ(back.minute, c.time.minute);
        EXPECT_EQ(back.second, c.time.second);
        EXPECT_EQ(back.microsecond, c.time.microsecond);
    }
}

TEST_F(SimClockTest, TextsFollowTheClockOverMidnightAndALeapDay) {
    EXPECT_EQ(machine_.dateText(), "02-28-1992");
    EXPECT_EQ(machine_.timeText(), "23:59:58");
    machine_.sleepSeconds(3);
    EXPECT_EQ(machine_.dateText(), "02-29-1992");
    EXPECT_EQ(machine_.timeText(), "00:00:01");
    EXPECT_NEAR(machine_.timerSeconds(), 1.0, 0.05);
}

TEST_F(SimClockTest, SleepToneAndPauseTakeTheirTime) {
    const Micros start = machine_.nowMicros();
    machine_.sleepSeconds(2.5);
    EXPECT_EQ(machine_.nowMicros(), start + 2'500'000);
    machine_.tone(300, 1);
    EXPECT_EQ(machine_.nowMicros(), start + 2'500'000 + 54'945);
    machine_.pause(200'000);
    EXPECT_EQ(machine_.nowMicros(), start + 2'754'945);
    ASSERT_EQ(machine_.tones().size(), 1u);
    EXPECT_EQ(machine_.tones()[0].at, start + 2'500'000);
    EXPECT_DOUBLE_EQ(machine_.tones()[0].hertz, 300);
    EXPECT_DOUBLE_EQ(machine_.tones()[0].ticks, 1);
}

TEST_F(SimClockTest, NonsenseDurationsDoNotWait) {
    const Micros start = machine_.nowMicros();
    machine_.sleepSeconds(-4);
    machine_.tone(440, -1);
    machine_.pause(-50);
    EXPECT_EQ(machine_.nowMicros(), start);
}

TEST_F(SimClockTest, AKeyEndsASleepAndStaysWaiting) {
    const Micros start = machine_.nowMicros();
    machine_.pressKeyAt(start + 4 * kSecond, "q");
    machine_.sleepSeconds(60);
    EXPECT_EQ(machine_.nowMicros(), start + 4 * kSecond);
    EXPECT_EQ(machine_.inkey(), "q");
}

TEST_F(SimClockTest, NeitherAToneNorAPauseIsEndedByAKey) {
    const Micros start = machine_.nowMicros();
    machine_.pressKeyAt(start + 100'000, "k");
    machine_.pause(2 * kSecond);
    EXPECT_EQ(machine_.nowMicros(), start + 2 * kSecond);
    machine_.typeKeys("z");
    machine_.tone(800, 18.2);
    EXPECT_EQ(machine_.nowMicros(), start + 3 * kSecond);
    EXPECT_EQ(machine_.inkey(), "k");
    EXPECT_EQ(machine_.inkey(), "z");
}

TEST_F(SimClockTest, SixMinutesOfPollingPassQuickly) {
    const Micros start = machine_.nowMicros();
    const auto wallStart = std::chrono::steady_clock::now();
    long passes = 0;
    while (machine_.nowMicros() - start < 360 * kSecond) {
        ASSERT_EQ(machine_.inkey(), "");
        ++passes;
    }
    const auto wallTaken = std::chrono::steady_clock::now() - wallStart;
    EXPECT_LT(wallTaken, std::chrono::seconds(1));
    // About one idle step per pass: neither a spin nor a jump.
    EXPECT_GT(passes, 30'000);
    EXPECT_LT(passes, 80'000);
}

TEST_F(SimClockTest, ALoopReadingOnlyTheClockStillLetsTimePass) {
    const Micros start = machine_.nowMicros();
    while (machine_.clockMicros() - start < 5 * kSecond) {}
    EXPECT_GE(machine_.nowMicros() - start, 5 * kSecond);
}

TEST_F(SimClockTest, ALoopBusyWithKeysDoesNotWait) {
    machine_.typeKeys(std::string(500, 'x'));
    const Micros start = machine_.nowMicros();
    int taken = 0;
    while (taken < 500) {
        if (!machine_.inkey().empty()) ++taken;
        (void)machine_.timeText();  // a clock read in the same pass
    }
    EXPECT_EQ(machine_.nowMicros(), start);
}

// A loop that reads a record and prints a line per key check: inkey() waits an idle step on
// every empty check, keyCheckNoWait() never, and still hands over a key that was typed.
TEST_F(SimClockTest, AKeyCheckBetweenDiskAndScreenWorkDoesNotWait) {
    machine_.drive().replaceFile("\\RECORDS.DAT", "record\r\n");
    auto workLoop = [&](const std::function<std::string()>& check, int passes) {
        const Micros start = machine_.nowMicros();
        for (int i = 0; i < passes; ++i) {
            DosFile file = machine_.drive().open("\\RECORDS.DAT", FileMode::Input);
            machine_.screen().printLine(file.readLine());
            EXPECT_EQ(check(), "");
        }
        return machine_.nowMicros() - start;
    };
    EXPECT_EQ(workLoop([&] { return machine_.keyCheckNoWait(); }, 10'000), 0);
    EXPECT_GE(workLoop([&] { return machine_.inkey(); }, 100), 90 * kIdleStepMicros);

    machine_.typeKeys("q");
    EXPECT_EQ(machine_.keyCheckNoWait(), "q");
    EXPECT_EQ(machine_.keyCheckNoWait(), "");
}

TEST_F(SimClockTest, AKeyPressedAtATimeEndsAnIdleStepEarly) {
    const Micros start = machine_.nowMicros();
    machine_.pressKeyAt(start + 3'000, "a");
    std::string key;
    while (key.empty()) key = machine_.inkey();
    EXPECT_EQ(key, "a");
    EXPECT_EQ(machine_.nowMicros(), start + 3'000);
}

TEST_F(SimClockTest, AKeyWaitsForItsTextOnTheScreen) {
    machine_.pressKeyWhenShown("Continue (Y/N)?", "Y");
    EXPECT_EQ(machine_.inkey(), "");
    machine_.screen().print("Continue (Y/N)? ");
    EXPECT_EQ(machine_.waitKey(), "Y");
    machine_.screen().clearAll();
    machine_.screen().print("Continue (Y/N)? ");
    EXPECT_EQ(machine_.inkey(), "");  // only the first showing
}

TEST_F(SimClockTest, WaitKeyLetsTimePassUntilTheKey) {
    const Micros start = machine_.nowMicros();
    machine_.pressKeyAt(start + 90 * kSecond, keys::extended(keys::kPgUp));
    EXPECT_EQ(machine_.waitKey(), keys::extended(keys::kPgUp));
    EXPECT_EQ(machine_.nowMicros(), start + 90 * kSecond);
}

TEST_F(SimClockTest, InputLineEditsAndEndsOnEnter) {
    machine_.typeKeys("helo\b\bllo\r");
    machine_.pressKey(keys::extended(keys::kLeft));  // left over for the next read
    EXPECT_EQ(machine_.inputLine("Name: ", 255), "hello");
    EXPECT_TRUE(machine_.screen().shows("Name: hello"));
    EXPECT_FALSE(machine_.screen().shows("helo"));
    EXPECT_EQ(machine_.inkey(), keys::extended(keys::kLeft));
}

TEST_F(SimClockTest, InputLineKeepsToItsLength) {
    machine_.typeKeys("ABCDEFG\r");
    EXPECT_EQ(machine_.inputLine("> ", 4), "ABCD");
}

}  // namespace
}  // namespace meridian
