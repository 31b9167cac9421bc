// The line to the TNC goes in the middle of an exchange (a TCP line closed, a serial server
// restarting): RELAY ends the exchange at once, keeps what was delivered recorded, does its
// housekeeping and hands back; the next run delivers what is left and nothing twice.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>

#include "relay_station.h"

namespace meridian::testing {
namespace {

// The TNC on a line that the far end closes a while after the program has sent its Nth Ctrl-Z.
class LineClosedAfter : public sim::Device {
public:
    LineClosedAfter(sim::Device& tnc, int ctrlZs, Micros delay) : tnc_(tnc), ctrlZs_(ctrlZs), delay_(delay) {
        tnc_.setOutput([this](std::string_view bytes) { send(bytes); });
    }
    std::optional<Micros> closedAt() const { return closedAt_; }

    void lineOpened(const SerialSettings& settings, Micros now) override { tnc_.lineOpened(settings, now); }
    void lineClosed(Micros now) override { tnc_.lineClosed(now); }
    void receive(std::string_view bytes, Micros now) override {
        if (closedAt_) return;
        for (char c : bytes) {
            if (c == '\x1A' && ++seen_ == ctrlZs_) closeAt_ = now + delay_;
        }
        tnc_.receive(bytes, now);
    }
    void advance(Micros now) override {
        tnc_.advance(now);
        if (closeAt_ && now >= *closeAt_) {
            closeAt_.reset();
            closedAt_ = now;
            hangUp();
        }
    }
    std::optional<Micros> nextWake() const override {
        std::optional<Micros> wake = tnc_.nextWake();
        if (closeAt_ && (!wake || *closeAt_ < *wake)) wake = closeAt_;
        return wake;
    }

private:
    sim::Device& tnc_;
    int ctrlZs_;
    Micros delay_;
    int seen_ = 0;
    std::optional<Micros> closeAt_;
    std::optional<Micros> closedAt_;
};

const char* const kNeighbour = "bbs Q6UVW\nend\n";
const char* const kTitles[] = {"For Q1AAA", "For Q2BBB", "For Q3CCC"};

TEST_F(RelayStation, LineClosedInTheExchangeEndsItAtOnceAndTheNextRunDeliversNothingTwice) {
    station(kNeighbour);
    const char* const to[] = {"Q1AAA", "Q2BBB", "Q3CCC"};
    for (long n = 1; n <= 3; ++n) {
        storeMessage({n, 'P', to[n - 1], "Q6UVW", "Q5LMN", kTitles[n - 1], "", {"Hello " + std::to_string(n) + "."}});
    }
    neighbour("Q6UVW", {1, 2, 3});
    // The line closes while the third message is being offered.
    machine_.closeChannel(1);
    machine_.detach("COM1");
    LineClosedAfter line(*tnc1_, 2, 3 * kSecond);
    machine_.attach("COM1", line);
    machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");

    expectHandedBack(runToHandBack());
    ASSERT_TRUE(line.closedAt()) << dump();
    EXPECT_LT(machine_.nowMicros() - *line.closedAt(), 30 * kSecond) << "RELAY went on after the line was lost";
    std::cout << "[ figures  ] handed back " << (machine_.nowMicros() - *line.closedAt()) / 1000
              << " ms after the line closed\n";
    EXPECT_NE(machine_.screen().text().find("The line to the TNC is lost."), std::string::npos) << dump();
    // What was delivered is off the list and killed; the housekeeping ran.
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "1\r\n") << dump();
    EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\2.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\3.MSG"));
    EXPECT_NE(readFile("\\BBS\\STATS\\03-14.STS").find("DISCONNECTED at "), std::string::npos);
    const std::string firstHeard = heardBy("Q6UVW");

    // The TNC answers again: the next run delivers the one that was left.
    machine_.closeChannel(1);
    machine_.detach("COM1");
    tnc1_.reset();
    air_.reset();
    station(kNeighbour);
    expectHandedBack(runToHandBack());
    const std::string heard = firstHeard + heardBy("Q6UVW");
    // Offered again, the message the line went under; each body went whole once.
    for (const char* body : {"Hello 1.\r\x1A", "Hello 2.\r\x1A", "Hello 3.\r\x1A"}) {
        EXPECT_EQ(countOf(heard, body), 1u) << body << "\n" << heard;
    }
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
    EXPECT_FALSE(fileExists("\\MSG\\1.MSG"));
}

}  // namespace
}  // namespace meridian::testing
