// Benchmark (run by hand): CPU per received message against the number of message files in
// \MSG. A drive on the host's disk gets a \MSG with N stored messages (1,000, 10,000, 50,000),
// then 200 more are received through the real reception and store path, the way RELAY's
// reverse turn takes them, over a simulated link of 1,000,000 bytes per second. Looking up the
// next free message file must not cost more in a full \MSG than in a small one.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/handover.h"
#include "platform/sim/sim_machine.h"
#include "reception/receive_message.h"
#include "store/store.h"

namespace {

using meridian::sim::Micros;

constexpr int kReceived = 200;

std::string offerLines(int index, std::string& sLine) {
    sLine = "SB ALL @ USA < Q5LMN $S" + std::to_string(index) + "_Q6UVW";
    std::string text = "Bulletin number " + std::to_string(index) + "\r";
    text += "R:930314/0800Z @:Q6UVW.CA.USA.NA Town\r";
    for (int line = 0; line < 12; ++line) {
        text += "Line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.\r";
    }
    return text + "/EX\r";
}

// The neighbour BBS in its turn: an S line for every prompt, the message for every "Ok".
class Neighbour : public meridian::sim::Device {
public:
    void receive(std::string_view bytes, Micros now) override {
        for (char c : bytes) {
            if (c != '\r') {
                line_ += c;
                continue;
            }
            if (line_ == ">") {
                ++offered_;
                pending_ = offerLines(offered_, sLine_);
                due_.emplace_back(now + 20'000, sLine_ + "\r");
            } else if (line_ == "Ok - send it.") {
                due_.emplace_back(now + 20'000, pending_);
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

private:
    int offered_ = 0;
    std::string line_;
    std::string sLine_;
    std::string pending_;
    std::deque<std::pair<Micros, std::string>> due_;
};

class FastMachine : public meridian::sim::SimMachine {
public:
    explicit FastMachine(std::filesystem::path root)
        : SimMachine(std::move(root), meridian::LocalTime{1993, 3, 14, 8, 0, 0, 0}) {}

protected:
    std::unique_ptr<meridian::SerialPort> openPort(const meridian::SerialSettings& settings) override {
        meridian::SerialSettings fast = settings;
        fast.baud = 10'000'000;  // 1,000,000 bytes per second
        return SimMachine::openPort(fast);
    }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void run(int storedFiles, const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    const fs::path root = base / ("meridian_bench_reception_scale_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    int received = 0;
    double cpu = 0;
    {
        FastMachine machine(root);
        for (const char* dir : {"\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR", "\\MERIDIAN"}) {
            machine.drive().makeDirectory(dir);
        }
        machine.drive().changeDirectory("\\MERIDIAN");
        const fs::path msg = machine.drive().resolve("\\MSG");
        for (int n = 1; n <= storedFiles; ++n) {
            std::ofstream(msg / (std::to_string(n) + ".MSG"), std::ios::binary) << "stored message\r\n";
        }
        std::ofstream(msg / "MESSAGE.CNT", std::ios::binary) << storedFiles << "\r\n";
        std::ofstream(machine.drive().resolve("\\MERIDIAN\\RELAY.BBS"), std::ios::binary)
            << "Q6UVW .CA .USA .NA\r\nQ7ABC .NY\r\nQ8DEF .WW\r\n";
        std::ofstream(machine.drive().resolve("\\MERIDIAN\\MESSAGE.HLD"), std::ios::binary) << "NOBODY\r\n";
        Neighbour neighbour;
        machine.attach("COM1", neighbour);
        machine.openChannel(1, "COM1:9600,N,8,1");

        meridian::HandoverBlock block;
        block.ownCall = "Q9XYZ";
        block.partnerCall = "Q6UVW";
        block.forwardMode = 1;
        block.disconnectText = "*** DISCONNECTED";
        block.dupBidAnswer = "NO";
        block.textColour = 11;

        const double start = cpuSeconds();
        for (int i = 0; i < kReceived; ++i) {
            machine.writeLine(1, ">");
            block.commandLine = machine.readLine(1);
            meridian::receiveMessage(machine, block);
            block.commandLine.clear();
            if (block.abortFlag != 0) break;
        }
        cpu = cpuSeconds() - start;
        for (int i = 1; i <= kReceived; ++i) {
            if (fs::exists(machine.drive().resolve(meridian::storepath::messageFile(storedFiles + i)))) ++received;
        }
        machine.closeAllChannels();
    }
    fs::remove_all(root);
    std::printf("%6d files in \\MSG: %3d/%d received, CPU %.3f ms per message\n", storedFiles, received, kReceived,
                1000.0 * cpu / kReceived);
}

}  // namespace

// Usage: bench_reception_scale [directory for the temporary drive, default the system's temp directory]
int main(int argc, char** argv) {
    const std::filesystem::path base =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    std::printf("drive below %s\n", base.c_str());
    for (int files : {1'000, 10'000, 50'000}) run(files, base);
    return 0;
}
