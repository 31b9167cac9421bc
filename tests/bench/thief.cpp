// Benchmark (run by hand): the real Message Thief on the Linux machine, its drive a real
// directory under the system's temporary directory, fed host-mode frames over a real TCP line
// by a stand-in TNC as fast as the line takes them.
//  1. Watching: a busy channel, mostly other stations' traffic (information frames of other
//     links, beacons, acknowledgements, on both radio ports) with a few forwarded bulletins
//     among it, about 1 MB. This is where the Thief spends its hours.
//  2. Following: 16 bulletins of 64 KB forwarded one after the other.
//  3. The CPU the Thief takes while it watches an idle frequency.
// For 1 and 2 it prints the bulletins stored (each compared byte for byte with what was sent)
// and the throughput as a multiple of 9600 baud, twice: over the whole time the program took,
// and with the fixed pauses the program makes set aside (1 s and two ticks of 1/18.2 s for
// every stored bulletin, the 2 s and a tick of its leaving notice), saying how long they were.
//
//   bench_thief [watchingBytes]   (default 1000000; below 200000 the feed is other traffic only)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../host_files.h"
#include "common/handover.h"
#include "console/console.h"
#include "platform/linux/linux_machine.h"
#include "thief/message_thief.h"

namespace {

constexpr int kBulletins = 16;
constexpr int kFramesPerBulletin = 250;  // 250 frames of 256 bytes: 64 KB a bulletin
constexpr int kWatchingBulletins = 4;
constexpr int kWatchingFramesPerBulletin = 32;
constexpr double kTickSeconds = 1 / 18.2;
// What the program waits by design: per stored bulletin the 1 s after the end mark and the
// ticks of the S command and of the end; leaving, the BID.NUM notice's tick and 2 s.
constexpr double kPauseSecondsPerBulletin = 1 + 2 * kTickSeconds;
constexpr double kLeavingPauseSeconds = 2 + kTickSeconds;
const std::string kEnd(1, static_cast<char>(192));

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string frame(int number, const std::string& info) {
    return "M10N0EEE>N0FFF: <I" + std::to_string(number % 8) + ">\r" + info + kEnd;
}

// One frame of other stations' traffic, the n-th of a varied round.
std::string chatterFrame(long n) {
    const std::string number = std::to_string(n % 8);
    switch (n % 6) {
        case 0:
        case 1:
            return "M10N0AAA>N0BBB,N0DIG*: <I" + number + ">\rEvening Bob, number " + std::to_string(n) +
                ": the new beam is up and the SB 200 runs fine @ 600 W. " + std::string(120, '.') + "\r" + kEnd;
        case 2: return "M10N0BBB>N0AAA,N0DIG*: <RR" + number + ">\r" + kEnd;
        case 3:
            return "M10N0WX>BEACON: <UI>\rN0WX weather " + std::to_string(n) +
                ": wind 10 kt from the west, 12 C, 1013 hPa, dry.\r" + kEnd;
        case 4:
            return "M20N0CCC>N0DDD: <I" + number + ">\rSP reply to your note about the DSP filter @ the club. " +
                std::string(100, '-') + "\r" + kEnd;
        default: return "M20N0DDD>N0CCC: <RR" + number + ">\r" + kEnd;
    }
}

// A forwarded bulletin: the S command, the answer, the subject and `frames` text frames, with
// `chatterBetween` frames of other traffic after each of its frames. Appends the bytes its
// message file must end with to `bodies`.
std::string bulletin(int b, int frames, int chatterBetween, long& chatter, std::vector<std::string>& bodies) {
    std::string feed;
    auto others = [&] {
        for (int i = 0; i < chatterBetween; ++i) feed += chatterFrame(chatter++);
    };
    int n = 0;
    feed += frame(n++, "SB ALL @ WW < N0EEE $" + std::to_string(9000 + b) + "_N0EEE\r");
    others();
    feed += "M10N0FFF>N0EEE: <I0>\rOK\r" + kEnd;
    others();
    feed += frame(n++, "Hamfest news number " + std::to_string(b) + "\r");
    others();
    std::string body;
    for (int f = 0; f < frames; ++f) {
        std::string line = "Bulletin " + std::to_string(b) + " frame " + std::to_string(f) + " ";
        line += std::string(250 - line.size(), 'x') + "\r";
        if (f == frames - 1) line += "\x1A\r";
        feed += frame(n++, line);
        others();
        body += line;
    }
    std::string stored;
    for (char c : body.substr(0, body.find('\x1A'))) stored += c == '\r' ? std::string("\r\n") : std::string(1, c);
    bodies.push_back(stored);
    return feed;
}

// The following phase's feed: bulletins one after the other.
std::string followingFeed(std::vector<std::string>& bodies) {
    std::string feed;
    long chatter = 0;
    for (int b = 0; b < kBulletins; ++b) feed += bulletin(b, kFramesPerBulletin, 0, chatter, bodies);
    return feed;
}

// The watching phase's feed: other stations' traffic around a few bulletins (one for every
// 200 KB, at most four), `bytes` in all.
std::string watchingFeed(std::size_t bytes, int firstBulletin, std::vector<std::string>& bodies) {
    long chatter = 0;
    std::string feed;
    const int bulletins = static_cast<int>(std::min<std::size_t>(kWatchingBulletins, bytes / 200'000));
    const std::size_t stretch = bytes / static_cast<std::size_t>(bulletins + 1);
    for (int b = 0; b < bulletins; ++b) {
        while (feed.size() < stretch * static_cast<std::size_t>(b + 1)) feed += chatterFrame(chatter++);
        feed += bulletin(firstBulletin + b, kWatchingFramesPerBulletin, 2, chatter, bodies);
    }
    while (feed.size() < bytes) feed += chatterFrame(chatter++);
    return feed;
}

// The TNC: answers CRs with "cmd:" outside host mode, enters it on RESET, and sends the feed
// when told to, as fast as the line goes.
class FakeHostTnc {
public:
    FakeHostTnc() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeHostTnc() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    void send(std::string bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        out_ += bytes;
    }
    std::atomic<bool> hostMode{false};
    std::atomic<double> outEmptyAt{0};
    std::atomic<double> exitSeenAt{0};

private:
    void serve() {
        int fd = -1;
        std::string heard;
        while (!stop_) {
            if (fd < 0) {
                pollfd p{listener_, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) fd = ::accept(listener_, nullptr, nullptr);
                continue;
            }
            std::string pending;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pending.swap(out_);
            }
            if (!pending.empty()) {
                std::size_t sent = 0;
                while (sent < pending.size()) {
                    ssize_t n = ::write(fd, pending.data() + sent, pending.size() - sent);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                outEmptyAt = nowSeconds();
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            heard.append(buffer, static_cast<std::size_t>(got));
            if (!hostMode && heard.find("RESET\r") != std::string::npos &&
                heard.find("INT HOST") != std::string::npos) {
                hostMode = true;
                heard.clear();
            }
            if (hostMode && heard.find("\xC0Q\xC0") != std::string::npos) {
                exitSeenAt = nowSeconds();
                hostMode = false;
                heard.clear();
            }
            if (!hostMode && heard.find('\r') != std::string::npos) {
                heard.clear();
                send("\rcmd:");
            }
        }
        if (fd >= 0) ::close(fd);
    }
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string out_;
};

// Sends a feed into the Thief, which leaves on the disconnect frame after it; counts the
// bulletins whose message files end with their bodies and prints the figures.
void measure(const char* what, meridian::Machine& machine, meridian::Console& console, meridian::ThiefMemory& memory,
             const std::filesystem::path& root, const std::string& feed, const std::vector<std::string>& bodies,
             long firstNumber) {
    using namespace meridian;
    FakeHostTnc tnc;
    machine.openChannel(1, "tcp:127.0.0.1:" + std::to_string(tnc.port()) + ":");
    std::atomic<double> startedAt{0};
    std::thread feeder([&] {
        while (!tnc.hostMode) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(3));  // past the entry's discard
        startedAt = nowSeconds();
        tnc.send(feed + "S1A*** DISCONNECTED from N0CAL" + kEnd);
    });
    runMessageThief(ThiefRun{console, memory, {}});
    feeder.join();
    machine.closeChannel(1);
    // The exit bytes come right after the leaving notice.
    const double seconds = tnc.exitSeenAt - startedAt - kLeavingPauseSeconds;
    int stored = 0;
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        const std::string file =
            readHostFile(root / "MSG" / (std::to_string(firstNumber + static_cast<long>(b)) + ".MSG"));
        if (file.size() >= bodies[b].size() &&
            file.compare(file.size() - bodies[b].size(), std::string::npos, bodies[b]) == 0) {
            ++stored;
        }
    }
    const double pauses = kPauseSecondsPerBulletin * stored;
    const double baud9600Seconds = static_cast<double>(feed.size()) / 960.0;
    std::printf("%s: %zu bytes of host-mode frames, %zu bulletins among them: %d stored whole\n", what, feed.size(),
                bodies.size(), stored);
    std::printf("  taken in %.2f s: %.1f x 9600 baud (goal >= 50)\n", seconds, baud9600Seconds / seconds);
    std::printf(
        "  of which %.2f s are the program's fixed pauses (1 s and 2 ticks a stored bulletin); without\n"
        "  them %.2f s: %.1f x 9600 baud\n",
        pauses, seconds - pauses, baud9600Seconds / (seconds - pauses));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace meridian;
    const long watchingBytes = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    char pattern[] = "/tmp/meridian-bench-thief-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    for (const char* dir : {"MERIDIAN", "MSG", "BBS/RELAY", "BBS/MFR"}) std::filesystem::create_directories(root / dir);
    std::ofstream(root / "MERIDIAN/MT.CNF", std::ios::binary)
        << "ON\r\nBUCKET\r\nN0STA\r\nN0STA\r\nY\r\n*\r\n10\r\n\xC0Q\xC0\r\n\x03\x03\x03\r\n";
    std::printf("drive: %s (a real directory; each message file is flushed to the disk as it is stored)\n",
                root.c_str());

    linuxhost::LinuxMachine machine(root, linuxhost::TerminalUse::Headless);
    HandoverBlock block;
    block.tncType = "K";
    block.twoTnc = "TNC=1";
    block.commandLine = "Com:1";
    Console console(machine, block);
    console.mtAuto = "ON";
    console.mode = kPbbsReadyMode;
    ThiefMemory memory;

    long storedBefore = 0;
    // 1. Watching a busy channel.
    {
        std::vector<std::string> bodies;
        const std::string feed = watchingFeed(static_cast<std::size_t>(std::max(watchingBytes, 1000L)), 100, bodies);
        measure("watching", machine, console, memory, root, feed, bodies, 1);
        storedBefore = static_cast<long>(bodies.size());
    }
    // 2. Following bulletins back to back.
    {
        std::vector<std::string> bodies;
        const std::string feed = followingFeed(bodies);
        measure("following", machine, console, memory, root, feed, bodies, storedBefore + 1);
    }
    // 3. CPU while watching an idle frequency.
    {
        FakeHostTnc tnc;
        machine.openChannel(1, "tcp:127.0.0.1:" + std::to_string(tnc.port()) + ":");
        double cpuAtStart = 0, wallAtStart = 0;
        std::thread feeder([&] {
            while (!tnc.hostMode) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::seconds(4));
            cpuAtStart = cpuSeconds();
            wallAtStart = nowSeconds();
            std::this_thread::sleep_for(std::chrono::seconds(30));
            tnc.send("S1A*** DISCONNECTED from N0CAL" + kEnd);
        });
        runMessageThief(ThiefRun{console, memory, {}});
        feeder.join();
        const double wall = tnc.exitSeenAt - wallAtStart;
        const double cpu = cpuSeconds() - cpuAtStart;
        std::printf("idle watching: %.1f s, CPU %.3f s = %.2f %% of one core (goal < 1 %%)\n", wall, cpu,
                    100.0 * cpu / wall);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
