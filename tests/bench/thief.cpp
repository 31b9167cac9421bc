// Benchmark (run by hand): about 1 MB of host-mode frames, forwarded bulletins one after the
// other, sent into the Message Thief over a real TCP line as fast as the line takes them. Prints
// the bulletins stored (each compared with what was sent), the throughput as a multiple of
// 9600 baud, and the CPU the Thief takes while it watches an idle frequency.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "../host_files.h"
#include "common/handover.h"
#include "console/console.h"
#include "platform/linux/linux_machine.h"
#include "thief/message_thief.h"

namespace {

constexpr int kBulletins = 16;
constexpr int kFramesPerBulletin = 250;   // 250 frames of 256 bytes: 64 KB a bulletin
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

// The feed and the bodies the message files must hold.
std::string buildFeed(std::vector<std::string>& bodies) {
    std::string feed;
    for (int b = 0; b < kBulletins; ++b) {
        int n = 0;
        feed += frame(n++, "SB ALL @ WW < N0EEE $" + std::to_string(9000 + b) + "_N0EEE\r");
        feed += "M10N0FFF>N0EEE: <I0>\rOK\r" + kEnd;
        feed += frame(n++, "Hamfest news number " + std::to_string(b) + "\r");
        std::string body;
        for (int f = 0; f < kFramesPerBulletin; ++f) {
            std::string line = "Bulletin " + std::to_string(b) + " frame " + std::to_string(f) + " ";
            line += std::string(250 - line.size(), 'x') + "\r";
            if (f == kFramesPerBulletin - 1) line += "\x1A\r";
            feed += frame(n++, line);
            body += line;
        }
        std::string stored;
        for (char c : body.substr(0, body.find('\x1A'))) stored += c == '\r' ? std::string("\r\n") : std::string(1, c);
        bodies.push_back(stored);
    }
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
            if (!hostMode && heard.find("RESET\r") != std::string::npos && heard.find("INT HOST") != std::string::npos) {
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

}  // namespace

int main() {
    using namespace meridian;
    char pattern[] = "/tmp/meridian-bench-thief-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    for (const char* dir : {"MERIDIAN", "MSG", "BBS/RELAY", "BBS/MFR"}) std::filesystem::create_directories(root / dir);
    std::ofstream(root / "MERIDIAN/MT.CNF", std::ios::binary)
        << "ON\r\nBUCKET\r\nN0STA\r\nN0STA\r\nY\r\n*\r\n10\r\n\xC0Q\xC0\r\n\x03\x03\x03\r\n";
    std::vector<std::string> bodies;
    const std::string feed = buildFeed(bodies);

    linuxhost::LinuxMachine machine(root, linuxhost::TerminalUse::Headless);
    HandoverBlock block;
    block.tncType = "K";
    block.twoTnc = "TNC=1";
    block.commandLine = "Com:1";
    Console console(machine, block);
    console.mtAuto = "ON";
    console.mode = kPbbsReadyMode;
    ThiefMemory memory;

    // 1. Throughput.
    {
        FakeHostTnc tnc;
        machine.openChannel(1, "tcp:127.0.0.1:" + std::to_string(tnc.port()) + ":");
        std::atomic<double> startedAt{0};
        std::thread feeder([&] {
            while (!tnc.hostMode) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::seconds(3));   // past the entry's discard
            startedAt = nowSeconds();
            tnc.send(feed + "S1A*** DISCONNECTED from N0CAL" + kEnd);
        });
        runMessageThief(ThiefRun{console, memory, {}});
        feeder.join();
        machine.closeChannel(1);
        // Leaving begins with the BID.NUM notice and its 2-second pause before the exit bytes.
        const double seconds = tnc.exitSeenAt - startedAt - 2.0;
        int stored = 0;
        for (int b = 0; b < kBulletins; ++b) {
            const std::string file = meridian::readHostFile(root / "MSG" / (std::to_string(b + 1) + ".MSG"));
            if (file.size() >= bodies[static_cast<std::size_t>(b)].size() &&
                file.compare(file.size() - bodies[static_cast<std::size_t>(b)].size(), std::string::npos,
                             bodies[static_cast<std::size_t>(b)]) == 0) {
                ++stored;
            }
        }
        const double baud9600Seconds = static_cast<double>(feed.size()) / 960.0;
        std::printf("%zu bytes of host-mode frames, %d bulletins: %d stored whole\n", feed.size(), kBulletins, stored);
        std::printf("taken in %.2f s (of which %d s are the pauses the Thief makes per stored bulletin)\n", seconds,
                    kBulletins);
        std::printf("throughput %.1f x 9600 baud (goal >= 50)\n", baud9600Seconds / seconds);
    }
    // 2. CPU while watching an idle frequency.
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
