// radioair: the shared radio channel that joins soundcard modems (Dire Wolf) on one machine
// without sound hardware. Two roles in one program:
//   radioair feed HOST:PORT
//       the transmit "sound card" of one modem: ALSA's file PCM starts it and writes the modem's
//       raw transmit samples to its standard input; it passes them on to the channel's port for
//       that modem as they come, and ends when the modem closes the device.
//   radioair channel --rate HZ --modem TXPORT:RXPORT [--modem ...]
//       the air itself: for each modem, takes the samples its feed sends to TXPORT, and sends to
//       the modem's receive port RXPORT, in real time, the sum of what every OTHER modem
//       transmits at that moment, and silence (zero samples) while none does. Without the
//       silence the far receiver's carrier detect would hold at the end of a transmission and
//       that modem would never transmit; without one paced stream per receiver two feeds would
//       interleave into a doubled sample rate. Two modems transmitting at once collide, as on
//       a real channel.
// Samples are signed 16-bit, little-endian, mono, at the rate every modem is configured for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr int kTickMillis = 10;                  // ms between two sends to each receiver
constexpr std::size_t kMaxDatagramBytes = 1024;  // what one send carries at most
constexpr int kMaxQueuedSeconds = 120;           // a modem's transmit audio held at most

volatile sig_atomic_t stopRequested = 0;
void onStop(int) {
    stopRequested = 1;
}

bool parseHostPort(const std::string& text, sockaddr_in& address) {
    const std::size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (host.empty() || host == "localhost") host = "127.0.0.1";
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number <= 0 || number > 65535) return false;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(number));
    return ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
}

int feed(const std::string& target) {
    sockaddr_in to{};
    if (!parseHostPort(target, to)) {
        std::fprintf(stderr, "radioair feed: bad address %s\n", target.c_str());
        return 2;
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return 1;
    char buffer[kMaxDatagramBytes];
    std::size_t held = 0;  // an odd byte waits for its other half, so no sample is split
    for (;;) {
        const ssize_t got = ::read(0, buffer + held, sizeof buffer - held);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        held += static_cast<std::size_t>(got);
        const std::size_t whole = held & ~std::size_t{1};
        // A channel that is not (yet) listening loses this audio, as an unheard transmission.
        if (whole > 0) ::sendto(sock, buffer, whole, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (held != whole) buffer[0] = buffer[whole];
        held -= whole;
    }
    ::close(sock);
    return 0;
}

struct Modem {
    int txSocket = -1;  // bound to TXPORT: what this modem's feed sends
    sockaddr_in rx{};   // the modem's receive port
    std::deque<std::int16_t> transmitting;
};

std::int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int channel(long rate, const std::vector<std::pair<int, int>>& ports) {
    std::vector<Modem> modems(ports.size());
    const int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (out < 0) return 1;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        Modem& m = modems[i];
        m.txSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(ports[i].first));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m.txSocket < 0 || ::bind(m.txSocket, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            std::fprintf(stderr, "radioair channel: cannot listen on UDP port %d: %s\n", ports[i].first,
                         std::strerror(errno));
            return 1;
        }
        m.rx.sin_family = AF_INET;
        m.rx.sin_port = htons(static_cast<std::uint16_t>(ports[i].second));
        m.rx.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    std::printf("radioair channel: %zu modems at %ld Hz\n", modems.size(), rate);
    std::fflush(stdout);

    const std::size_t maxQueued = static_cast<std::size_t>(rate) * kMaxQueuedSeconds;
    const std::int64_t start = nowMicros();
    std::int64_t samplesSent = 0;
    std::vector<pollfd> fds(modems.size());
    std::vector<std::int32_t> mix;
    std::vector<std::int16_t> now;
    while (!stopRequested) {
        const std::int64_t nextTick = start + (samplesSent * 1'000'000 / rate) + kTickMillis * 1000;
        const int waitMillis = static_cast<int>(std::max<std::int64_t>(0, (nextTick - nowMicros() + 999) / 1000));
        for (std::size_t i = 0; i < modems.size(); ++i) fds[i] = {modems[i].txSocket, POLLIN, 0};
        ::poll(fds.data(), fds.size(), waitMillis);
        for (std::size_t i = 0; i < modems.size(); ++i) {
            std::int16_t samples[kMaxDatagramBytes / 2 + 1];
            for (;;) {
                const ssize_t got = ::recv(modems[i].txSocket, samples, sizeof samples, 0);
                if (got <= 0) break;
                auto& queue = modems[i].transmitting;
                queue.insert(queue.end(), samples, samples + got / 2);
                if (queue.size() > maxQueued) queue.erase(queue.begin(), queue.begin() + (queue.size() - maxQueued));
            }
        }
        // Every sample due by now, for every receiver, in sends of at most one datagram.
        const std::int64_t due = (nowMicros() - start) * rate / 1'000'000 - samplesSent;
        if (due <= 0) continue;
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(due), kMaxDatagramBytes / 2);
        // What each modem puts on the air in these samples: its own audio, else silence.
        std::vector<std::vector<std::int16_t>> onAir(modems.size());
        for (std::size_t i = 0; i < modems.size(); ++i) {
            auto& queue = modems[i].transmitting;
            const std::size_t take = std::min(count, queue.size());
            onAir[i].assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
            onAir[i].resize(count, 0);
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
        }
        for (std::size_t j = 0; j < modems.size(); ++j) {
            mix.assign(count, 0);
            for (std::size_t i = 0; i < modems.size(); ++i) {
                if (i == j) continue;
                for (std::size_t k = 0; k < count; ++k) mix[k] += onAir[i][k];
            }
            now.resize(count);
            for (std::size_t k = 0; k < count; ++k)
                now[k] = static_cast<std::int16_t>(std::clamp(mix[k], -32768, 32767));
            ::sendto(out, now.data(), count * 2, 0, reinterpret_cast<sockaddr*>(&modems[j].rx), sizeof modems[j].rx);
        }
        samplesSent += static_cast<std::int64_t>(count);
    }
    return 0;
}

void usage() {
    std::fprintf(stderr,
                 "usage: radioair feed HOST:PORT\n"
                 "       radioair channel --rate HZ --modem TXPORT:RXPORT [--modem TXPORT:RXPORT ...]\n");
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc >= 2 && std::string(argv[1]) == "feed" && argc == 3) return feed(argv[2]);
    if (argc >= 2 && std::string(argv[1]) == "channel") {
        long rate = 44100;
        std::vector<std::pair<int, int>> ports;
        for (int i = 2; i < argc; ++i) {
            const std::string option = argv[i];
            if (i + 1 >= argc) {
                usage();
                return 2;
            }
            const std::string value = argv[++i];
            if (option == "--rate") {
                rate = std::atol(value.c_str());
            } else if (option == "--modem") {
                int tx = 0, rx = 0;
                if (std::sscanf(value.c_str(), "%d:%d", &tx, &rx) != 2 || tx <= 0 || tx > 65535 || rx <= 0 ||
                    rx > 65535) {
                    usage();
                    return 2;
                }
                ports.emplace_back(tx, rx);
            } else {
                usage();
                return 2;
            }
        }
        if (rate < 8000 || rate > 192000 || ports.size() < 2) {
            usage();
            return 2;
        }
        struct sigaction stop {};
        stop.sa_handler = onStop;
        ::sigaction(SIGTERM, &stop, nullptr);
        ::sigaction(SIGINT, &stop, nullptr);
        return channel(rate, ports);
    }
    usage();
    return 2;
}
