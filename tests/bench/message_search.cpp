// Benchmark (run by hand): the ALT R search over 10,000 messages of 2 KB each in \MSG, for a
// text that none of them holds, so every file is read. Prints the wall-clock and CPU time of the
// whole search (the DIR listing, the scan with its key check on every line) and whether it
// stays under 2 seconds. The drive is a temporary directory on this machine's disk; the
// simulated clock only stands in for the operator's keys and the tones.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/handover.h"
#include "console/console.h"
#include "platform/sim/sim_machine.h"
#include "store/store.h"
#include "utilities/message_search.h"

namespace {

constexpr int kMessages = 10'000;
constexpr std::size_t kMessageBytes = 2048;
constexpr double kLimitSeconds = 2.0;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string messageOf(int number) {
    meridian::MessageHeader header;
    header.identifier = std::to_string(number) + "_Q6UVW";
    header.to = "ALL";
    header.atBbs = "USA";
    header.date = "01-23-1992";
    header.time = "10:00:00";
    header.from = "Q5LMN";
    header.subject = "Bulletin " + std::to_string(number);
    std::string text = meridian::formatMessageHeader(header) + "R:920123/1000Z @:Q6UVW.CA.USA.NA Town\r\n";
    for (int line = 0; text.size() < kMessageBytes - 3; ++line) {
        text += "Line " + std::to_string(line) + " of bulletin " + std::to_string(number) +
            ": the quick brown fox jumps over the lazy dog.\r\n";
    }
    text.resize(kMessageBytes - 3);
    return text + " \r\n";
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "meridian-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path root = pattern;
    for (const char* dir : {"MERIDIAN", "MSG", "BBS"}) std::filesystem::create_directories(root / dir);
    for (int number = 1; number <= kMessages; ++number) {
        std::ofstream(root / "MSG" / (std::to_string(number) + ".MSG"), std::ios::binary) << messageOf(number);
    }

    meridian::HandoverBlock block;
    block.textColour = 11;
    meridian::sim::SimMachine machine(root, meridian::LocalTime{1992, 1, 23, 10, 30, 0});
    machine.answerProgram("DS", [](const std::vector<std::string>&) { return 0; });
    machine.drive().changeDirectory("\\MERIDIAN");
    meridian::Console console(machine, block);
    machine.typeKeys("NOWHERE\r");                     // the search text, typed at the menu
    machine.pressKeyWhenShown("No more found!", "Q");  // then leave
    machine.pressKeyWhenShown("No more found!", "\r");

    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    meridian::searchMessages(console);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = cpuSeconds() - cpuBefore;

    const bool searchedAll = machine.screen().shows("No more found!") || !std::filesystem::exists(root / "MSG" / "DIR");
    std::printf("search over %d messages of %zu bytes: %.3f s wall, %.3f s CPU (limit %.1f s) %s%s\n", kMessages,
                kMessageBytes, wall, cpu, kLimitSeconds, wall < kLimitSeconds ? "OK" : "TOO SLOW",
                searchedAll ? "" : " (the search did not end as expected)");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return wall < kLimitSeconds && searchedAll ? 0 : 1;
}
