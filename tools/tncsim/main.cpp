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

#include "programs/linux_program.h"
#include "tncsim/air.h"
#include "tncsim/callsign.h"
#include "tncsim/scenario.h"
#include "tncsim/serial_line.h"
#include "tncsim/tnc.h"

namespace {

using tncsim::Endpoint;
using tncsim::kMaxPendingOutputBytes;
using tncsim::kReadChunkBytes;
using tncsim::listenLoopback;
using tncsim::Micros;
using tncsim::monotonicMicros;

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

struct Options {
    std::string listen = "127.0.0.1:7301";
    std::string pty;
    bool tnc2 = false;
    std::string listen2 = "127.0.0.1:7302";
    std::string pty2;
    std::string scenarioPath;
    std::string transcriptPath;
    long baud = 9600;
    std::string caller;  // CALL@HOST:PORT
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
        if (client_ >= 0)
            entries.push_back({client_, static_cast<short>(POLLIN | (toClient_.empty() ? 0 : POLLOUT)), 0});
        count_ = entries.size() - first_;
    }

    void service(const std::vector<pollfd>& entries, Micros now) {
        for (std::size_t i = first_; i < first_ + count_; ++i) {
            const pollfd& entry = entries[i];
            if (entry.fd == listener_ && (entry.revents & POLLIN))
                accept(now);
            else if (entry.fd == client_ && (entry.revents & (POLLIN | POLLHUP | POLLERR)))
                readClient(now);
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

    const int signalDescriptor = tncsim::stopSignalDescriptor();

    Micros start = monotonicMicros();
    tncsim::Air air(scenario);
    air.setEpoch(start);
    std::vector<std::unique_ptr<tncsim::Tnc>> tncs;
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    tncs.push_back(std::make_unique<tncsim::Tnc>(air, "TNC1"));
    if (options->tnc2) tncs.push_back(std::make_unique<tncsim::Tnc>(air, "TNC2"));
    for (std::size_t i = 0; i < tncs.size(); ++i) {
        endpoints.push_back(std::make_unique<Endpoint>(*tncs[i], options->baud, "tncsim"));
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
        std::cout << "tncsim: a program on " << bridge->where() << " calls in as " << tncsim::upperCase(call)
                  << std::endl;
    }
    std::cout << "tncsim: " << scenario.stations.size() << " station(s) on the air"
              << (options->scenarioPath.empty() ? " (no scenario)" : " from " + options->scenarioPath) << std::endl;

    std::size_t transcriptWritten = 0;
    Micros lastFlush = start;
    auto flushTranscript = [&](bool all) {
        if (!transcript) return;
        const tncsim::Transcript& record = air.transcript();
        std::size_t upTo = record.entries().size();
        if (!all && upTo > 0) --upTo;  // the last entry may still grow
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
