// What the real console costs while it waits, and how soon a typed key shows and reaches the
// TNC. The built meridian runs under a pseudo-terminal against the built tncsim; between them
// a small relay on a loopback port timestamps every byte the console sends. Measured: CPU of
// the meridian process over a period in PBBS-ready mode and in terminal mode, then in
// terminal mode the delay from a key written to the terminal to its echo on the screen and to
// its byte reaching the TNC line.
//
//   bench_console_idle [idleSeconds] [keys]      (defaults 30 and 20)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "../e2e/real_station.h"

namespace {

using meridian::e2e::monotonicMillis;

std::int64_t monotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU seconds a process has used so far (user + system), from /proc.
double processCpuSeconds(pid_t pid) {
    const std::string stat = meridian::readHostFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i < stat.size(); ++i) {
        if (stat[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

// A relay between the console (which connects to it) and tncsim, noting when each byte from
// the console passes.
class LineRelay {
public:
    explicit LineRelay(int tncsimPort) : tncsimPort_(tncsimPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LineRelay() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

    // The time a byte from the console first passed after `since`; -1 when none did.
    std::int64_t firstByteAfter(std::int64_t since, char byte) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [at, b] : passed_) {
            if (at >= since && b == byte) return at;
        }
        return -1;
    }

private:
    static int connectTo(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }

    void run() {
        int console = -1;
        int tnc = -1;
        while (!stop_) {
            std::vector<pollfd> polls{{listener_, POLLIN, 0}};
            if (console >= 0) polls.push_back({console, POLLIN, 0});
            if (tnc >= 0) polls.push_back({tnc, POLLIN, 0});
            if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
            if (polls[0].revents & POLLIN) {
                const int accepted = ::accept(listener_, nullptr, nullptr);
                if (accepted >= 0) {
                    if (console >= 0) ::close(console);
                    if (tnc >= 0) ::close(tnc);
                    console = accepted;
                    const int one = 1;
                    ::setsockopt(console, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    tnc = connectTo(tncsimPort_);
                }
                continue;
            }
            for (std::size_t i = 1; i < polls.size(); ++i) {
                if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[4096];
                const ssize_t got = ::read(polls[i].fd, buffer, sizeof buffer);
                const bool fromConsole = polls[i].fd == console;
                if (got <= 0) {
                    ::close(console);
                    ::close(tnc);
                    console = tnc = -1;
                    break;
                }
                if (fromConsole) {
                    const std::int64_t now = monotonicMicros();
                    std::lock_guard<std::mutex> lock(mutex_);
                    for (ssize_t k = 0; k < got && passed_.size() < 1'000'000; ++k)
                        passed_.emplace_back(now, buffer[k]);
                }
                const int to = fromConsole ? tnc : console;
                if (to >= 0) (void)!::write(to, buffer, static_cast<std::size_t>(got));
            }
        }
        if (console >= 0) ::close(console);
        if (tnc >= 0) ::close(tnc);
    }

    int tncsimPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::pair<std::int64_t, char>> passed_;
};

std::filesystem::path sourceDirFrom(const std::filesystem::path& binDir) {
    for (std::filesystem::path dir = binDir; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "examples" / "station")) return dir;
    }
    return binDir;
}

void summary(const char* what, std::vector<double> millis) {
    if (millis.empty()) {
        std::printf("%s: no samples\n", what);
        return;
    }
    std::sort(millis.begin(), millis.end());
    double sum = 0;
    for (double m : millis) sum += m;
    std::printf("%s: %zu keys, median %.2f ms, mean %.2f ms, max %.2f ms (goal < 20 ms)\n", what, millis.size(),
                millis[millis.size() / 2], sum / static_cast<double>(millis.size()), millis.back());
}

}  // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const int keyCount = argc > 2 ? std::atoi(argv[2]) : 20;
    std::error_code error;
    const std::filesystem::path binDir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();

    meridian::e2e::RealStation station(binDir, sourceDirFrom(binDir), "set linkdelay 0.2\n");
    if (!station.startTncsim()) {
        std::fprintf(stderr, "tncsim did not start\n");
        return 1;
    }
    LineRelay relay(station.tncsimPort());
    station.writeFile("MERIDIAN/COMPORT.SET",
                      "tcp:127.0.0.1:" + std::to_string(relay.port()) + ":\r\nCOM2:\r\n1\r\n2\r\n");
    if (!station.startMeridian() || !station.waitForDebug("console: PBBS-ready mode", 1, 60)) {
        std::fprintf(stderr, "meridian did not reach PBBS-ready mode\n%s", station.debugText().c_str());
        return 1;
    }
    const pid_t pid = station.meridianPid();
    std::printf("meridian pid %d\n", static_cast<int>(pid));
    std::fflush(stdout);

    auto measureCpu = [&](const char* mode) {
        station.pumpScreen(3000);  // let the mode switch and the announcement settle
        const double cpuStart = processCpuSeconds(pid);
        const std::int64_t wallStart = monotonicMillis();
        station.pumpScreen(static_cast<int>(idleSeconds * 1000));
        const double wall = static_cast<double>(monotonicMillis() - wallStart) / 1000.0;
        const double cpu = processCpuSeconds(pid) - cpuStart;
        std::printf("%-16s %.1f s waiting, CPU %.3f s = %.2f %% of one core (goal < 1 %%)\n", mode, wall, cpu,
                    100.0 * cpu / wall);
    };
    measureCpu("PBBS-ready mode:");
    // After 30 idle passes the screen guard covers the screen; the loop then has no 1-second
    // wait of its own.
    if (station.waitForDebug("console: screen guard", 1, 30)) measureCpu("  screen guard:");

    // F3; with the guard shown the first F3 only takes it down.
    for (int press = 0; press < 3 && !station.waitForDebug("console: terminal mode", 1, 0); ++press) {
        station.type(
            "\x1b"
            "3");
        station.waitForDebug("console: terminal mode", 1, 4);
    }
    if (!station.waitForDebug("console: terminal mode", 1, 10)) {
        std::fprintf(stderr, "no terminal mode\n");
        return 1;
    }
    measureCpu("terminal mode:");

    std::mt19937 random(7);
    std::uniform_int_distribution<int> gapMillis(150, 400);
    std::vector<double> echoMillis;
    std::vector<double> tncMillis;
    for (int i = 0; i < keyCount; ++i) {
        station.pumpScreen(gapMillis(random));
        const std::size_t shownBefore = station.screenBytes().size();
        const std::int64_t typedAt = monotonicMicros();
        station.type("z");
        std::int64_t echoAt = -1;
        const std::int64_t deadline = typedAt + 2'000'000;
        while (echoAt < 0 && monotonicMicros() < deadline) {
            station.pumpScreen(1);
            if (station.screenBytes().find('z', shownBefore) != std::string::npos) echoAt = monotonicMicros();
        }
        if (echoAt >= 0) echoMillis.push_back(static_cast<double>(echoAt - typedAt) / 1000.0);
        station.pumpScreen(50);
        const std::int64_t tncAt = relay.firstByteAfter(typedAt, 'z');
        if (tncAt >= 0) tncMillis.push_back(static_cast<double>(tncAt - typedAt) / 1000.0);
    }
    station.type("\r");
    station.pumpScreen(500);
    summary("key to echo on the screen", echoMillis);
    summary("key to its byte on the TNC line", tncMillis);
    return 0;
}
