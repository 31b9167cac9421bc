// The tncsim program: the simulated TNCs and the stations of a scenario on the real clock,
// serving the station's programs on a loopback TCP port or a pseudo-terminal. The TNC, the
// air and the stations are the same objects the tests run on the simulated clock; only this
// driver differs: one poll(2) loop over the sockets, the pty masters and the devices' wake
// times, pacing the TNC's bytes at the serial line speed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tncsim/air.h"
#include "tncsim/callsign.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"
#include "programs/linux_program.h"

namespace {

using tncsim::Micros;

constexpr std::size_t kMaxPendingOutputBytes = 1 << 20;
constexpr std::size_t kReadChunkBytes = 4096;
constexpr Micros kLongestPollMicros = 500'000;
constexpr Micros kTranscriptFlushMicros = 1'000'000;

const char* const kUsage =
    "usage: tncsim [--listen HOST:PORT | --pty PATH] [--tnc2 [--listen2 HOST:PORT | --pty2 PATH]]\n"
    "              [--scenario FILE] [--transcript FILE] [--baud N] [--caller CALL@HOST:PORT] [--help] [--version]\n"
    "\n"
    "A simulated TNC (and, with --tnc2, a second one) with the stations of a scenario on the air.\n"
    "  --listen HOST:PORT   serve TNC 1 on a loopback TCP port (default 127.0.0.1:7301; port 0 = any)\n"
    "  --pty PATH           serve TNC 1 on a pseudo-terminal, linked at PATH\n"
    "  --tnc2               a second TNC on the same air (default 127.0.0.1:7302)\n"
    "  --listen2, --pty2    where TNC 2 is served\n"
    "  --scenario FILE      who is on the air (docs/tncsim.md); without it nobody is\n"
    "  --transcript FILE    write every byte sent and received, and the stations' part\n"
    "  --baud N             the serial line speed the TNC sends at (default 9600)\n"
    "  --caller CALL@HOST:PORT  a program that connects to this loopback port is station CALL\n"
    "                       calling TNC 1 over the air (a BBS's telnet call-out); bytes pass unchanged\n";

Micros monotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Options {
    std::string listen = "127.0.0.1:7301";
    std::string pty;
    bool tnc2 = false;
    std::string listen2 = "127.0.0.1:7302";
    std::string pty2;
    std::string scenarioPath;
    std::string transcriptPath;
    long baud = 9600;
    std::string caller;   // CALL@HOST:PORT
};

bool isLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

// A listening socket on a loopback address (the simulator has no login: it serves this
// machine only). Returns an error text, or "" with `listener` open and `where` its address.
std::string listenLoopback(const std::string& hostPort, const std::string& option, int& listener, std::string& where) {
    std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return option + " wants HOST:PORT";
    std::string host = hostPort.substr(0, colon);
    std::string port = hostPort.substr(colon + 1);
    if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0)
        return "cannot resolve " + hostPort + ": " + gai_strerror(error);
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> holder(found, freeaddrinfo);
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    if (!isLoopback(address)) return hostPort + " is not a loopback address; tncsim serves this machine only";
    listener = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) return std::string("socket: ") + std::strerror(errno);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(listener, found->ai_addr, found->ai_addrlen) != 0)
        return "cannot listen on " + hostPort + ": " + std::strerror(errno);
    if (::listen(listener, 4) != 0) return std::string("listen: ") + std::strerror(errno);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    char name[INET6_ADDRSTRLEN] = "?";
    int boundPort = 0;
    if (bound.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &in->sin_addr, name, sizeof name);
        boundPort = ntohs(in->sin_port);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &in6->sin6_addr, name, sizeof name);
        boundPort = ntohs(in6->sin6_port);
    }
    where = std::string(name) + ":" + std::to_string(boundPort);
    return "";
}

// One TNC's serial line: a listening socket with at most one client, or a pty master.
class Endpoint {
public:
    Endpoint(tncsim::Tnc& tnc, long baud) : tnc_(tnc) {
        settings_.baud = baud;
        byteMicros_ = std::max<Micros>(1, settings_.byteMicros());
        tnc_.setOutput([this](std::string_view bytes) { queue(bytes); });
    }
    ~Endpoint() {
        if (client_ >= 0) close(client_);
        if (listener_ >= 0) close(listener_);
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        if (!linkPath_.empty()) unlink(linkPath_.c_str());
    }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // Returns an error text, or "" when listening.
    std::string listenTcp(const std::string& hostPort) { return listenLoopback(hostPort, "--listen", listener_, where_); }

    std::string openPty(const std::string& path, Micros now) {
        char slaveName[256] = {};
        if (openpty(&master_, &slave_, slaveName, nullptr, nullptr) != 0)
            return std::string("openpty: ") + std::strerror(errno);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        struct stat existing{};
        if (lstat(path.c_str(), &existing) == 0) {
            if (!S_ISLNK(existing.st_mode)) return path + " exists and is not a link; not replacing it";
            unlink(path.c_str());
        }
        if (symlink(slaveName, path.c_str()) != 0)
            return "cannot link " + path + ": " + std::strerror(errno);
        linkPath_ = path;
        where_ = "pty " + path + " (" + slaveName + ")";
        // We keep the slave open too, so the line stays up while programs open and close it.
        tnc_.lineOpened(settings_, now);
        connected_ = true;
        return "";
    }

    const std::string& where() const { return where_; }

    void addPollEntries(std::vector<pollfd>& entries, Micros now) {
        first_ = entries.size();
        if (listener_ >= 0) entries.push_back({listener_, POLLIN, 0});
        int line = client_ >= 0 ? client_ : master_;
        if (line >= 0) {
            short events = POLLIN;
            if (!pending_.empty() && now >= nextOutputAt_) events |= POLLOUT;
            entries.push_back({line, events, 0});
        }
        count_ = entries.size() - first_;
    }

    // The earliest time output is due, when some waits.
    std::optional<Micros> outputDue() const {
        if (pending_.empty() || !connected_) return std::nullopt;
        return nextOutputAt_;
    }

    void service(const std::vector<pollfd>& entries, Micros now) {
        // The line first, so a program that closed and at once reopened it finds it free.
        for (std::size_t i = first_; i < first_ + count_; ++i) {
            const pollfd& entry = entries[i];
            if (entry.fd != listener_ && (entry.revents & (POLLIN | POLLHUP | POLLERR))) readLine(entry.fd, now);
        }
        for (std::size_t i = first_; i < first_ + count_; ++i) {
            const pollfd& entry = entries[i];
            if (entry.fd == listener_ && (entry.revents & POLLIN)) acceptClient(now);
        }
        writeDue(now);
    }

    void writeDue(Micros now) {
        int line = client_ >= 0 ? client_ : master_;
        if (line < 0 || pending_.empty() || now < nextOutputAt_) return;
        // As many bytes as the line speed has had time for since the last write.
        if (nextOutputAt_ < now - 100'000) nextOutputAt_ = now;
        std::size_t due = static_cast<std::size_t>((now - nextOutputAt_) / byteMicros_) + 1;
        due = std::min(due, pending_.size());
        ssize_t written = write(line, pending_.data(), due);
        if (written > 0) {
            pending_.erase(0, static_cast<std::size_t>(written));
            nextOutputAt_ += static_cast<Micros>(written) * byteMicros_;
        }
    }

private:
    void queue(std::string_view bytes) {
        if (!connected_) {
            if (!droppedNoted_) tnc_.transcript().note(tnc_.radioNow(), tnc_.name(), "no program on the line, output dropped");
            droppedNoted_ = true;
            return;
        }
        if (pending_.size() + bytes.size() > kMaxPendingOutputBytes) {
            tnc_.transcript().note(tnc_.radioNow(), tnc_.name(), "program does not read, output dropped");
            return;
        }
        if (pending_.empty()) nextOutputAt_ = std::max(nextOutputAt_, monotonicMicros());
        pending_.append(bytes);
    }

    void acceptClient(Micros now) {
        int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) return;
        if (client_ >= 0) {
            char peek;
            if (recv(client_, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0) readLine(client_, now);   // gone already
        }
        if (client_ >= 0) {
            // One program at a time holds a serial line.
            const char busy[] = "tncsim: this line is in use\r\n";
            (void)!write(client, busy, sizeof busy - 1);
            close(client);
            tnc_.transcript().note(now, tnc_.name(), "a second connection was turned away");
            return;
        }
        client_ = client;
        connected_ = true;
        droppedNoted_ = false;
        pending_.clear();
        std::cerr << "tncsim: " << tnc_.name() << ": a program opened the line" << std::endl;
        tnc_.lineOpened(settings_, now);
    }

    void readLine(int fd, Micros now) {
        char buffer[kReadChunkBytes];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            tnc_.receive(std::string_view(buffer, static_cast<std::size_t>(got)), now);
            return;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (fd == client_) {
            close(client_);
            client_ = -1;
            connected_ = false;
            pending_.clear();
            std::cerr << "tncsim: " << tnc_.name() << ": the program closed the line" << std::endl;
            tnc_.lineClosed(now);
        }
    }

    tncsim::Tnc& tnc_;
    meridian::SerialSettings settings_;
    Micros byteMicros_ = 1000;
    int listener_ = -1, client_ = -1, master_ = -1, slave_ = -1;
    bool connected_ = false;
    bool droppedNoted_ = false;
    std::string linkPath_;
    std::string where_;
    std::string pending_;
    Micros nextOutputAt_ = 0;
    std::size_t first_ = 0, count_ = 0;
};

// `--caller CALL@HOST:PORT`: a program on this machine that connects to HOST:PORT is the
// station CALL calling TNC 1 over the air (a BBS's telnet call-out, say). Its bytes go over
// the link and the link's bytes come back to it unchanged; either side's close ends both.
// One connection at a time.
class CallerBridge : public tncsim::LinkEnd {
public:
    CallerBridge(tncsim::Air& air, std::string call) : air_(air), call_(std::move(call)) {}
    ~CallerBridge() override {
        if (std::shared_ptr<tncsim::Link> link = link_.lock()) link->forget(*this);
        if (client_ >= 0) close(client_);
        if (listener_ >= 0) close(listener_);
    }
    CallerBridge(const CallerBridge&) = delete;
    CallerBridge& operator=(const CallerBridge&) = delete;

    std::string listen(const std::string& hostPort) { return listenLoopback(hostPort, "--caller", listener_, where_); }
    const std::string& where() const { return where_; }

    void linkUp(tncsim::Link& /*link*/, Micros now) override { note(now, "the link is up"); }
    void linkData(tncsim::Link& /*link*/, std::string_view bytes, Micros now) override {
        air_.transcript().add(now, tncsim::TranscriptKind::StationHeard, call_, bytes);
        if (client_ < 0) return;
        if (toClient_.size() + bytes.size() > kMaxPendingOutputBytes) {
            note(now, "the program does not read, bytes dropped");
            return;
        }
        toClient_.append(bytes);
    }
    void linkDown(tncsim::Link& /*link*/, std::string_view reason, Micros now) override {
        note(now, "the link is down (" + std::string(reason) + "), closing the connection");
        link_.reset();
        closeClient();
    }

    void addPollEntries(std::vector<pollfd>& entries) {
        first_ = entries.size();
        if (listener_ >= 0) entries.push_back({listener_, POLLIN, 0});
        if (client_ >= 0) entries.push_back({client_, static_cast<short>(POLLIN | (toClient_.empty() ? 0 : POLLOUT)), 0});
        count_ = entries.size() - first_;
    }

    void service(const std::vector<pollfd>& entries, Micros now) {
        for (std::size_t i = first_; i < first_ + count_; ++i) {
            const pollfd& entry = entries[i];
            if (entry.fd == listener_ && (entry.revents & POLLIN)) accept(now);
            else if (entry.fd == client_ && (entry.revents & (POLLIN | POLLHUP | POLLERR))) readClient(now);
        }
        if (client_ >= 0 && !toClient_.empty()) {
            const ssize_t written = write(client_, toClient_.data(), toClient_.size());
            if (written > 0) toClient_.erase(0, static_cast<std::size_t>(written));
        }
    }

private:
    void note(Micros now, const std::string& text) { air_.transcript().note(now, call_, "bridge: " + text); }

    void accept(Micros now) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) return;
        if (client_ >= 0) {
            close(client);
            note(now, "a second connection was turned away");
            return;
        }
        client_ = client;
        toClient_.clear();
        note(now, "a program connected; calling the station");
        link_ = air_.call(*this, 1, call_, "", "").shared_from_this();
    }

    void readClient(Micros now) {
        char buffer[kReadChunkBytes];
        const ssize_t got = read(client_, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got > 0) {
            const std::string_view bytes(buffer, static_cast<std::size_t>(got));
            air_.transcript().add(now, tncsim::TranscriptKind::StationSent, call_, bytes);
            if (std::shared_ptr<tncsim::Link> link = link_.lock(); link && link->state() == tncsim::Link::State::Up) {
                link->send(*this, bytes);
            } else {
                note(now, "bytes before the link is up, dropped");
            }
            return;
        }
        note(now, "the program closed the connection");
        if (std::shared_ptr<tncsim::Link> link = link_.lock()) link->close(*this);
        link_.reset();
        closeClient();
    }

    void closeClient() {
        if (client_ >= 0) close(client_);
        client_ = -1;
        toClient_.clear();
    }

    tncsim::Air& air_;
    std::string call_;
    int listener_ = -1, client_ = -1;
    std::string where_;
    std::weak_ptr<tncsim::Link> link_;
    std::string toClient_;
    std::size_t first_ = 0, count_ = 0;
};

std::optional<Options> parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                std::cerr << "tncsim: " << argument << " needs a value\n";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        std::optional<std::string> value;
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (argument == "--version") {
            std::cout << "tncsim (MERIDIAN for Linux) " << meridian::programVersion() << "\n";
            std::exit(0);
        } else if (argument == "--tnc2") {
            options.tnc2 = true;
            continue;
        }
        if (argument != "--listen" && argument != "--pty" && argument != "--listen2" && argument != "--pty2" &&
            argument != "--scenario" && argument != "--transcript" && argument != "--baud" && argument != "--caller") {
            std::cerr << "tncsim: unknown option " << argument << "\n" << kUsage;
            return std::nullopt;
        }
        value = next();
        if (!value) return std::nullopt;
        if (argument == "--listen") options.listen = *value;
        if (argument == "--pty") options.pty = *value;
        if (argument == "--listen2") options.listen2 = *value, options.tnc2 = true;
        if (argument == "--pty2") options.pty2 = *value, options.tnc2 = true;
        if (argument == "--scenario") options.scenarioPath = *value;
        if (argument == "--transcript") options.transcriptPath = *value;
        if (argument == "--caller") options.caller = *value;
        if (argument == "--baud") {
            char* end = nullptr;
            options.baud = std::strtol(value->c_str(), &end, 10);
            if (!end || *end != '\0' || options.baud < 50 || options.baud > 921'600) {
                std::cerr << "tncsim: --baud wants a line speed from 50 to 921600\n";
                return std::nullopt;
            }
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parseArguments(argc, argv);
    if (!options) return 2;

    tncsim::Scenario scenario;
    if (!options->scenarioPath.empty()) {
        std::ifstream file(options->scenarioPath, std::ios::binary);
        if (!file) {
            std::cerr << "tncsim: cannot read " << options->scenarioPath << "\n";
            return 2;
        }
        std::stringstream text;
        text << file.rdbuf();
        tncsim::ScenarioParse parsed = tncsim::parseScenario(text.str());
        if (!parsed.ok()) {
            for (const tncsim::ScenarioError& error : parsed.errors)
                std::cerr << options->scenarioPath << ":" << error.line << ": " << error.message << "\n";
            return 2;
        }
        scenario = std::move(parsed.scenario);
    }

    std::ofstream transcript;
    if (!options->transcriptPath.empty()) {
        transcript.open(options->transcriptPath, std::ios::binary | std::ios::trunc);
        if (!transcript) {
            std::cerr << "tncsim: cannot write " << options->transcriptPath << "\n";
            return 2;
        }
    }

    // SIGINT and SIGTERM arrive through a descriptor, so the loop ends cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    int signalDescriptor = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);

    Micros start = monotonicMicros();
    tncsim::Air air(scenario);
    air.setEpoch(start);
    std::vector<std::unique_ptr<tncsim::Tnc>> tncs;
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    tncs.push_back(std::make_unique<tncsim::Tnc>(air, "TNC1"));
    if (options->tnc2) tncs.push_back(std::make_unique<tncsim::Tnc>(air, "TNC2"));
    for (std::size_t i = 0; i < tncs.size(); ++i) {
        endpoints.push_back(std::make_unique<Endpoint>(*tncs[i], options->baud));
        const std::string& pty = i == 0 ? options->pty : options->pty2;
        const std::string& listen = i == 0 ? options->listen : options->listen2;
        std::string error = pty.empty() ? endpoints[i]->listenTcp(listen) : endpoints[i]->openPty(pty, start);
        if (!error.empty()) {
            std::cerr << "tncsim: " << error << "\n";
            return 1;
        }
        std::cout << "tncsim: " << tncs[i]->name() << " listening on " << endpoints[i]->where() << " at "
                  << options->baud << " baud" << std::endl;
    }
    std::unique_ptr<CallerBridge> bridge;
    if (!options->caller.empty()) {
        const std::size_t at = options->caller.find('@');
        const std::string call = at == std::string::npos ? "" : options->caller.substr(0, at);
        if (!tncsim::validCall(call)) {
            std::cerr << "tncsim: --caller wants CALL@HOST:PORT with a callsign\n";
            return 2;
        }
        bridge = std::make_unique<CallerBridge>(air, tncsim::upperCase(call));
        if (std::string error = bridge->listen(options->caller.substr(at + 1)); !error.empty()) {
            std::cerr << "tncsim: " << error << "\n";
            return 1;
        }
        std::cout << "tncsim: a program on " << bridge->where() << " calls in as " << tncsim::upperCase(call) << std::endl;
    }
    std::cout << "tncsim: " << scenario.stations.size() << " station(s) on the air"
              << (options->scenarioPath.empty() ? " (no scenario)" : " from " + options->scenarioPath) << std::endl;

    std::size_t transcriptWritten = 0;
    Micros lastFlush = start;
    auto flushTranscript = [&](bool all) {
        if (!transcript) return;
        const tncsim::Transcript& record = air.transcript();
        std::size_t upTo = record.entries().size();
        if (!all && upTo > 0) --upTo;   // the last entry may still grow
        if (upTo <= transcriptWritten) return;
        transcript << record.render(transcriptWritten, upTo, start);
        transcript.flush();
        transcriptWritten = upTo;
    };

    bool running = true;
    while (running) {
        Micros now = monotonicMicros();
        for (auto& tnc : tncs) tnc->advance(now);
        std::optional<Micros> wake;
        auto consider = [&wake](std::optional<Micros> at) {
            if (at && (!wake || *at < *wake)) wake = at;
        };
        for (auto& tnc : tncs) consider(tnc->nextWake());
        for (auto& endpoint : endpoints) consider(endpoint->outputDue());
        Micros waitMicros = kLongestPollMicros;
        if (wake) waitMicros = std::clamp<Micros>(*wake - now, 0, kLongestPollMicros);

        std::vector<pollfd> entries;
        entries.push_back({signalDescriptor, POLLIN, 0});
        for (auto& endpoint : endpoints) endpoint->addPollEntries(entries, now);
        if (bridge) bridge->addPollEntries(entries);
        timespec timeout{static_cast<time_t>(waitMicros / 1'000'000), static_cast<long>(waitMicros % 1'000'000) * 1000};
        int ready = ppoll(entries.data(), entries.size(), &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            std::cerr << "tncsim: poll: " << std::strerror(errno) << "\n";
            break;
        }
        now = monotonicMicros();
        if (entries[0].revents & POLLIN) {
            signalfd_siginfo info{};
            (void)!read(signalDescriptor, &info, sizeof info);
            running = false;
        }
        for (auto& endpoint : endpoints) endpoint->service(entries, now);
        if (bridge) bridge->service(entries, now);
        if (now - lastFlush >= kTranscriptFlushMicros) {
            flushTranscript(false);
            lastFlush = now;
        }
    }
    flushTranscript(true);
    std::cout << "tncsim: stopped" << std::endl;
    return 0;
}
