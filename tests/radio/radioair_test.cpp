// radioair, the air between the modems, without any modem: what one modem's feed transmits
// reaches every other modem's receive port sample for sample and never its own; between
// transmissions every receiver gets zero samples, one paced stream at the channel's rate; two
// transmissions at once add up. Real time: about two seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "radio/radio_channel.h"

namespace meridian::radio {
namespace {

constexpr int kBase = 14;
constexpr int kRate = 8000;  // Hz: a low rate keeps the counts small

int boundUdp(int port) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return -1;
    return sock;
}

void sendUdp(int port, const std::vector<std::int16_t>& samples) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(sock, samples.data(), samples.size() * 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(sock);
}

// Everything that arrives on the sockets for `millis`, one sample list per socket.
std::vector<std::vector<std::int16_t>> listen(const std::vector<int>& sockets, int millis) {
    std::vector<std::vector<std::int16_t>> heard(sockets.size());
    const std::int64_t deadline = e2e::monotonicMillis() + millis;
    while (e2e::monotonicMillis() < deadline) {
        std::vector<pollfd> fds;
        for (int sock : sockets) fds.push_back({sock, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            std::int16_t buffer[4096];
            const ssize_t got = ::recv(sockets[i], buffer, sizeof buffer, 0);
            if (got > 0) heard[i].insert(heard[i].end(), buffer, buffer + got / 2);
        }
    }
    return heard;
}

std::size_t firstNonZero(const std::vector<std::int16_t>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) return i;
    }
    return samples.size();
}

TEST(RadioAir, CarriesEachTransmissionToTheOthersWithSilenceAroundAtTheChannelRate) {
    std::vector<int> receivers;
    for (int modem = 0; modem < 3; ++modem) receivers.push_back(boundUdp(receivePortOf(kBase, modem)));
    for (int sock : receivers) ASSERT_GE(sock, 0);
    std::vector<std::string> arguments = {"--rate", std::to_string(kRate)};
    for (int modem = 0; modem < 3; ++modem) {
        arguments.push_back("--modem");
        arguments.push_back(std::to_string(transmitPortOf(kBase, modem)) + ":" +
                            std::to_string(receivePortOf(kBase, modem)));
    }
    arguments.insert(arguments.begin(), "channel");
    const pid_t air = ::fork();
    if (air == 0) {
        std::vector<std::string> argv = {std::string(MERIDIAN_BIN_DIR) + "/radioair"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Before anything is sent: one second of silence at every receiver, at the channel's rate.
    auto heard = listen(receivers, 1000);
    for (const auto& samples : heard) {
        EXPECT_GT(samples.size(), kRate * 0.7);
        EXPECT_LT(samples.size(), kRate * 1.3);
        EXPECT_EQ(firstNonZero(samples), samples.size());
    }

    // Modem 0 transmits a ramp while modem 1 transmits a constant: modem 2 hears both,
    // modem 1 only the ramp, modem 0 only the constant; silence again after both.
    std::vector<std::int16_t> ramp(400), constant(400, 1000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i + 1);
    sendUdp(transmitPortOf(kBase, 0), ramp);
    sendUdp(transmitPortOf(kBase, 1), constant);
    heard = listen(receivers, 600);
    ::kill(air, SIGTERM);
    ::waitpid(air, nullptr, 0);
    for (int sock : receivers) ::close(sock);

    const auto window = [](const std::vector<std::int16_t>& samples) {
        const std::size_t from = firstNonZero(samples);
        std::vector<std::int16_t> part(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end());
        while (!part.empty() && part.back() == 0) part.pop_back();
        return part;
    };
    const auto atOne = window(heard[1]);
    ASSERT_EQ(atOne.size(), ramp.size());
    EXPECT_EQ(atOne, ramp);
    const auto atZero = window(heard[0]);
    EXPECT_EQ(atZero, constant);
    // The two may reach the air a tick apart: modem 2 hears every sample of both, overlapping.
    const auto atTwo = window(heard[2]);
    long long sum = 0, expected = 0;
    for (std::int16_t sample : atTwo) sum += sample;
    for (std::size_t i = 0; i < ramp.size(); ++i) expected += ramp[i] + constant[i];
    EXPECT_EQ(sum, expected);
    EXPECT_GE(atTwo.size(), ramp.size());
    EXPECT_LT(atTwo.size(), 2 * ramp.size());
    EXPECT_GT(*std::max_element(atTwo.begin(), atTwo.end()), 1000 + 1);
    for (const auto& samples : heard) {
        EXPECT_GT(samples.size(), kRate * 0.6 * 0.7);
        EXPECT_EQ(samples.back(), 0);
    }
}

}  // namespace
}  // namespace meridian::radio
