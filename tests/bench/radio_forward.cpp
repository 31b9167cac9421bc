// Throughput over the real 1200-baud radio: Dire Wolf modems joined by radioair (tests/radio).
// Measured: the seconds a 20 KB text takes from the sender's hand-over to its last byte at the
// far end, against the channel's line time (tests/radio/line_time.h), with the goal of at most
// twice the line time. And the idle CPU of meridian-tnc (goal: under 0.1% of a core) with a
// station's line connected and its modem up, from the scheduler's count in /proc/PID/schedstat,
// beside the harness's own (the modem and the channel), which a real radio does not have.
//
//   bench_radio_forward link [bytes]         two AGW callers, the modems alone (default 20480)
//   bench_radio_forward tnc-idle [seconds]   meridian-tnc waiting (default 60)
//   bench_radio_forward relay [bytes]        one bulletin by RELAY from station A to station B,
//                                            each meridian + meridian-tnc + modem (default 20480):
//                                            the body's time, from B's "Ok - send it." to B's
//                                            prompt after it, as A's TNC saw them
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "agwcall/agw_client.h"
#include "radio/line_time.h"
#include "radio/radio_channel.h"
#include "radio/radio_station.h"
#include "radio/software_tnc.h"

namespace {

using namespace meridian;
using meridian::e2e::monotonicMillis;

constexpr int kStationPaclen = 128;  // the PACLEN the sample station's TNC sets

std::string textOf(std::size_t bytes) {
    std::string text;
    for (int line = 1; text.size() < bytes; ++line) {
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "%05d The quick brown fox jumps over the lazy dog, 0123456789.\r", line);
        text += buffer;
    }
    text.resize(bytes - 1);
    return text + "\r";
}

radio::LineTime stationLineTime(std::size_t bytes) {
    return radio::lineTimeOf(bytes, kStationPaclen, radio::kMaxFrame, 1200, radio::kTxDelayTens / 100.0,
                             radio::kTxTailTens / 100.0, radio::kSlotTimeTens / 100.0, radio::kPersist);
}

void report(const char* what, std::size_t bytes, double seconds) {
    const radio::LineTime line = stationLineTime(bytes);
    std::printf("%s: %zu bytes in %.1f s (%.0f bit/s of text)\n", what, bytes, seconds, 8.0 * bytes / seconds);
    std::printf("line time: %.1f s = %.1f s of %zu I frames of %d bytes + %.1f s turnaround for %zu bursts of %d\n",
                line.totalSeconds(), line.frameSeconds, line.frames, kStationPaclen, line.turnaroundSeconds,
                line.bursts, radio::kMaxFrame);
    std::printf("ratio: %.2f of the line time (goal: at most 2.00) -> %s\n", seconds / line.totalSeconds(),
                seconds <= 2 * line.totalSeconds() ? "met" : "NOT met");
}

int linkOnly(const std::filesystem::path& binDir, std::size_t bytes) {
    radio::RadioChannel channel(binDir, {"N0BBS", "N0CAL"}, 15);
    if (!channel.start()) {
        std::fprintf(stderr, "the modems did not start:\n%s\n", channel.modemLog(0).c_str());
        return 1;
    }
    agw::Client station, caller;
    if (!station.open("127.0.0.1", channel.agwPort(0), 10) || !caller.open("127.0.0.1", channel.agwPort(1), 10) ||
        !station.registerCall("N0BBS", 10) || !caller.registerCall("N0CAL", 10) ||
        !caller.connectTo("N0CAL", "N0BBS", {}, 60)) {
        std::fprintf(stderr, "no link between the modems\n");
        return 1;
    }
    const std::string text = textOf(bytes);
    const std::int64_t start = monotonicMillis();
    caller.send("N0CAL", "N0BBS", text, kStationPaclen);
    const double allowed = 4 * stationLineTime(bytes).totalSeconds() + 60;
    while (station.received().size() < text.size() && monotonicMillis() - start < allowed * 1000) station.pump(0.2);
    const double seconds = (monotonicMillis() - start) / 1000.0;
    if (station.received() != text) {
        std::fprintf(stderr, "the far end has %zu of %zu bytes%s\n", station.received().size(), text.size(),
                     station.received().size() == text.size() ? ", not the same" : "");
        return 1;
    }
    report("modem to modem", bytes, seconds);
    caller.disconnect("N0CAL", "N0BBS", 30);
    return 0;
}

// The CPU time a process has run, all its threads, in nanoseconds (the scheduler's count in
// /proc/PID/task/TID/schedstat; a process's own schedstat counts its first thread only); -1
// when it is gone.
long long runNanos(pid_t pid) {
    std::error_code error;
    long long total = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string schedstat = readHostFile(task.path() / "schedstat");
        if (schedstat.empty()) continue;
        total += std::atoll(schedstat.c_str());
        any = true;
    }
    return any ? total : -1;
}

int tncIdle(const std::filesystem::path& binDir, int seconds) {
    radio::SoftwareTnc tnc(binDir);
    if (!tnc.built()) {
        std::fprintf(stderr, "meridian-tnc is not built in %s\n", binDir.c_str());
        return 2;
    }
    radio::RadioChannel channel(binDir, {"N0CALL", "N0BBS"}, 15);
    if (!channel.start()) {
        std::fprintf(stderr, "the modems did not start:\n%s\n", channel.modemLog(0).c_str());
        return 1;
    }
    if (!tnc.start(channel.agwPort(0), radio::stationPortOf(15, 0), channel.dir() / "tnc.log")) {
        std::fprintf(stderr, "meridian-tnc did not serve its line:\n%s\n", tnc.log().c_str());
        return 1;
    }
    // The station's line, connected and quiet, as while the console waits in PBBS-ready mode.
    const int line = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(tnc.linePort()));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (line < 0 || ::connect(line, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        std::fprintf(stderr, "no connection to meridian-tnc's line\n");
        return 1;
    }
    ::poll(nullptr, 0, 3000);  // let start-up work settle before counting
    const pid_t pids[] = {tnc.pid(), channel.modemPid(0)};
    long long before[2], after[2];
    for (int i = 0; i < 2; ++i) before[i] = runNanos(pids[i]);
    const std::int64_t start = monotonicMillis();
    ::poll(nullptr, 0, seconds * 1000);
    const double wall = (monotonicMillis() - start) / 1000.0;
    for (int i = 0; i < 2; ++i) after[i] = runNanos(pids[i]);
    ::close(line);
    if (before[0] < 0 || after[0] < 0) {
        std::fprintf(stderr, "meridian-tnc ended while idle:\n%s\n", tnc.log().c_str());
        return 1;
    }
    const double tncPercent = 100.0 * (after[0] - before[0]) / 1e9 / wall;
    std::printf("meridian-tnc idle: %.4f%% of a core over %.0f s (goal: under 0.1%%) -> %s\n", tncPercent, wall,
                tncPercent < 0.1 ? "met" : "NOT met");
    std::printf("its modem (Dire Wolf demodulating the harness's silence): %.2f%% of a core\n",
                100.0 * (after[1] - before[1]) / 1e9 / wall);
    return 0;
}

// The seconds into a meridian-tnc transcript of the first entry at or after `from` whose line
// holds `text`, and where that line ends; -1 when there is none.
std::pair<double, std::size_t> entryWith(const std::string& transcript, const std::string& text, std::size_t from) {
    const std::size_t at = transcript.find(text, from);
    if (at == std::string::npos) return {-1, std::string::npos};
    const std::size_t begin = transcript.rfind('\n', at);
    const std::size_t line = begin == std::string::npos ? 0 : begin + 1;
    const int hours = std::atoi(transcript.c_str() + line);
    const int minutes = std::atoi(transcript.c_str() + line + 3);
    const double seconds = std::atof(transcript.c_str() + line + 6);
    const std::size_t end = transcript.find('\n', at);
    return {hours * 3600.0 + minutes * 60.0 + seconds, end == std::string::npos ? transcript.size() : end};
}

int relayForward(std::size_t bytes) {
    radio::RadioChannel channel(MERIDIAN_BIN_DIR, {"N0ACE", "N0BBS"}, 14);
    if (!channel.start()) {
        std::fprintf(stderr, "the modems did not start:\n%s\n", channel.modemLog(0).c_str());
        return 1;
    }
    // The text as the air carries it (lines ending in CR), stored with CR LF.
    const std::string air = textOf(bytes);
    std::string body;
    for (char c : air) body += c == '\r' ? std::string("\r\n") : std::string(1, c);
    const std::size_t lines = static_cast<std::size_t>(std::count(air.begin(), air.end(), '\r'));

    radio::RadioStation a("N0ACE");
    e2e::storeMessage(a.station,
                      {1, 'B', static_cast<long>(body.size()), "ALL", "WW", "N0ANN", "03-13-1993", "Twenty kilobytes"},
                      "$1001_N0ACE", body);
    a.station.writeFile("MERIDIAN/COUNT.MSG", " 1\r\n");
    a.station.writeFile("MERIDIAN/RELAY.BBS", "N0BBS  N0BBS WW USA NA\r\n");
    a.station.writeFile("MERIDIAN/MESSAGE.HLD", "NOBODY\r\n");
    a.station.writeFile("MERIDIAN/FWD.TIM", "*\r\n");
    a.station.writeFile("BBS/MFR/N0BBS.CON", "C N0BBS-1\r\n");
    a.station.writeFile("BBS/MFR/N0BBS.MFD", "1\r\n");
    a.station.writeFile("BBS/MFR/MAIL", "YES\r\n");
    radio::RadioStation b("N0BBS");
    b.station.writeFile("MERIDIAN/RELAY.BBS", "N0ACE  N0ACE\r\n");
    b.station.writeFile("MERIDIAN/MAIL.HLD", "Y\r\n");
    if (!b.start(channel, 1, 14) || !a.start(channel, 0, 14)) {
        std::fprintf(stderr, "a station did not start:\n%s\n%s\n", a.story().c_str(), b.story().c_str());
        return 1;
    }
    const std::string esc(1, '\x1b');
    a.station.type(esc + "3");
    a.station.waitForDebug("console: terminal mode", 1, 20);
    a.station.pumpScreen(1500);
    a.station.forceForward();
    const double allowed = 6 * stationLineTime(bytes).totalSeconds() + 300;
    const bool ended = a.station.waitUntil(
        [&] {
            b.station.pumpScreen(10);
            return e2e::countOf(a.station.debugText(), "forward session with N0BBS ended") >= 1;
        },
        allowed);
    if (!ended) {
        std::fprintf(stderr, "the forward did not end in %.0f s:\n%s\n", allowed, a.story().c_str());
        return 1;
    }
    b.station.waitForDebug("console: main loop after a warm start", 1, 90);

    const std::string file = readHostFile(b.station.root() / "MSG/1.MSG");
    const std::string end = "\r\n" + body + " \r\n";
    if (file.size() < end.size() || file.compare(file.size() - end.size(), end.size(), end) != 0) {
        std::fprintf(stderr, "B has not the whole message (%zu bytes in its file)\n", file.size());
        return 1;
    }
    const std::string transcript = readHostFile(a.tncTranscript());
    const auto accepted = entryWith(transcript, "to-program Ok - send it.", 0);
    const auto ctrlZ = entryWith(transcript, "\\x1A", accepted.second);
    const auto prompt = entryWith(transcript, "to-program N0BBS>", ctrlZ.second);
    if (accepted.first < 0 || ctrlZ.first < 0 || prompt.first < 0) {
        std::fprintf(stderr, "the exchange is not in A's TNC transcript\n");
        return 1;
    }
    report("RELAY A to B, the body", bytes, prompt.first - accepted.first);
    // The forwarder's own pace: a 10-tick tone after every line, 3 s after every 8th.
    const double pacing = static_cast<double>(lines) * 10 / 18.2 + static_cast<double>(lines / 8) * 3;
    std::printf("RELAY's body pacing alone: %zu lines, %.1f s\n", lines, pacing);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (!radio::direwolfPresent()) {
        std::fprintf(stderr, "no Dire Wolf at %s\n", radio::kDirewolf);
        return 2;
    }
    std::error_code error;
    const std::filesystem::path binDir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const std::string mode = argc > 1 ? argv[1] : "link";
    const std::size_t bytes = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 20480;
    if (mode == "link") return bytes < 2 ? 2 : linkOnly(binDir, bytes);
    if (mode == "relay") return bytes < 2 ? 2 : relayForward(bytes);
    if (mode == "tnc-idle") return tncIdle(binDir, argc > 2 ? std::max(1, std::atoi(argv[2])) : 60);
    std::fprintf(stderr, "usage: bench_radio_forward link [bytes] | tnc-idle [seconds] | relay [bytes]\n");
    return 2;
}
