// Benchmark (run by hand): the file transfer with the real executables, meridian under a
// pseudo-terminal against tncsim. A 10 KB text upload at 1200 baud on the radio side: the time
// from its first byte leaving the console to its last byte heard by the peer, against the
// radio's own time for those bytes, and whether the peer heard every byte. A 100 KB binary
// download at 9600 baud: the CPU the console used for it and whether the file is byte-exact.
//
//   bench_file_transfer
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "../e2e/transfer_session.h"

namespace {

using namespace meridian::e2e;

double processCpuSeconds(pid_t pid) {
    const std::string stat = meridian::readHostFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 0; index < 13 && fields >> field; ++index) {
        if (index == 11 || index == 12) ticks += std::atof(field.c_str());
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::filesystem::path sourceDirFrom(const std::filesystem::path& binDir) {
    for (std::filesystem::path dir = binDir; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "examples" / "station")) return dir;
    }
    return binDir;
}

// The transcript's escaped form of bytes (as tncsim writes them).
std::string visible(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\\')
            shown += "\\\\";
        else if (c < 32 || c >= 127) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            shown += code;
        } else
            shown += static_cast<char>(c);
    }
    return shown;
}

double stampSeconds(const std::string& line) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4) return -1;
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

int textUpload(const std::filesystem::path& binDir) {
    RealStation station(binDir, sourceDirFrom(binDir),
                        "set linkdelay 0.2\nset radiobaud 1200\nstation N0RCV\n  timeout 30m\nend\n");
    std::string text;
    for (int i = 0; text.size() < 10240; ++i)
        text += "Line " + std::to_string(i) + " of a long bulletin text, with words.\r\n";
    text.resize(10240);
    station.writeFile("MERIDIAN/LONG.TXT", text);
    if (!startInTerminalMode(station) || !connectTo(station, "N0RCV")) {
        std::fprintf(stderr, "no connected terminal mode\n%s", station.debugText().c_str());
        return 1;
    }
    startUpload(station, "LONG.TXT");
    if (!station.waitForDebug("transfer: text upload of", 1, 300)) {
        std::fprintf(stderr, "the upload did not end\n");
        return 1;
    }
    // The TNC still holds what it took before its last XOFF: wait until the peer heard it all.
    const std::string expected = visible(text + "\x1A\r");
    auto heardSoFar = [&] {
        std::istringstream entries(station.transcript());
        std::string entry, heard;
        while (std::getline(entries, entry)) {
            if (const std::size_t at = entry.find("N0RCV heard "); at != std::string::npos)
                heard += entry.substr(at + 12);
        }
        return heard;
    };
    // (tncsim may hold its last entry back until the next one or its end: it is stopped then.)
    station.waitUntil([&] { return heardSoFar().size() >= expected.size(); }, 40);
    station.stopTncsim();
    std::istringstream lines(station.transcript());
    std::string line, heard;
    double firstSent = -1, lastHeard = -1;
    int xoffs = 0, dropped = 0;
    bool connected = false;
    while (std::getline(lines, line)) {
        if (line.find("*** CONNECTED to N0RCV") != std::string::npos) connected = true;
        if (connected && firstSent < 0 && line.find(" from-program ") != std::string::npos)
            firstSent = stampSeconds(line);
        const std::string heardMark = "N0RCV heard ";
        if (const std::size_t at = line.find(heardMark); at != std::string::npos) {
            heard += line.substr(at + heardMark.size());
            lastHeard = stampSeconds(line);
        }
        if (line.find("to-program \\x13") != std::string::npos) ++xoffs;
        if (line.find("dropped") != std::string::npos) ++dropped;
    }
    const double radioSeconds = static_cast<double>(text.size() + 2) * 10 / 1200;
    const double took = lastHeard - firstSent;
    std::printf(
        "text upload of %zu bytes at 1200 baud: %.1f s from the first byte sent to the last heard, "
        "radio time %.1f s: %+.1f %% (goal within 10 %%)\n",
        text.size(), took, radioSeconds, 100.0 * (took - radioSeconds) / radioSeconds);
    std::printf("  heard by the peer: %s; XOFF from the TNC %d times; %d drop notes in the transcript\n",
                heard == expected ? "every byte, then the Ctrl-Z line" : "NOT what was sent", xoffs, dropped);
    if (heard != expected) {
        std::size_t same = 0;
        while (same < heard.size() && same < expected.size() && heard[same] == expected[same]) ++same;
        std::printf("  heard %zu characters, sent %zu; they part at %zu: \"%s\" / \"%s\"\n", heard.size(),
                    expected.size(), same, heard.substr(same, 40).c_str(), expected.substr(same, 40).c_str());
    }
    return heard == expected && dropped == 0 ? 0 : 1;
}

int binaryDownload(const std::filesystem::path& binDir) {
    constexpr std::size_t kSize = 102'400;
    RealStation station(binDir, sourceDirFrom(binDir),
                        "set linkdelay 0.2\nset radiobaud 9600\nstation N0BIG\n  timeout 30m\n  wait SEND\n  pause 8\n"
                        "  sendbinary " +
                            std::to_string(kSize) + "\n  wait ABORTED\nend\n");
    if (!startInTerminalMode(station)) {
        std::fprintf(stderr, "no terminal mode\n%s", station.debugText().c_str());
        return 1;
    }
    setTransferName(station, "\\MERIDIAN\\BIG.ZIP");
    if (!connectTo(station, "N0BIG")) {
        std::fprintf(stderr, "no connect\n");
        return 1;
    }
    station.type("SEND\r");
    station.pumpScreen(500);
    const pid_t pid = station.meridianPid();
    const double cpuStart = processCpuSeconds(pid);
    const std::int64_t wallStart = monotonicMillis();
    station.type(kPgDn);
    const bool ended = station.waitForDebug("transfer: download ended", 1, 400);
    const double wall = static_cast<double>(monotonicMillis() - wallStart) / 1000.0;
    const double cpu = processCpuSeconds(pid) - cpuStart;
    const std::string file = meridian::readHostFile(station.root() / "MERIDIAN" / "BIG.ZIP");
    const bool exact = file == peerPattern(kSize);
    std::printf("binary download of %zu bytes at 9600 baud: %s in %.1f s; console CPU %.2f s = %.1f %% of one core\n",
                kSize, ended ? "ended" : "DID NOT END", wall, cpu, 100.0 * cpu / wall);
    std::printf("  file: %zu bytes, %s\n", file.size(), exact ? "byte-exact" : "NOT what the peer sent");
    return ended && exact ? 0 : 1;
}

}  // namespace

int main() {
    std::error_code error;
    const std::filesystem::path binDir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const int upload = textUpload(binDir);
    std::fflush(stdout);
    const int download = std::getenv("BENCH_UPLOAD_ONLY") ? 0 : binaryDownload(binDir);
    return upload != 0 ? upload : download;
}
