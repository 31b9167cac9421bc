// meridian-tnc beside a modem of the radio harness: the station's TNC in software, serving its
// line on a loopback TCP port and talking AGW to the modem. Started and ended here by its id;
// every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/real_station.h"
#include "host_files.h"

namespace meridian::radio {

class SoftwareTnc {
public:
    explicit SoftwareTnc(std::filesystem::path binDir) : program_(binDir / "meridian-tnc") {}
    SoftwareTnc(const SoftwareTnc&) = delete;
    SoftwareTnc& operator=(const SoftwareTnc&) = delete;
    ~SoftwareTnc() { stop(); }

    bool built() const { return ::access(program_.c_str(), X_OK) == 0; }
    pid_t pid() const { return pid_; }
    int linePort() const { return linePort_; }
    std::string log() const { return readHostFile(log_); }
    // The COMPORT.SET line that points a station at this TNC.
    std::string comportLine() const { return "tcp:127.0.0.1:" + std::to_string(linePort_) + ":"; }

    // Starts it on the modem's AGW port, serving the line on `linePort`; true once the line
    // port takes a connection (that probe connection is closed again).
    // With `transcript`, meridian-tnc writes there what passed its line and its radio side.
    bool start(int agwPort, int linePort, const std::filesystem::path& log,
               const std::filesystem::path& transcript = {}) {
        linePort_ = linePort;
        log_ = log;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            std::vector<std::string> arguments = {program_.string(), "--agw", "127.0.0.1:" + std::to_string(agwPort),
                                                  "--listen", "127.0.0.1:" + std::to_string(linePort)};
            if (!transcript.empty()) {
                arguments.push_back("--transcript");
                arguments.push_back(transcript.string());
            }
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        const std::int64_t deadline = e2e::monotonicMillis() + 15'000;
        while (e2e::monotonicMillis() < deadline && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (lineAnswers()) return true;
            ::poll(nullptr, 0, 100);
        }
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::poll(nullptr, 0, 20);
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    bool lineAnswers() const {
        const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(linePort_));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool answered = sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        if (sock >= 0) ::close(sock);
        return answered;
    }

    std::filesystem::path program_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int linePort_ = 0;
};

}  // namespace meridian::radio
