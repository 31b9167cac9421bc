// How much CPU the Linux machine costs while a station waits, how soon it sees a byte, and
// what a key check costs a loop that is busy with the disk and the screen.
// A polling loop in the console's manner (inkey, then bytes waiting on channel 1) runs on a
// headless LinuxMachine whose channel 1 is a pseudo-terminal. First a loop reads a record from
// a file and prints it before each key check, as maintenance and search do: 10,000 times with
// the check that does not wait (keyCheckNoWait), a few hundred times with inkey to compare. Then nothing arrives for
// the idle period (default 20 s) and the CPU used is measured; then a second thread writes
// single bytes into the line at random moments and the delay until the loop sees each is
// measured.
//
//   bench_platform_idle [idleSeconds] [latencySeconds]
#include <pty.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux_machine.h"

namespace {

std::int64_t nowMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
}

std::int64_t cpuMicros() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto micros = [](const timeval& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const double latencySeconds = argc > 2 ? std::atof(argv[2]) : 10.0;

    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    if (::openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    char pattern[] = "/tmp/meridian-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = pattern;

    int status = 0;
    {
        meridian::linuxhost::LinuxMachine machine(root, meridian::linuxhost::TerminalUse::Headless);
        machine.openChannel(1, std::string(slaveName) + ":9600,N,8,1,CS0,DS0,CD0");

        // --- busy: a key check per record read and printed ------------------------------------
        {
            std::string records;
            for (int i = 0; i < 100; ++i) records += "record " + std::to_string(i) + "\r\n";
            machine.drive().replaceFile("\\RECORDS.DAT", records);
            auto busyLoop = [&](const std::function<std::string()>& check, int passes) {
                meridian::DosFile file = machine.drive().open("\\RECORDS.DAT", meridian::FileMode::Input);
                const std::int64_t start = nowMicros();
                for (int i = 0; i < passes; ++i) {
                    if (file.eof()) file.seek(0);
                    machine.screen().printLine(file.readLine());
                    if (!check().empty()) status = 1;  // no key is ever typed here
                }
                return static_cast<double>(nowMicros() - start) / 1000.0;
            };
            constexpr int kNoWaitPasses = 10'000;
            constexpr int kInkeyPasses = 200;
            const double workMs = busyLoop([] { return std::string(); }, kNoWaitPasses);
            const double noWaitMs = busyLoop([&] { return machine.keyCheckNoWait(); }, kNoWaitPasses);
            const double inkeyMs = busyLoop([&] { return machine.inkey(); }, kInkeyPasses);
            std::printf(
                "busy:    %d passes of a record read from a file and printed: %.1f ms without a key check, %.1f ms with"
                " keyCheckNoWait (goal < 50 ms), so the checks cost %.1f ms; with inkey %.0f ms for %d"
                " passes (%.1f s for %d)\n",
                kNoWaitPasses, workMs, noWaitMs, noWaitMs - workMs, inkeyMs, kInkeyPasses,
                inkeyMs / kInkeyPasses * kNoWaitPasses / 1000.0, kNoWaitPasses);
            if (noWaitMs >= 50.0) status = 1;
        }

        // --- idle: nothing arrives -------------------------------------------------------------
        long passes = 0;
        const std::int64_t idleStart = nowMicros();
        const std::int64_t cpuStart = cpuMicros();
        const auto idleEnd = idleStart + static_cast<std::int64_t>(idleSeconds * 1e6);
        while (nowMicros() < idleEnd) {
            machine.inkey();
            if (machine.bytesWaiting(1) > 0) machine.readAll(1);
            ++passes;
        }
        const double idleWall = static_cast<double>(nowMicros() - idleStart) / 1e6;
        const double idleCpu = static_cast<double>(cpuMicros() - cpuStart) / 1e6;
        std::printf("idle:    %.1f s of waiting, %ld loop passes, CPU %.3f s = %.2f %% of one core (goal < 1 %%)\n",
                    idleWall, passes, idleCpu, 100.0 * idleCpu / idleWall);

        // --- latency: single bytes at random moments ---------------------------------------------
        std::mutex lock;
        std::vector<std::int64_t> writtenAt;
        std::atomic<bool> writing{true};
        std::thread writer([&] {
            std::mt19937 random(12345);
            std::uniform_int_distribution<int> gapMs(30, 400);
            const std::int64_t end = nowMicros() + static_cast<std::int64_t>(latencySeconds * 1e6);
            while (nowMicros() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
                {
                    std::lock_guard<std::mutex> guard(lock);
                    writtenAt.push_back(nowMicros());
                }
                const char byte = 'x';
                if (::write(master, &byte, 1) != 1) break;
            }
            writing = false;
        });
        std::vector<std::int64_t> delays;
        std::size_t seen = 0;
        const std::int64_t cpuLatencyStart = cpuMicros();
        const std::int64_t latencyStart = nowMicros();
        auto unseen = [&] {
            std::lock_guard<std::mutex> guard(lock);
            return seen < writtenAt.size();
        };
        while (writing || unseen()) {
            machine.inkey();
            if (machine.bytesWaiting(1) == 0) continue;
            const std::int64_t at = nowMicros();
            const std::size_t arrived = machine.readAll(1).size();
            std::lock_guard<std::mutex> guard(lock);
            for (std::size_t i = 0; i < arrived && seen < writtenAt.size(); ++i)
                delays.push_back(at - writtenAt[seen++]);
        }
        writer.join();
        const double latencyWall = static_cast<double>(nowMicros() - latencyStart) / 1e6;
        const double latencyCpu = static_cast<double>(cpuMicros() - cpuLatencyStart) / 1e6;
        std::sort(delays.begin(), delays.end());
        if (delays.empty()) {
            std::printf("latency: no bytes seen\n");
            status = 1;
        } else {
            double sum = 0;
            for (std::int64_t d : delays) sum += static_cast<double>(d);
            auto ms = [](std::int64_t micros) { return static_cast<double>(micros) / 1000.0; };
            std::printf(
                "latency: %zu bytes, delay until seen: median %.2f ms, mean %.2f ms, p95 %.2f ms, max %.2f ms"
                " (goal < 20 ms)\n",
                delays.size(), ms(delays[delays.size() / 2]), sum / static_cast<double>(delays.size()) / 1000.0,
                ms(delays[std::min(delays.size() - 1, delays.size() * 95 / 100)]), ms(delays.back()));
            std::printf("         CPU while bytes arrive: %.2f %% of one core (both threads)\n",
                        100.0 * latencyCpu / latencyWall);
        }
    }
    ::close(master);
    ::close(slave);
    std::filesystem::remove_all(root);
    return status;
}
