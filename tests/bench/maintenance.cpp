// What the daily maintenance costs on a large base: a 10,000-message directory trimmed to a
// limit of 500, then the repair of an ADDRS.BBS of 5,000 lines and an ADDRESS.BBS of 20,000.
// Runs the real maintenance code on the simulated machine over a real directory under the
// system's temporary directory, so the disk work is real and the run's fixed pauses (its waits
// of seconds and its ticks) cost no wall time; the simulated clock shows what the run would
// have waited beyond those pauses (an empty key poll in a loop over records would show up
// there: 10 ms a record). The base is synced to the disk before the run, as a station's base
// is: deleting files that never reached the disk costs next to nothing and flatters the figure.
// What it leaves out, and says so: the base was just written, so its pages are still in the
// page cache (a base that is cold on the disk reads slower), and the run's pauses.
//
//   bench_maintenance [messages] [addrsLines] [addressLines]   (defaults 10000 5000 20000)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../host_files.h"
#include "common/handover.h"
#include "maintenance/daily_run.h"
#include "maintenance/maintenance_run.h"
#include "maintenance/table_repair.h"
#include "platform/sim/sim_machine.h"
#include "store/store.h"

namespace {

using namespace meridian;

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string pad(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

void writeBase(const std::filesystem::path& root, long messages) {
    std::string directory;
    directory.reserve(static_cast<std::size_t>(messages) * 80);
    for (long n = 1; n <= messages; ++n) {
        const char* to = n % 97 == 0 ? "SYSOP" : (n % 13 == 0 ? "Q1OLD" : "ALL");
        directory += formatDirectoryLine(DirectoryEntry{n, n % 11 == 0 ? 'P' : 'B', 1000, to, "USA", "Q5LMN",
                                                        "01-02-1993", "Bulletin number " + std::to_string(n)}) +
            "\r\n";
        writeHostFile(root / "MSG" / (std::to_string(n) + ".MSG"),
                      "### message " + std::to_string(n) + "\r\n" + std::string(600, 'x') + "\r\n");
    }
    writeHostFile(root / "MSG" / "MESSAGE.DAT", directory);
    writeHostFile(root / "MERIDIAN" / "LIMIT.MSG", "SYSOP\r\nNONE\r\nNONE\r\nNO KILL\r\n500\r\n");
    writeHostFile(root / "BBS" / "RELAY" / "CHANGE.TO", "Q1OLD  Q1NEW\r\n");
    writeHostFile(root / "BBS" / "RELAY" / "CHANGE.AT", "Q6OLD  Q6NEW\r\n");
}

void writeTables(const std::filesystem::path& root, long bbsLines, long homeLines) {
    std::string bbs;
    for (long i = 0; i < bbsLines; ++i) bbs += "Q" + pad(std::to_string(i % 4000), 5) + ".CA.USA.NA\r\n";
    std::string home;
    for (long i = 0; i < homeLines; ++i)
        home += pad("Q" + std::to_string(i % 15000), 6) + " @ Q" + std::to_string(i % 400) + ".CA.USA.NA\r\n";
    writeHostFile(root / "BBS" / "RELAY" / "ADDRS.BBS", bbs);
    writeHostFile(root / "BBS" / "RELAY" / "ADDRESS.BBS", home);
}

}  // namespace

int main(int argc, char** argv) {
    const long messages = argc > 1 ? std::atol(argv[1]) : 10'000;
    const long bbsLines = argc > 2 ? std::atol(argv[2]) : 5'000;
    const long homeLines = argc > 3 ? std::atol(argv[3]) : 20'000;

    const std::filesystem::path root = std::filesystem::temp_directory_path() / "meridian-bench-maintenance";
    std::filesystem::remove_all(root);
    for (const char* dir : {"MERIDIAN", "MSG", "BBS", "BBS/RELAY", "BBS/MFR", "BBS/DATABASE", "BBS/STATS"})
        std::filesystem::create_directories(root / dir);
    writeBase(root, messages);
    writeTables(root, bbsLines, homeLines);
    // Everything written so far on the disk before the clock starts.
    const double syncStart = wallSeconds();
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = rootFd >= 0 && ::syncfs(rootFd) == 0;
    if (rootFd >= 0) ::close(rootFd);
    const double syncWall = wallSeconds() - syncStart;

    // The 12th: the base alone (no table repair on that day).
    sim::SimMachine machine(root, LocalTime{1993, 3, 12, 0, 45, 0, 0});
    machine.answerOperatorLines([](std::string_view) { return 0; });
    machine.drive().changeDirectory("\\MERIDIAN");
    HandoverBlock block;
    block.ownCall = "Q9XYZ";
    block.textColour = 11;

    Micros simStart = machine.nowMicros();
    std::size_t tonesBefore = machine.tones().size();
    double start = wallSeconds();
    runMaintenance(machine, block);
    const double baseWall = wallSeconds() - start;
    const double baseSim = static_cast<double>(machine.nowMicros() - simStart) / 1e6;
    const std::size_t baseTicks = machine.tones().size() - tonesBefore;
    const std::size_t kept = splitLines(readHostFile(root / "MSG" / "MESSAGE.DAT")).size();
    std::size_t filesLeft = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "MSG"))
        filesLeft += entry.path().extension() == ".MSG";

    // The table repair alone.
    DriveStoreFiles files(machine.drive());
    MaintenanceRun run{machine, block, files};
    simStart = machine.nowMicros();
    tonesBefore = machine.tones().size();
    start = wallSeconds();
    maintainAddressTables(run);
    const double tablesWall = wallSeconds() - start;
    const double tablesSim = static_cast<double>(machine.nowMicros() - simStart) / 1e6;
    const std::size_t tableTicks = machine.tones().size() - tonesBefore;
    const std::size_t bbsLeft = splitLines(readHostFile(root / "BBS" / "RELAY" / "ADDRS.BBS")).size();
    const std::size_t homeLeft = splitLines(readHostFile(root / "BBS" / "RELAY" / "ADDRESS.BBS")).size();

    std::printf("drive: %s, the base %s to the disk first (%.2f s); its pages stay in the page cache\n", root.c_str(),
                synced ? "synced" : "NOT synced (syncfs failed)", syncWall);
    std::printf("base: %ld messages, limit 500: %zu kept, %zu message files left, %.3f s of work (wall clock)\n",
                messages, kept, filesLeft, baseWall);
    std::printf("      simulated time %.2f s, of which fixed pauses: the run's waits and %zu ticks of 1/18.2 s\n",
                baseSim, baseTicks);
    std::printf("tables: ADDRS.BBS %ld lines -> %zu, ADDRESS.BBS %ld lines -> %zu: %.3f s of work (wall clock)\n",
                bbsLines, bbsLeft, homeLines, homeLeft, tablesWall);
    std::printf("      simulated time %.2f s, of which fixed pauses: the 2 s wait and %zu ticks\n", tablesSim,
                tableTicks);
    std::filesystem::remove_all(root);
    return baseWall < 2.0 && tablesWall < 2.0 ? 0 : 1;
}
