// Benchmark (run by hand): RELAY's routines forward 200 bulletins to a simulated neighbour on
// the simulated machine, then wait on a neighbour that never answers its S line until the
// six-minute silence limit ends the exchange. Prints the CPU time per forwarded message, and
// the CPU time per second of waiting, and says what the figures leave out: the simulated
// machine draws no terminal and makes no system call to wait (its files do go to a directory
// on the machine's drive). The real relay's figures are bench_station_states --forward N and
// its "RELAY waiting for an answer" state.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../host_files.h"
#include "../station_block.h"
#include "common/handover.h"
#include "platform/control.h"
#include "platform/sim/sim_machine.h"
#include "relay/relay.h"
#include "store/store.h"
#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace {

using namespace meridian;

constexpr int kMessages = 200;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string config() {
    std::string text;
    for (int i = 0; i < 21; ++i) text += (i == 2 || i == 3 ? "Q9XYZ" : "x") + std::string("\r\n");
    text += "*** EOF ***\r\n";
    const char* second[30] = {"",
                              "",
                              "100",
                              "Springfield",
                              "12345",
                              "",
                              "",
                              "",
                              "",
                              "",
                              "0",
                              "",
                              "",
                              "",
                              "5",
                              "Y",
                              "NO - HAVE IT",
                              "NO - REJECTED",
                              "",
                              "",
                              "#SPR.CA.USA.NA",
                              "",
                              "",
                              "*** RETRY COUNT EXCEEDED",
                              "*** BUSY",
                              "*** DISCONNECTED",
                              "*** CONNECTED to",
                              "CONNECTED to",
                              "Connected to",
                              "Y"};
    for (const char* line : second) text += std::string(line) + "\r\n";
    return text;
}

struct Result {
    double cpu = 0;
    double simulatedSeconds = 0;
    std::string heard;
};

Result runOnce(const std::string& scenarioText, int messages) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("meridian_bench_relay_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    Result result;
    {
        tncsim::ScenarioParse parsed = tncsim::parseScenario("set echo off\nset radiobaud 9600\n" + scenarioText);
        tncsim::Air air(parsed.scenario);
        tncsim::Tnc tnc(air, "TNC1");
        sim::SimMachine machine(root, LocalTime{1993, 3, 14, 8, 0, 0, 0});
        for (const char* dir : {"\\MERIDIAN", "\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR", "\\BBS\\STATS"}) {
            machine.drive().makeDirectory(dir);
        }
        writeHostFile(machine.drive().resolve("\\MERIDIAN\\PBBS.CNF"), config());
        writeHostFile(machine.drive().resolve("\\MERIDIAN\\MESSAGE.HLD"), "NOBODY\r\n");
        writeHostFile(machine.drive().resolve("\\BBS\\MFR\\Q6UVW.CON"), "C Q6UVW\r\n");
        DriveStoreFiles files(machine.drive());
        std::string list;
        for (int n = 1; n <= messages; ++n) {
            const DirectoryEntry entry{n,    'B',     900,          "ALL",
                                       "WW", "Q5LMN", "03-13-1993", "Bulletin " + std::to_string(n)};
            appendDirectoryLine(files, storepath::kDirectory, entry);
            appendDirectoryLine(files, storepath::kForward, entry);
            std::string body =
                formatMessageHeader({"", "ALL", "WW", "03-13-1993", "10:00:00", "Q5LMN", "", entry.subject});
            for (int line = 0; line < 12; ++line)
                body += "Line " + std::to_string(line) + " of a bulletin of the club.\r\n";
            writeHostFile(machine.drive().resolve(storepath::messageFile(n)), body);
            appendLines(files, storepath::kBidList, std::to_string(n) + "$" + std::to_string(n) + "_Q9XYZ\r\n");
            list += std::to_string(n) + "\r\n";
        }
        writeHostFile(machine.drive().resolve("\\BBS\\MFR\\Q6UVW.MFD"), list);
        machine.attach("COM1", tnc);
        machine.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
        machine.writeLine(1, "AUTOLF OFF");
        HandoverBlock block;
        fillStationBlock(block);
        const Micros simulatedStart = machine.nowMicros();
        const double cpuStart = cpuSeconds();
        try {
            runRelay(machine, block);
        } catch (const HandOver&) {}
        result.cpu = cpuSeconds() - cpuStart;
        result.simulatedSeconds = static_cast<double>(machine.nowMicros() - simulatedStart) / 1e6;
        result.heard = air.transcript().heardBy("Q6UVW");
    }
    std::filesystem::remove_all(root);
    return result;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace

int main() {
    const Result forward = runOnce("bbs Q6UVW\nend\n", kMessages);
    const std::size_t delivered = countOf(forward.heard, "\x1A\r");
    std::printf("RELAY forwarding %d bulletins of 12 lines: %zu delivered, %.1f s simulated, %.3f s CPU\n", kMessages,
                delivered, forward.simulatedSeconds, forward.cpu);
    std::printf("  CPU per message: %.2f ms\n", delivered ? forward.cpu * 1000 / static_cast<double>(delivered) : 0.0);

    const Result silent = runOnce("bbs Q6UVW\n  answer any SILENT\nend\n", 1);
    std::printf("RELAY waiting on a silent neighbour: %.1f s simulated, %.3f s CPU\n", silent.simulatedSeconds,
                silent.cpu);
    std::printf("  CPU while waiting: %.3f%% of one core\n", silent.cpu * 100 / silent.simulatedSeconds);
    std::printf(
        "Left out of these figures: the terminal (no screen is drawn), the waits in the kernel (time is\n"
        "simulated: a wait costs no system call), the programs' start and hand-over. The real relay on\n"
        "this machine: bench_station_states --forward N (CPU a message) and bench_station_states (waiting).\n");
    return 0;
}
