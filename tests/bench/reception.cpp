// Benchmark (run by hand): 500 messages received back to back over the simulated link, the
// way RELAY's reverse turn takes them, at 9600 baud and at 1,000,000 bytes per second. Prints
// the CPU time per message against the time the message takes on the line, and the bytes lost
// (every stored body is compared with what the neighbour sent).
#include <sys/resource.h>

#include <unistd.h>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/handover.h"
#include "platform/sim/sim_machine.h"
#include "reception/receive_message.h"
#include "store/store.h"

namespace {

using meridian::sim::Micros;

constexpr int kMessages = 500;

struct Offer {
    std::string sLine;
    std::string afterOk;  // subject, body, end
    std::string stored;   // the body as the message file must hold it
};

Offer makeOffer(int index) {
    Offer offer;
    const bool personal = index % 5 == 0;
    offer.sLine = personal ? "SP Q3RST @ Q7ABC.NY.USA.NA < Q5LMN $P" + std::to_string(index) + "_Q6UVW"
                           : "SB ALL @ USA < Q5LMN $B" + std::to_string(index) + "_Q6UVW";
    offer.afterOk = "Bulletin number " + std::to_string(index) + "\r";
    std::string body = "R:930314/0800Z @:Q6UVW.CA.USA.NA Town\r";
    const int lines = 10 + index % 30;
    for (int line = 0; line < lines; ++line) {
        body += "Line " + std::to_string(line) + " of message " + std::to_string(index) +
            ": the quick brown fox jumps over the lazy dog.\r";
    }
    offer.afterOk += body + "/EX\r";
    for (std::size_t start = 0; start < body.size();) {
        std::size_t end = body.find('\r', start);
        offer.stored += body.substr(start, end - start) + "\r\n";
        start = end + 1;
    }
    offer.stored += " \r\n";
    return offer;
}

// The neighbour BBS in its turn: an S line for every prompt, the message for every "Ok".
class Neighbour : public meridian::sim::Device {
public:
    explicit Neighbour(const std::vector<Offer>& offers) : offers_(offers) {}
    void receive(std::string_view bytes, Micros now) override {
        for (char c : bytes) {
            if (c != '\r') {
                line_ += c;
                continue;
            }
            if (line_ == ">" && next_ < offers_.size()) {
                queue(now, offers_[next_].sLine + "\r");
            } else if (line_ == "Ok - send it." && next_ < offers_.size()) {
                queue(now, offers_[next_].afterOk);
                bytesSent += offers_[next_].afterOk.size() + offers_[next_].sLine.size() + 1;
                ++next_;
            }
            line_.clear();
        }
    }
    void advance(Micros now) override {
        while (!due_.empty() && due_.front().first <= now) {
            std::string bytes = std::move(due_.front().second);
            due_.pop_front();
            send(bytes);
        }
    }
    std::optional<Micros> nextWake() const override {
        if (due_.empty()) return std::nullopt;
        return due_.front().first;
    }
    std::size_t bytesSent = 0;

private:
    void queue(Micros now, std::string bytes) { due_.emplace_back(now + 20'000, std::move(bytes)); }
    const std::vector<Offer>& offers_;
    std::size_t next_ = 0;
    std::string line_;
    std::deque<std::pair<Micros, std::string>> due_;
};

// The simulated machine with a line faster than any COM port speed: the open text names a
// speed, and this machine puts `bytesPerSecond` on the line instead.
class BenchMachine : public meridian::sim::SimMachine {
public:
    BenchMachine(std::filesystem::path root, long bytesPerSecond)
        : SimMachine(std::move(root), meridian::LocalTime{1993, 3, 14, 8, 0, 0, 0}), bytesPerSecond_(bytesPerSecond) {}

protected:
    std::unique_ptr<meridian::SerialPort> openPort(const meridian::SerialSettings& settings) override {
        meridian::SerialSettings fast = settings;
        if (bytesPerSecond_ > 0) fast.baud = bytesPerSecond_ * 10;  // 10 bits a byte
        return SimMachine::openPort(fast);
    }

private:
    long bytesPerSecond_;
};

// Process CPU time in seconds: user and system (the kernel's share is mostly the flushes that
// make every replaced file and every message file reach the disk before it is renamed).
struct CpuTime {
    double user = 0;
    double system = 0;
};

CpuTime cpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuTime{static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6,
                   static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6};
}

std::string readHost(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void run(const char* label, long bytesPerSecond, const std::vector<Offer>& offers, const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    const fs::path root = base / ("meridian_bench_reception_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    Neighbour neighbour(offers);
    long stored = 0;
    std::size_t lostBytes = 0;
    CpuTime cpu;
    Micros simulated = 0;
    std::size_t bytes = 0;
    {
        BenchMachine machine(root, bytesPerSecond);
        for (const char* dir : {"\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR", "\\MERIDIAN"}) {
            machine.drive().makeDirectory(dir);
        }
        machine.drive().changeDirectory("\\MERIDIAN");
        std::ofstream(machine.drive().resolve("\\MERIDIAN\\RELAY.BBS"), std::ios::binary)
            << "Q6UVW .CA .USA .NA\r\nQ7ABC .NY\r\nQ8DEF .WW\r\n";
        std::ofstream(machine.drive().resolve("\\MERIDIAN\\MESSAGE.HLD"), std::ios::binary) << "NOBODY\r\n";
        machine.attach("COM1", neighbour);
        machine.openChannel(1, "COM1:9600,N,8,1");

        meridian::HandoverBlock block;
        block.ownCall = "Q9XYZ";
        block.partnerCall = "Q6UVW";
        block.forwardMode = 1;
        block.disconnectText = "*** DISCONNECTED";
        block.dupBidAnswer = "NO";
        block.textColour = 11;

        const Micros startSimulated = machine.nowMicros();
        const CpuTime startCpu = cpuTime();
        for (int i = 0; i < kMessages; ++i) {
            machine.writeLine(1, ">");
            block.commandLine = machine.readLine(1);
            meridian::receiveMessage(machine, block);
            block.commandLine.clear();
            if (block.abortFlag != 0) {
                std::printf("%s: message %d ended with abortFlag %g\n", label, i + 1, block.abortFlag);
                break;
            }
        }
        const CpuTime endCpu = cpuTime();
        cpu = CpuTime{endCpu.user - startCpu.user, endCpu.system - startCpu.system};
        simulated = machine.nowMicros() - startSimulated;
        bytes = neighbour.bytesSent;

        for (int i = 0; i < kMessages; ++i) {
            const std::string text = readHost(machine.drive().resolve(meridian::storepath::messageFile(i + 1)));
            const std::size_t bodyStart = text.find("      \r\n");
            if (bodyStart == std::string::npos) {
                lostBytes += offers[static_cast<std::size_t>(i)].stored.size();
                continue;
            }
            const std::string body = text.substr(bodyStart + 8);
            if (body == offers[static_cast<std::size_t>(i)].stored) {
                ++stored;
            } else {
                const std::size_t want = offers[static_cast<std::size_t>(i)].stored.size();
                lostBytes += want > body.size() ? want - body.size() : 1;
            }
        }
        machine.closeAllChannels();
    }
    fs::remove_all(root);

    const double linePerMessageMs =
        1000.0 * static_cast<double>(bytes) / kMessages / static_cast<double>(bytesPerSecond);
    const double cpuPerMessageMs = 1000.0 * (cpu.user + cpu.system) / kMessages;
    std::printf("%-22s %3ld/%d stored intact, %zu bytes on the link, bytes lost %zu\n", label, stored, kMessages, bytes,
                lostBytes);
    std::printf(
        "%-22s CPU %.3f ms per message (user %.3f, system %.3f); the line needs %.3f ms per message "
        "(%.1fx headroom); simulated run %.1f s\n",
        "", cpuPerMessageMs, 1000.0 * cpu.user / kMessages, 1000.0 * cpu.system / kMessages, linePerMessageMs,
        linePerMessageMs / cpuPerMessageMs, static_cast<double>(simulated) / 1e6);
}

}  // namespace

// Usage: bench_reception [directory for the temporary drive, default the system's temp directory]
int main(int argc, char** argv) {
    const std::filesystem::path base =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    std::printf("drive below %s\n", base.c_str());
    std::vector<Offer> offers;
    for (int i = 1; i <= kMessages; ++i) offers.push_back(makeOffer(i));
    run("9600 baud (960 B/s)", 960, offers, base);
    run("1,000,000 bytes/s", 1'000'000, offers, base);
    return 0;
}
