// What the real programs cost in each state a station sits in for hours. The built meridian runs
// under a pseudo-terminal against the built tncsim (the programs hand over by exec, so one
// process id follows the station through meridian, pbbs and relay); for each state the CPU
// ticks (utime + stime of /proc/<pid>/stat, in clock ticks) used over the measuring period and
// the resident set (VmRSS of /proc/<pid>/status) at its end are printed:
//   PBBS-ready (before the screen guard comes; reported per 60 s), the PBBS program with a caller
//   who says nothing, the screen guard up, terminal mode, the Message Thief watching a quiet air,
//   RELAY waiting for a neighbour that does not answer its S line, GATHER waiting for a
//   neighbour that took the connect and says nothing.
// Then, with --forward N, the real relay forwards N messages of two lines to tncsim and the CPU
// per message (and the wakeups a message, the times the program went to sleep) is printed.
//
// With --fbb-forward N, a scratch F6FBB (Debian's xfbbd) forwards N bulletins of the same two
// lines to the station, whose PBBS program receives them as a neighbour BBS's: xfbbd's CPU a
// message on this machine, measured the same way, is the figure RELAY's is held against.
//
// With --compare PID, the ticks another process (an idle neighbour BBS on this machine, say)
// used over each same measuring period are printed beside them.
//
//   bench_station_states [seconds] [--forward N] [--fbb-forward N] [--compare PID]   (default 60 s a state; takes minutes)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "../e2e/operator.h"
#include "../e2e/scratch_fbb.h"
#include "../e2e/station_files.h"

namespace {

using namespace meridian;
using namespace meridian::e2e;

const std::string kEsc(1, '\x1b');
constexpr double kGuardComesAfterSeconds = 28;  // the guard follows 30 idle one-second passes

std::filesystem::path sourceDirFrom(const std::filesystem::path& binDir) {
    for (std::filesystem::path dir = binDir; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "examples" / "station")) return dir;
    }
    return binDir;
}

// utime + stime of a process, in clock ticks; -1 when it is gone.
long processTicks(pid_t pid) {
    const std::string stat = readHostFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::atol(field.c_str());
        if (index == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

// The CPU time a process has run, in nanoseconds (the scheduler's own count, finer than the
// clock ticks); -1 when it is gone or the kernel keeps no such count.
long long processRunNanos(pid_t pid) {
    const std::string schedstat = readHostFile("/proc/" + std::to_string(pid) + "/schedstat");
    if (schedstat.empty()) return -1;
    return std::atoll(schedstat.c_str());
}

// A number of /proc/<pid>/status, by the name that begins its line ("VmRSS:"); -1 when it is
// gone or has no such line.
long statusFigure(pid_t pid, const std::string& name) {
    std::istringstream status(readHostFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
    }
    return -1;
}

// How many times the process has gone to sleep of its own accord (a wait, a disk write):
// each is a wakeup, which costs far more than a system call on a virtual machine.
long voluntarySwitches(pid_t pid) {
    return statusFigure(pid, "voluntary_ctxt_switches:");
}

// The same two counts summed over every thread of a process (xfbbd may run more than one).
struct ThreadSums {
    long long runNanos = -1;
    long switches = -1;
};
ThreadSums threadSums(pid_t pid) {
    ThreadSums sums;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const pid_t tid = static_cast<pid_t>(std::atol(task.path().filename().c_str()));
        const long long nanos = processRunNanos(tid);
        const long switches = voluntarySwitches(tid);
        if (nanos < 0 || switches < 0) continue;
        sums.runNanos = std::max(0LL, sums.runNanos) + nanos;
        sums.switches = std::max(0L, sums.switches) + switches;
    }
    return sums;
}

long residentKiB(pid_t pid) {
    return statusFigure(pid, "VmRSS:");
}

struct Row {
    std::string state;
    double seconds = 0;
    long ticks = -1;
    long rssKiB = -1;
    long comparedTicks = -1;
};

std::vector<Row> rows;
pid_t comparedPid = 0;

// Measures the station's process for `seconds`, reading its terminal meanwhile.
void measure(RealStation& station, const std::string& state, double seconds) {
    const pid_t pid = station.meridianPid();
    const long before = processTicks(pid);
    const long comparedBefore = comparedPid > 0 ? processTicks(comparedPid) : -1;
    const std::int64_t startedAt = monotonicMillis();
    station.pumpScreen(static_cast<int>(seconds * 1000));
    Row row;
    row.state = state;
    row.seconds = static_cast<double>(monotonicMillis() - startedAt) / 1000.0;
    const long after = processTicks(pid);
    row.ticks = before >= 0 && after >= 0 ? after - before : -1;
    row.rssKiB = residentKiB(pid);
    const long comparedAfter = comparedPid > 0 ? processTicks(comparedPid) : -1;
    row.comparedTicks = comparedBefore >= 0 && comparedAfter >= 0 ? comparedAfter - comparedBefore : -1;
    rows.push_back(row);
    std::fprintf(stderr, "  measured %s: %ld ticks in %.1f s\n", state.c_str(), row.ticks, row.seconds);
}

bool expect(bool ok, const char* what, RealStation& station) {
    if (!ok) {
        std::fprintf(stderr, "bench_station_states: %s did not happen\n%s\n", what, station.debugText().c_str());
    }
    return ok;
}

std::string scenarioFor(double seconds, int forwardMessages) {
    std::string text = "set linkdelay 0.2\nset radiobaud 9600\n";
    if (forwardMessages > 0) return text + "bbs N0BBS\nend\n";
    // A caller who connects once the ready mode has been measured and then says nothing; it
    // leaves after its own wait runs out.
    text += "station N0CAL\n  callin " + std::to_string(static_cast<int>(kGuardComesAfterSeconds + 25)) + "\n" +
        "  timeout " + std::to_string(static_cast<int>(seconds + 20)) + "\n  wait NOTHING-COMES\n  disconnect\nend\n";
    text += "bbs N0BBS\n  answer any SILENT\nend\n";
    // The neighbour GATHER polls: it takes the connect and never says a word.
    text += "station N0QRT\n  timeout " + std::to_string(static_cast<int>(seconds + 60)) +
        "\n  wait NOTHING-COMES\n  disconnect\nend\n";
    return text;
}

void prepareForward(RealStation& station, int messages) {
    station.writeFile("MERIDIAN/RELAY.BBS", "N0BBS  N0BBS WW USA NA\r\n");
    station.writeFile("MERIDIAN/MESSAGE.HLD", "NOBODY\r\n");
    station.writeFile("BBS/MFR/N0BBS.CON", "C N0BBS\r\n");
    std::string list;
    for (int n = 1; n <= messages; ++n) {
        storeMessage(station, {n, 'B', 80, "ALL", "WW", "N0ANN", "03-13-1993", "Bulletin " + std::to_string(n)},
                     "$" + std::to_string(1000 + n) + "_N0CALL", "Line one of a club bulletin.\r\nLine two.\r\n");
        list += std::to_string(n) + "\r\n";
    }
    station.writeFile("BBS/MFR/N0BBS.MFD", list);
    station.writeFile("BBS/MFR/MAIL", "YES\r\n");
}

int runStates(const std::filesystem::path& binDir, double seconds) {
    RealStation station(binDir, sourceDirFrom(binDir), scenarioFor(seconds, 0));
    prepareForward(station, 1);
    setForwardingMinutes(station, "");
    if (!expect(station.startTncsim(), "tncsim start", station)) return 1;
    if (!expect(station.startMeridian(), "meridian start", station)) return 1;
    if (!expect(station.waitForDebug("console: PBBS-ready mode", 1, 30), "PBBS-ready mode", station)) return 1;
    station.pumpScreen(2000);

    measure(station, "PBBS-ready", std::min(seconds, kGuardComesAfterSeconds - 3));

    auto seen = [&](const char* text) { return countOf(station.debugText(), text); };
    if (!expect(station.waitForDebug("console: hand-over to PBBS", 1, 90), "the caller's hand-over", station)) return 1;
    station.pumpScreen(3000);
    measure(station, "PBBS program, silent caller", seconds);
    if (!expect(station.waitForDebug("console: main loop after a warm start", 1, 120), "the caller's end", station))
        return 1;

    const int guards = seen("console: screen guard");
    if (!expect(station.waitForDebug("console: screen guard", guards + 1, 90), "the screen guard", station)) return 1;
    station.pumpScreen(3000);
    measure(station, "screen guard up", seconds);

    // F3 takes the guard down, F3 again is terminal mode.
    const int terminals = seen("console: terminal mode");
    station.type(kEsc + "3");
    station.pumpScreen(2000);
    station.type(kEsc + "3");
    if (!expect(station.waitForDebug("console: terminal mode", terminals + 1, 20), "terminal mode", station)) return 1;
    station.pumpScreen(3000);
    measure(station, "terminal mode", seconds);

    station.type(kEsc + "b");
    if (!expect(station.waitForDebug("thief: watching in host mode", 1, 30), "the Thief", station)) return 1;
    station.pumpScreen(2000);
    measure(station, "Message Thief watching", seconds);
    station.type(kEsc);
    if (!expect(station.waitForDebug("console: terminal mode", terminals + 2, 60), "terminal mode after the Thief",
                station))
        return 1;
    station.pumpScreen(2000);

    station.forceForward();
    if (!expect(station.waitForDebug("console: hand-over to RELAY", 1, 20), "the hand-over to RELAY", station))
        return 1;
    // The connect, the identification and the S line: then RELAY waits for the answer.
    if (!expect(station.waitUntil([&] { return station.transcript().find("SB ALL @ WW < N0ANN") != std::string::npos; },
                                  60),
                "the S line", station))
        return 1;
    station.pumpScreen(3000);
    measure(station, "RELAY waiting for an answer", seconds);
    station.type("x");
    if (!expect(station.waitForDebug("console: main loop after a warm start", 2, 120), "RELAY's hand-back", station))
        return 1;

    // GATHER, from terminal mode with ALT N, its questions answered as they show.
    const int readyModes = seen("console: PBBS-ready mode");
    if (!expect(station.waitForDebug("console: PBBS-ready mode", readyModes, 30), "PBBS-ready mode", station)) return 1;
    station.pumpScreen(2000);
    station.type(kEsc + "3");
    if (!expect(station.waitForDebug("console: terminal mode", seen("console: terminal mode") + 1, 20),
                "terminal mode before GATHER", station))
        return 1;
    station.pumpScreen(1500);
    Operator op(station);
    op.skipSeen();
    station.type(kEsc + "n");
    if (!expect(station.waitForDebug("console: hand-over to GATHER", 1, 20), "the hand-over to GATHER", station))
        return 1;
    const bool asked = op.answer("Sub port - (Y/N)_", "N", 20) && op.answer("Set RETRY - (1 to 10)_", "5", 10) &&
        op.answer("Are you going to connect to more than 1 bbs in this session? ", "N", 10) &&
        op.answer("If going thru a NODE type connect request now or just Enter key_", "", 10) &&
        op.answer("Enter standard connect request_", "c n0qrt", 10);
    if (!expect(asked, "GATHER's questions", station)) return 1;
    if (!expect(station.waitUntil([&] { return station.transcript().find("C N0QRT") != std::string::npos; }, 30),
                "GATHER's connect", station))
        return 1;
    station.pumpScreen(5000);
    measure(station, "GATHER waiting for an answer", seconds);
    station.stopMeridian();

    std::printf("%-32s %9s %7s %12s %9s%s\n", "state", "seconds", "ticks", "ticks/60 s", "RSS KiB",
                comparedPid > 0 ? "  compared ticks" : "");
    for (const Row& row : rows) {
        std::printf("%-32s %9.1f %7ld %12.1f %9ld", row.state.c_str(), row.seconds, row.ticks,
                    row.seconds > 0 ? static_cast<double>(row.ticks) * 60.0 / row.seconds : 0.0, row.rssKiB);
        if (comparedPid > 0) std::printf("  %14ld", row.comparedTicks);
        std::printf("\n");
    }
    if (comparedPid > 0) std::printf("(compared: process %d over the same periods)\n", static_cast<int>(comparedPid));
    std::printf("(%ld clock ticks a second)\n", ::sysconf(_SC_CLK_TCK));
    return 0;
}

int runForward(const std::filesystem::path& binDir, int messages) {
    RealStation station(binDir, sourceDirFrom(binDir), scenarioFor(0, messages));
    prepareForward(station, messages);
    if (!expect(station.startTncsim(), "tncsim start", station)) return 1;
    if (!expect(station.startMeridian(), "meridian start", station)) return 1;
    if (!expect(station.waitForDebug("console: PBBS-ready mode", 1, 30), "PBBS-ready mode", station)) return 1;
    station.type(kEsc + "3");
    if (!expect(station.waitForDebug("console: terminal mode", 1, 20), "terminal mode", station)) return 1;
    station.pumpScreen(1500);
    station.forceForward();
    if (!expect(station.waitForDebug("console: hand-over to RELAY", 1, 20), "the hand-over to RELAY", station))
        return 1;
    const long before = processTicks(station.meridianPid());
    const long long nanosBefore = processRunNanos(station.meridianPid());
    const std::int64_t startedAt = monotonicMillis();
    const double allowed = 60.0 + 15.0 * messages;
    // The run time at the neighbour's first and last stored message: between them only the
    // forwarding itself, without the programs' start, the connect and the housekeeping.
    int storedSeen = 0;
    long long nanosAtFirstStored = -1;
    long long nanosAtLastStored = -1;
    long switchesAtFirstStored = -1;
    long switchesAtLastStored = -1;
    const bool handedBack = station.waitUntil(
        [&] {
            const int stored = countOf(station.transcript(), "note stored message");
            if (stored != storedSeen) {
                storedSeen = stored;
                const long long now = processRunNanos(station.meridianPid());
                const long switches = voluntarySwitches(station.meridianPid());
                if (nanosAtFirstStored < 0) {
                    nanosAtFirstStored = now;
                    switchesAtFirstStored = switches;
                }
                nanosAtLastStored = now;
                switchesAtLastStored = switches;
            }
            return countOf(station.debugText(), "console: main loop after a warm start") >= 1;
        },
        allowed);
    if (!expect(handedBack, "RELAY's hand-back", station)) return 1;
    const long ticks = processTicks(station.meridianPid()) - before;
    const long long nanos = processRunNanos(station.meridianPid()) - nanosBefore;
    const double seconds = static_cast<double>(monotonicMillis() - startedAt) / 1000.0;
    const int delivered = countOf(station.transcript(), "note stored message");
    const double tickMillis = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::printf("relay forwarding %d messages of 2 lines to tncsim: %d stored by the neighbour in %.1f s, %ld ticks\n",
                messages, delivered, seconds, ticks);
    std::printf(
        "  CPU per forwarded message: %.2f ms by the ticks, %.2f ms by the scheduler's count (the connect,\n"
        "  the reverse turn and the housekeeping included)\n",
        delivered > 0 ? static_cast<double>(ticks) * tickMillis / delivered : 0.0,
        delivered > 0 && nanosBefore >= 0 ? static_cast<double>(nanos) / 1e6 / delivered : 0.0);
    if (storedSeen > 1 && nanosAtFirstStored >= 0)
        std::printf("  CPU per message between the first and the last stored: %.2f ms, %.1f wakeups\n",
                    static_cast<double>(nanosAtLastStored - nanosAtFirstStored) / 1e6 / (storedSeen - 1),
                    static_cast<double>(switchesAtLastStored - switchesAtFirstStored) / (storedSeen - 1));
    return 0;
}

// xfbbd forwarding `messages` two-line bulletins to the station (its PBBS program takes them as a
// neighbour BBS's): its CPU a message between the station's first and last stored bulletin.
int runFbbForward(const std::filesystem::path& binDir, int messages) {
    if (!fbbInstalled()) {
        std::fprintf(stderr, "bench_station_states: F6FBB (the Debian package fbb) is not installed\n");
        return 1;
    }
    RealStation station(binDir, sourceDirFrom(binDir), "set radiobaud 9600\n");
    station.writeFile("MERIDIAN/RELAY.BBS", "Q2XYZ  Q2XYZ WW USA\r\n");
    station.addTncsimArguments({"--caller", "Q2XYZ@127.0.0.1:" + std::to_string(kCallerPort)});
    if (!expect(station.startTncsim(), "tncsim start", station)) return 1;
    if (!expect(station.startMeridian(), "meridian start", station)) return 1;
    if (!expect(station.waitForDebug("console: PBBS-ready mode", 1, 30), "PBBS-ready mode", station)) return 1;
    std::string import;
    for (int n = 1; n <= messages; ++n) {
        import += "SB ALL @ WW < Q2XYZ $" + std::to_string(5000 + n) + "_Q2XYZ\r\nClub bulletin " + std::to_string(n) +
            "\r\nLine one of a club bulletin.\r\nLine two.\r\n/EX\r\n";
    }
    ScratchFbb fbb(station.dir() / "fbb", import);
    if (!expect(fbb.start(), "xfbbd start", station)) return 1;
    // FBB forwards at the start of a minute.
    if (!expect(station.waitForDebug("console: hand-over to PBBS", 1, 150), "FBB's call", station)) return 1;
    const pid_t pid = fbb.fbbPid();
    if (!expect(pid > 0, "xfbbd running", station)) return 1;
    const std::filesystem::path base = station.root() / "MSG" / "MESSAGE.DAT";
    int storedSeen = 0;
    ThreadSums atFirst;
    ThreadSums atLast;
    const std::int64_t startedAt = monotonicMillis();
    const bool done = station.waitUntil(
        [&] {
            const int stored = countOf(readHostFile(base), "0: Club bulletin ");
            if (stored != storedSeen) {
                storedSeen = stored;
                const ThreadSums now = threadSums(pid);
                if (atFirst.runNanos < 0) atFirst = now;
                atLast = now;
            }
            return countOf(station.debugText(), "console: main loop after a warm start") >= 1;
        },
        60.0 + 15.0 * messages);
    if (!expect(done, "the end of FBB's forwarding", station)) return 1;
    const double seconds = static_cast<double>(monotonicMillis() - startedAt) / 1000.0;
    // What xfbbd costs idle, by its own timers, measured after the forwarding.
    constexpr int kIdleMillis = 20'000;
    const ThreadSums idleStart = threadSums(pid);
    const std::int64_t idleFrom = monotonicMillis();
    station.pumpScreen(kIdleMillis);
    const ThreadSums idleEnd = threadSums(pid);
    const double idleSeconds = static_cast<double>(monotonicMillis() - idleFrom) / 1000.0;
    const double idleMillisPerSecond =
        static_cast<double>(idleEnd.runNanos - idleStart.runNanos) / 1e6 / std::max(idleSeconds, 1.0);
    std::printf("xfbbd forwarding %d messages of 2 lines to the station: %d stored in %.1f s\n", messages, storedSeen,
                seconds);
    if (storedSeen > 1 && atFirst.runNanos >= 0 && storedSeen == messages) {
        const double perMessage = static_cast<double>(atLast.runNanos - atFirst.runNanos) / 1e6 / (storedSeen - 1);
        std::printf("  CPU per message between the first and the last stored: %.2f ms, %.1f wakeups\n", perMessage,
                    static_cast<double>(atLast.switches - atFirst.switches) / (storedSeen - 1));
        std::printf("  xfbbd idle afterwards: %.3f ms a second, %.1f wakeups a second\n", idleMillisPerSecond,
                    static_cast<double>(idleEnd.switches - idleStart.switches) / std::max(idleSeconds, 1.0));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int forward = 0;
    int fbbForward = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--forward") == 0 && i + 1 < argc) {
            forward = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--fbb-forward") == 0 && i + 1 < argc) {
            fbbForward = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc) {
            comparedPid = static_cast<pid_t>(std::atoi(argv[++i]));
        } else {
            seconds = std::atof(argv[i]);
        }
    }
    if (seconds <= 0) seconds = 60;
    std::error_code error;
    const std::filesystem::path binDir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (forward > 0) return runForward(binDir, forward);
    if (fbbForward > 0) return runFbbForward(binDir, fbbForward);
    return runStates(binDir, seconds);
}
