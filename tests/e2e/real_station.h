// A real station for the end-to-end test and the console benchmark: the built tncsim on a free
// loopback port, a copy of the sample station pointed at it, and the built meridian running
// under a pseudo-terminal (forkpty). Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../host_files.h"

namespace meridian::e2e {

inline std::int64_t monotonicMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class RealStation {
public:
    // `binDir` holds meridian, relay, gather, pbbs and tncsim; `sourceDir` the sample station.
    RealStation(std::filesystem::path binDir, std::filesystem::path sourceDir, const std::string& scenario)
        : bin_(std::move(binDir)) {
        char pattern[] = "/tmp/meridian-e2e-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        root_ = dir_ / "drive";
        std::filesystem::create_directories(root_);
        std::filesystem::copy(sourceDir / "examples" / "station", root_, std::filesystem::copy_options::recursive);
        for (const char* sub : {"MSG", "BBS", "BBS/RELAY", "BBS/MFR", "BBS/LOG", "BBS/NAME", "BBS/HOME", "BBS/STATS",
                                "BBS/DATABASE", "BBS/XXX"}) {
            std::filesystem::create_directories(root_ / sub);
        }
        std::ofstream(dir_ / "scenario.scn") << scenario;
        programDir_ = bin_;
        emptyMessageBase();
    }

    // The sample station ships a message waiting for its neighbour, for the demo; the tests
    // start from an empty base and store what they need.
    void emptyMessageBase() {
        for (const auto& entry : std::filesystem::directory_iterator(root_ / "MSG")) {
            std::filesystem::remove(entry.path());
        }
        std::filesystem::remove(root_ / "BBS/MFR/N0BBS.MFD");
        std::filesystem::remove(root_ / "BBS/MFR/MAIL");
        writeFile("MSG/MESSAGE.DAT", "");
        writeFile("MERIDIAN/COUNT.MSG", " 0\r\n");
    }

    ~RealStation() {
        stopMeridian();
        stopTncsim();
        std::error_code ignored;
        if (std::getenv("MERIDIAN_E2E_KEEP") == nullptr) std::filesystem::remove_all(dir_, ignored);
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path debugFile() const { return dir_ / "debug.txt"; }
    std::filesystem::path transcriptFile() const { return dir_ / "transcript.txt"; }
    void setProgramDir(std::filesystem::path dir) { programDir_ = std::move(dir); }
    // More options for tncsim (`--caller CALL@HOST:PORT`), given before it starts.
    void addTncsimArguments(const std::vector<std::string>& arguments) {
        tncsimArguments_.insert(tncsimArguments_.end(), arguments.begin(), arguments.end());
    }
    const std::filesystem::path& dir() const { return dir_; }
    void writeFile(const std::string& relative, const std::string& bytes) {
        std::ofstream(root_ / relative, std::ios::binary) << bytes;
    }

    // Starts tncsim on a free port and points COMPORT.SET at it; with a port, starts it again on
    // that port and leaves COMPORT.SET alone. False when it did not come up.
    bool startTncsim(int onPort = 0) {
        int out[2];
        if (::pipe(out) != 0) return false;
        tncsim_ = ::fork();
        if (tncsim_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string program = (bin_ / "tncsim").string();
            const std::string scenario = (dir_ / "scenario.scn").string();
            const std::string transcript = transcriptFile().string();
            const std::string listen = "127.0.0.1:" + std::to_string(onPort);
            std::vector<std::string> arguments = {program,  "--listen",     listen,    "--scenario",
                                                  scenario, "--transcript", transcript};
            arguments.insert(arguments.end(), tncsimArguments_.begin(), tncsimArguments_.end());
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string said;
        const std::int64_t deadline = monotonicMillis() + 10'000;
        int port = 0;
        while (port == 0 && monotonicMillis() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buffer[512];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0) break;
            said.append(buffer, static_cast<std::size_t>(got));
            const std::size_t at = said.find("listening on 127.0.0.1:");
            if (at != std::string::npos) port = std::atoi(said.c_str() + at + 23);
        }
        ::close(out[0]);
        if (port == 0) return false;
        tncsimPort_ = port;
        if (onPort == 0) pointComportAt("tcp:127.0.0.1:" + std::to_string(port) + ":");
        return true;
    }

    // Points COMPORT.SET's first TNC at another TNC than tncsim (a TNC served on a TCP port,
    // such as meridian-tnc's --listen): `line` is its device line, "tcp:HOST:PORT:".
    void pointComportAt(const std::string& line) {
        writeFile("MERIDIAN/COMPORT.SET", line + "\r\nCOM2:\r\n1\r\n2\r\n");
    }

    // Starts meridian (from the program directory) under a pseudo-terminal of 80 x 25.
    bool startMeridian() {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        meridian_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (meridian_ < 0) return false;
        if (meridian_ == 0) {
            ::setenv("MERIDIAN_ROOT", root_.c_str(), 1);
            ::setenv("MERIDIAN_PROGRAM_DIR", programDir_.c_str(), 1);
            ::setenv("MERIDIAN_DEBUG", debugFile().c_str(), 1);
            ::setenv("TERM", "xterm", 1);
            ::unsetenv("MERIDIAN_HANDOVER_FD");
            ::chdir(root_.c_str());
            const std::string program = (programDir_ / "meridian").string();
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    pid_t meridianPid() const { return meridian_; }
    // True while the meridian process (or a program it handed over to by exec) still runs.
    bool meridianRunning() const { return meridian_ > 0 && ::waitpid(meridian_, nullptr, WNOHANG) == 0; }
    int tncsimPort() const { return tncsimPort_; }

    // Reads what the terminal shows (to keep the pty from filling) for up to `millis`.
    void pumpScreen(int millis) {
        const std::int64_t deadline = monotonicMillis() + millis;
        do {
            pollfd p{master_, POLLIN, 0};
            const int left = static_cast<int>(std::max<std::int64_t>(0, deadline - monotonicMillis()));
            if (::poll(&p, 1, std::min(left, 50)) > 0) {
                char buffer[4096];
                const ssize_t got = ::read(master_, buffer, sizeof buffer);
                if (got > 0) screenBytes_.append(buffer, static_cast<std::size_t>(got));
                if (screenBytes_.size() > 4'000'000) screenBytes_.erase(0, 2'000'000);
            }
        } while (monotonicMillis() < deadline);
    }

    // Waits until the condition holds, reading the terminal meanwhile; false after `seconds`.
    bool waitUntil(const std::function<bool()>& condition, double seconds) {
        const std::int64_t deadline = monotonicMillis() + static_cast<std::int64_t>(seconds * 1000);
        while (monotonicMillis() < deadline) {
            if (condition()) return true;
            pumpScreen(50);
        }
        return condition();
    }

    // Waits for the console's debug record to hold `text` at least `count` times.
    bool waitForDebug(const std::string& text, int count, double seconds) {
        return waitUntil([&] { return countOf(readHostFile(debugFile()), text) >= count; }, seconds);
    }

    void type(const std::string& keys) {
        std::size_t done = 0;
        while (done < keys.size()) {
            const ssize_t put = ::write(master_, keys.data() + done, keys.size() - done);
            if (put > 0)
                done += static_cast<std::size_t>(put);
            else
                pumpScreen(10);
        }
    }

    // ALT M in terminal mode: release the hold ("N"), then force a mail forward ("Y").
    void forceForward() {
        type(std::string(1, '\x1b') + "m");
        pumpScreen(1500);
        type("N\r");
        pumpScreen(1500);
        type("Y\r");
    }

    std::string debugText() const { return readHostFile(debugFile()); }
    std::string transcript() const { return readHostFile(transcriptFile()); }
    // Everything the program wrote to a TNC ("TNC1"), in the transcript's readable form, as one
    // text: the simulator splits it into entries as the bytes happened to arrive.
    std::string sentTo(const std::string& tnc = "TNC1") const {
        const std::string transcript = this->transcript();
        const std::string marker = " " + tnc + " from-program ";
        std::string sent;
        std::size_t start = 0;
        while (start < transcript.size()) {
            std::size_t end = transcript.find('\n', start);
            if (end == std::string::npos) end = transcript.size();
            const std::size_t at = transcript.find(marker, start);
            if (at != std::string::npos && at < end)
                sent += transcript.substr(at + marker.size(), end - at - marker.size());
            start = end + 1;
        }
        return sent;
    }
    const std::string& screenBytes() const { return screenBytes_; }
    int masterFd() const { return master_; }

    // Sends the meridian process a signal and waits up to `seconds` for it to end: its wait
    // status, or -1 when it still runs. The pseudo-terminal is closed once it has ended, so
    // that startMeridian() can start it again.
    int signalMeridianAndWait(int signalNumber, double seconds) {
        if (meridian_ <= 0) return -1;
        ::kill(meridian_, signalNumber);
        int status = 0;
        const bool ended = waitUntil([&] { return ::waitpid(meridian_, &status, WNOHANG) == meridian_; }, seconds);
        if (!ended) return -1;
        meridian_ = -1;
        ::close(master_);
        master_ = -1;
        return status;
    }

    void stopMeridian() {
        if (meridian_ > 0) {
            ::kill(meridian_, SIGTERM);
            for (int i = 0; i < 50 && ::waitpid(meridian_, nullptr, WNOHANG) == 0; ++i) pumpScreen(20);
            ::kill(meridian_, SIGKILL);
            ::waitpid(meridian_, nullptr, 0);
            meridian_ = -1;
        }
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
    void stopTncsim() {
        if (tncsim_ > 0) {
            ::kill(tncsim_, SIGTERM);
            for (int i = 0; i < 100 && ::waitpid(tncsim_, nullptr, WNOHANG) == 0; ++i) pumpScreen(10);
            ::kill(tncsim_, SIGKILL);
            ::waitpid(tncsim_, nullptr, 0);
            tncsim_ = -1;
        }
    }

private:
    std::filesystem::path bin_;
    std::filesystem::path dir_;
    std::filesystem::path root_;
    std::filesystem::path programDir_;
    std::vector<std::string> tncsimArguments_;
    pid_t tncsim_ = -1;
    pid_t meridian_ = -1;
    int master_ = -1;
    int tncsimPort_ = 0;
    std::string screenBytes_;
};

}  // namespace meridian::e2e
