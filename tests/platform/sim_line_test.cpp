// Simulated serial lines through channels 1 and 2: byte pacing both ways, the blocking write,
// the idle rule while bytes are consumed, line reads and their timeout, the channel bound,
// closed lines, open failures and the transcripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/keys.h"
#include "platform/sim/sim_machine.h"

namespace meridian {
namespace {

using sim::SimMachine;

constexpr Micros kSecond = 1'000'000;
constexpr Micros kByteMicros9600 = 1'042;  // 10 bits at 9600 baud

// A far end that says scripted things at given times and answers whole lines it receives.
class ScriptedPeer : public sim::Device {
public:
    void sayAt(Micros at, std::string bytes) { pending_.emplace(at, std::move(bytes)); }
    // Close the line from this end at a time (after what is said at the same time).
    void hangUpAt(Micros at) { hangUpAt_ = at; }
    void answer(std::string line, std::string reply, Micros delay) {
        answers_[std::move(line)] = {std::move(reply), delay};
    }

    void lineOpened(const SerialSettings& settings, Micros) override {
        ++opens;
        lastSettings = settings;
    }
    void lineClosed(Micros) override { ++closes; }

    void receive(std::string_view bytes, Micros now) override {
        for (const char byte : bytes) {
            arrivals.push_back(now);
            if (byte != '\r') {
                line_ += byte;
                continue;
            }
            const auto found = answers_.find(line_);
            if (found != answers_.end()) sayAt(now + found->second.second, found->second.first);
            line_.clear();
        }
    }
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

    std::vector<Micros> arrivals;  // the time each byte from the program arrived
    int opens = 0;
    int closes = 0;
    SerialSettings lastSettings;

private:
    std::multimap<Micros, std::string> pending_;
    std::map<std::string, std::pair<std::string, Micros>> answers_;
    std::string line_;
    std::optional<Micros> hangUpAt_;
};

class SimLineTest : public ::testing::Test {
protected:
    SimLineTest() : root_(freshRoot()), machine_(root_, LocalTime{1993, 3, 14, 8, 0, 0, 0}) {
        machine_.attach("com1", peer_);
    }
    ~SimLineTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    static std::filesystem::path freshRoot() {
        auto root = std::filesystem::temp_directory_path() /
            ("meridian_line_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        return root;
    }
    void openCom1() { machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0"); }

    std::filesystem::path root_;
    // Devices outlive the machine they are attached to.
    ScriptedPeer peer_;
    ScriptedPeer other_;
    SimMachine machine_;
};

TEST_F(SimLineTest, ThousandBytesFromTheDeviceTakeTheirLineTime) {
    openCom1();
    const Micros start = machine_.nowMicros();
    peer_.sayAt(start, std::string(1000, 'x'));
    std::string got;
    while (got.size() < 1000) got += machine_.readAll(1);
    const Micros taken = machine_.nowMicros() - start;
    EXPECT_GE(taken, 1000 * kByteMicros9600);
    EXPECT_LE(taken, 1000 * kByteMicros9600 + kIdleStepMicros);
    EXPECT_EQ(got, std::string(1000, 'x'));
    EXPECT_EQ(machine_.receivedFrom("COM1"), got);
}

TEST_F(SimLineTest, ThousandBytesToTheDeviceArriveAtLineSpeed) {
    openCom1();
    const Micros start = machine_.nowMicros();
    machine_.write(1, std::string(1000, 'y'));
    EXPECT_EQ(machine_.nowMicros(), start);  // the line queue takes them at once
    machine_.sleepSeconds(2);
    ASSERT_EQ(peer_.arrivals.size(), 1000u);
    EXPECT_EQ(peer_.arrivals.front(), start + kByteMicros9600);
    EXPECT_EQ(peer_.arrivals.back(), start + 1000 * kByteMicros9600);
    EXPECT_EQ(machine_.sentTo("COM1"), std::string(1000, 'y'));
}

TEST_F(SimLineTest, AWriteBeyondTheLineQueueWaitsForRoom) {
    openCom1();
    const Micros start = machine_.nowMicros();
    machine_.write(1, std::string(10'000, 'z'));
    // The last byte finds 4096 ahead of it and waits until byte 5904 has gone out.
    EXPECT_EQ(machine_.nowMicros() - start, 5'904 * kByteMicros9600);
    machine_.sleepSeconds(10);
    EXPECT_EQ(peer_.arrivals.size(), 10'000u);
}

TEST_F(SimLineTest, ALoopConsumingBytesNeverWaits) {
    openCom1();
    peer_.sayAt(machine_.nowMicros(), std::string(300, 'b'));
    machine_.advance(kSecond);
    const Micros start = machine_.nowMicros();
    std::string got;
    while (got.size() < 300) {
        (void)machine_.inkey();
        if (machine_.bytesWaiting(1) > 0) got += machine_.readBytes(1, 1);
    }
    EXPECT_EQ(machine_.nowMicros(), start);
}

TEST_F(SimLineTest, AnIdlePollEndsWhenAByteArrives) {
    openCom1();
    const Micros start = machine_.nowMicros();
    // The device speaks in reply to nothing, 3 ms in: the byte lands inside an idle step.
    peer_.sayAt(start + 3'000, "!");
    while (machine_.bytesWaiting(1) == 0) {}
    EXPECT_EQ(machine_.nowMicros(), start + 3'000 + kByteMicros9600);
    EXPECT_EQ(machine_.readAll(1), "!");
}

TEST_F(SimLineTest, ReadLineTakesOneLineWithoutItsCarriageReturn) {
    openCom1();
    peer_.answer("PING", "PONG\rSECOND\r", 50'000);
    machine_.writeLine(1, "PING");
    EXPECT_EQ(machine_.readLine(1), "PONG");
    EXPECT_EQ(machine_.readLine(1), "SECOND");
    EXPECT_EQ(machine_.sentTo("COM1"), "PING\r");
    EXPECT_EQ(machine_.bytesWaiting(1), 0u);
}

TEST_F(SimLineTest, ReadLineGivesUpAfterThirtyQuietSeconds) {
    openCom1();
    const Micros start = machine_.nowMicros();
    peer_.sayAt(start + 20 * kSecond, "AB");
    try {
        (void)machine_.readLine(1);
        FAIL() << "readLine returned";
    } catch (const DosError& error) {
        EXPECT_EQ(error.number(), kDeviceTimeout);
    }
    // Measured from the last byte that came, not from the call.
    EXPECT_GE(machine_.nowMicros(), start + 50 * kSecond + 2 * kByteMicros9600);
    EXPECT_LE(machine_.nowMicros(), start + 50 * kSecond + 2 * kByteMicros9600 + kIdleStepMicros);
    // The partial line is kept for the next read.
    peer_.sayAt(machine_.nowMicros(), "C\r");
    EXPECT_EQ(machine_.readLine(1), "ABC");
}

// A line the far end closes (a TCP peer) hands out everything that came before the close, then
// reports the loss; a line it left unfinished can never end and is reported at once.
TEST_F(SimLineTest, ALineClosedByTheFarEndHandsOutWhatCameFirst) {
    openCom1();
    const Micros start = machine_.nowMicros();
    peer_.sayAt(start + kSecond, "Subject\rLast line\x1A\r");
    peer_.hangUpAt(start + kSecond);
    EXPECT_EQ(machine_.readLine(1), "Subject");
    EXPECT_EQ(machine_.readLine(1), "Last line\x1A");
    EXPECT_EQ(skipOnError([&] { (void)machine_.bytesWaiting(1); }), kDeviceIoError);
    EXPECT_EQ(skipOnError([&] { machine_.write(1, "F>\r"); }), kDeviceIoError);

    // Opened again, the line works; closed after half a line, a line read fails without waiting.
    openCom1();
    const Micros again = machine_.nowMicros();
    peer_.sayAt(again + kSecond, "half a line");
    peer_.hangUpAt(again + kSecond);
    EXPECT_EQ(skipOnError([&] { (void)machine_.readLine(1); }), kDeviceIoError);
    EXPECT_LT(machine_.nowMicros(), again + 2 * kSecond);
    EXPECT_EQ(machine_.readAll(1), "half a line");
    EXPECT_EQ(skipOnError([&] { (void)machine_.readAll(1); }), kDeviceIoError);
}

// The line read that gives way: to a key (left waiting) and at its time limit, the unfinished
// line left in place; a line that is complete comes first.
TEST_F(SimLineTest, ReadLineWithinEndsOnAKeyOrItsTime) {
    openCom1();
    const Micros start = machine_.nowMicros();
    peer_.sayAt(start, "half a");
    machine_.pressKeyAt(start + 2 * kSecond, "x");
    EXPECT_EQ(machine_.readLineWithin(1, 5 * kSecond), std::nullopt);
    EXPECT_EQ(machine_.nowMicros(), start + 2 * kSecond);
    EXPECT_EQ(machine_.inkey(), "x");
    EXPECT_EQ(machine_.readLineWithin(1, 5 * kSecond), std::nullopt);
    EXPECT_EQ(machine_.nowMicros(), start + 7 * kSecond);
    EXPECT_EQ(machine_.peekBytes(1, 100), "half a");
    EXPECT_EQ(machine_.peekBytes(1, 4), "half");
    peer_.sayAt(machine_.nowMicros() + kSecond, " line\rnext");
    machine_.pressKey("y");
    EXPECT_EQ(machine_.readLineWithin(1, 0), std::nullopt);  // the key is waiting, no line yet
    machine_.advance(kSecond + 10 * kByteMicros9600);
    EXPECT_EQ(machine_.readLineWithin(1, 0), "half a line");  // a whole line is taken, key or not
    EXPECT_EQ(machine_.bytesWaiting(1), 4u);
}

TEST_F(SimLineTest, HotKeysRunWhileReadLineWaits) {
    Micros ranAt = 0;
    machine_.bindHotKey(2, [&] { ranAt = machine_.nowMicros(); });
    machine_.setHotKey(2, HotKeyState::On);
    openCom1();
    const Micros start = machine_.nowMicros();
    machine_.pressKeyAt(start + 5 * kSecond, keys::extended(keys::kF2));
    peer_.sayAt(start + 10 * kSecond, "CONNECTED\r");
    EXPECT_EQ(machine_.readLine(1), "CONNECTED");
    EXPECT_EQ(ranAt, start + 5 * kSecond);
}

// The wait for a silent link: it ends at the first byte, the first key, a hot key or the
// deadline, whichever comes first, and it costs one wakeup whatever its length; bytes on a line
// it does not watch are taken in without ending it.
TEST_F(SimLineTest, AWaitForTheLinkEndsAtTheByteTheKeyOrTheDeadline) {
    machine_.attach("com2", other_);
    openCom1();
    machine_.openChannel(2, "COM2:9600,N,8,1,CS0,DS0,CD0");
    Micros start = machine_.nowMicros();

    // Nothing comes: the deadline, in one wait.
    std::uint64_t waitsBefore = machine_.inputWaits();
    machine_.waitForByteOrKey(start + 360 * kSecond, {1});
    EXPECT_EQ(machine_.nowMicros(), start + 360 * kSecond);
    EXPECT_LE(machine_.inputWaits() - waitsBefore, 1u);

    // A byte: it ends the wait as it arrives; talk on the other line does not.
    start = machine_.nowMicros();
    other_.sayAt(start + 5 * kSecond, "monitored frame\r");
    peer_.sayAt(start + 40 * kSecond, "O");
    machine_.waitForByteOrKey(start + 360 * kSecond, {1});
    EXPECT_EQ(machine_.nowMicros(), start + 40 * kSecond + kByteMicros9600);
    EXPECT_EQ(machine_.peekBytes(2, 100), "monitored frame\r");
    // The byte still waits: the next wait ends at once.
    machine_.waitForByteOrKey(start + 360 * kSecond, {1});
    EXPECT_EQ(machine_.nowMicros(), start + 40 * kSecond + kByteMicros9600);
    EXPECT_EQ(machine_.readAll(1), "O");
    // Watched, the other line ends it too.
    machine_.waitForByteOrKey(machine_.nowMicros() + 360 * kSecond, {1, 2});
    EXPECT_EQ(machine_.nowMicros(), start + 40 * kSecond + kByteMicros9600);
    machine_.readAll(2);

    // A key: it ends the wait and stays for the loop to read.
    start = machine_.nowMicros();
    machine_.pressKeyAt(start + 90 * kSecond, "x");
    machine_.waitForByteOrKey(start + 360 * kSecond, {1});
    EXPECT_EQ(machine_.nowMicros(), start + 90 * kSecond);
    EXPECT_EQ(machine_.inkey(), "x");

    // A hot key runs in the wait and ends it.
    Micros ranAt = 0;
    machine_.bindHotKey(3, [&] { ranAt = machine_.nowMicros(); });
    machine_.setHotKey(3, HotKeyState::On);
    start = machine_.nowMicros();
    machine_.pressKeyAt(start + 7 * kSecond, keys::extended(keys::kF3));
    machine_.waitForByteOrKey(start + 360 * kSecond, {1});
    EXPECT_EQ(ranAt, start + 7 * kSecond);
    EXPECT_EQ(machine_.nowMicros(), start + 7 * kSecond);

    // A deadline already passed, or a channel that is not open: no wait beyond the deadline.
    start = machine_.nowMicros();
    machine_.waitForByteOrKey(start - kSecond, {1});
    EXPECT_EQ(machine_.nowMicros(), start);
    machine_.closeChannel(2);
    machine_.waitForByteOrKey(start + 3 * kSecond, {2});
    EXPECT_EQ(machine_.nowMicros(), start + 3 * kSecond);
}

// A line the far end has closed ends the wait at once: the loop's next read reports it.
TEST_F(SimLineTest, AWaitForALineThatIsGoneEndsAtOnce) {
    openCom1();
    const Micros start = machine_.nowMicros();
    peer_.hangUpAt(start + 2 * kSecond);
    machine_.waitForByteOrKey(start + 360 * kSecond, {1});
    EXPECT_LE(machine_.nowMicros(), start + 2 * kSecond + kIdleStepMicros);
    EXPECT_THROW(machine_.bytesWaiting(1), DosError);
}

TEST_F(SimLineTest, TheChannelHoldsAtMost64KiBAndLosesNothing) {
    openCom1();
    std::string sent;
    for (int i = 0; i < 100'000; ++i) sent += static_cast<char>('A' + i % 26);
    peer_.sayAt(machine_.nowMicros(), sent);
    machine_.advance(120 * kSecond);
    EXPECT_EQ(machine_.bytesWaiting(1), 64u * 1024u);
    std::string got;
    while (got.size() < sent.size()) got += machine_.readAll(1);
    EXPECT_EQ(got, sent);
}

TEST_F(SimLineTest, WhatTheDeviceSaysWhileTheLineIsClosedIsLost) {
    openCom1();
    peer_.sayAt(machine_.nowMicros(), "IN FLIGHT");
    machine_.advance(3 * kByteMicros9600);
    machine_.closeChannel(1);
    EXPECT_EQ(peer_.closes, 1);
    peer_.sayAt(machine_.nowMicros() + kSecond, "NOBODY LISTENS");
    machine_.advance(2 * kSecond);
    openCom1();
    EXPECT_EQ(peer_.opens, 2);
    machine_.sleepSeconds(1);
    EXPECT_EQ(machine_.bytesWaiting(1), 0u);
}

TEST_F(SimLineTest, ReopeningAChannelClosesItFirst) {
    ScriptedPeer& other = other_;
    machine_.attach("tcp:localhost:7301", other);
    openCom1();
    machine_.openChannel(1, "tcp:localhost:7301:1200,N,8,1");
    EXPECT_EQ(peer_.closes, 1);
    EXPECT_EQ(other.opens, 1);
    EXPECT_EQ(other.lastSettings.baud, 1200);
    EXPECT_EQ(machine_.channelOpenText(1), "tcp:localhost:7301:1200,N,8,1");
    // The other device's line is slower: 10 bits at 1200 baud.
    const Micros start = machine_.nowMicros();
    other.sayAt(start, "1234567890");
    std::string got;
    while (got.size() < 10) got += machine_.readAll(1);
    EXPECT_GE(machine_.nowMicros() - start, 10 * 8'333);
}

TEST_F(SimLineTest, BothChannelsWorkSideBySide) {
    ScriptedPeer& second = other_;
    machine_.attach("COM2", second);
    openCom1();
    machine_.openChannel(2, "COM2:9600,N,8,1");
    peer_.answer("A", "one\r", 1'000);
    second.answer("B", "two\r", 1'000);
    machine_.writeLine(2, "B");
    machine_.writeLine(1, "A");
    EXPECT_EQ(machine_.readLine(1), "one");
    EXPECT_EQ(machine_.readLine(2), "two");
    EXPECT_EQ(machine_.sentTo("com2"), "B\r");
}

struct OpenFailureCase {
    const char* name;
    int channel;
    const char* openText;
    int expectedError;
};

TEST_F(SimLineTest, OpenFailuresCarryTheirErrorNumbers) {
    const OpenFailureCase cases[] = {
        {"device nobody attached", 1, "COM3:9600,N,8,1", kDeviceUnavailable},
        {"channel 0", 0, "COM1:9600,N,8,1", kBadFileNameOrNumber},
        {"channel 3", 3, "COM1:9600,N,8,1", kBadFileNameOrNumber},
    };
    for (const OpenFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            machine_.openChannel(c.channel, c.openText);
            FAIL() << "opened";
        } catch (const DosError& error) {
            EXPECT_EQ(error.number(), c.expectedError);
        }
    }
    EXPECT_FALSE(machine_.channelOpen(1));
}

TEST_F(SimLineTest, FailedOpensCountDown) {
    machine_.failOpens("COM1", kDeviceIoError, 2);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(skipOnError([&] { openCom1(); }), kDeviceIoError);
    }
    EXPECT_EQ(skipOnError([&] { openCom1(); }), 0);
    EXPECT_TRUE(machine_.channelOpen(1));
    EXPECT_EQ(peer_.opens, 1);
}

TEST_F(SimLineTest, OperationsOnAClosedChannelAreBadFileNumber) {
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"bytesWaiting", [&] { (void)machine_.bytesWaiting(1); }},
        {"readBytes", [&] { (void)machine_.readBytes(2, 4); }},
        {"readLine", [&] { (void)machine_.readLine(1); }},
        {"write", [&] { machine_.write(2, "x"); }},
        {"writeLine", [&] { machine_.writeLine(1, "x"); }},
        {"channel 7", [&] { machine_.write(7, "x"); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        EXPECT_EQ(skipOnError(operation), kBadFileNameOrNumber);
    }
}

TEST_F(SimLineTest, ADetachedDeviceFailsItsOpenPort) {
    openCom1();
    machine_.detach("COM1");
    EXPECT_EQ(skipOnError([&] { machine_.write(1, "x"); }), kDeviceIoError);
    EXPECT_EQ(skipOnError([&] { (void)machine_.bytesWaiting(1); }), kDeviceIoError);
    machine_.closeChannel(1);
    EXPECT_EQ(skipOnError([&] { openCom1(); }), kDeviceUnavailable);
}

}  // namespace
}  // namespace meridian
