// The real meridian-tnc program, started from build/bin with no modem on its AGW port: the
// TNC is served all the same and answers the station; it ends cleanly on SIGTERM. Every wait
// is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace meridiantnc {
namespace {

using Clock = std::chrono::steady_clock;

// Everything read from `fd` until `wanted` shows up or `timeoutMs` has passed.
std::string readUntil(int fd, const std::string& wanted, int timeoutMs, std::string got = "") {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(wanted) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

int freePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

struct Program {
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }
    bool start(std::vector<std::string> arguments) {
        int ends[2];
        if (pipe(ends) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string program = std::string(MERIDIAN_BIN_DIR) + "/meridian-tnc";
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        output = ends[0];
        if (spawned != 0) pid = -1;
        return spawned == 0;
    }
    // The exit status, or -1 when it has not ended within `timeoutMs`.
    int waitForExit(int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pollfd none{-1, 0, 0};
            poll(&none, 0, 20);
        }
        return -1;
    }
    pid_t pid = -1;
    int output = -1;
};

TEST(MeridianTncProgram, HelpNamesTheCommandLine) {
    Program program;
    ASSERT_TRUE(program.start({"--help"}));
    const std::string usage = readUntil(program.output, "COMPORT.SET", 10'000);
    EXPECT_NE(usage.find("usage: meridian-tnc --agw HOST:PORT [--agw-port N] [--listen HOST:PORT | --pty PATH]"),
              std::string::npos)
        << usage;
    EXPECT_NE(usage.find("--tnc2"), std::string::npos);
    EXPECT_EQ(program.waitForExit(10'000), 0);

    Program wrong;
    ASSERT_TRUE(wrong.start({"--agw-port", "x"}));
    EXPECT_EQ(wrong.waitForExit(10'000), 2);
}

TEST(MeridianTncProgram, WithNoModemTheTncIsServedAndAnswersAndEndsOnSigterm) {
    const int agw = freePort();  // nobody listens there
    const int line = freePort();
    Program program;
    ASSERT_TRUE(
        program.start({"--agw", "127.0.0.1:" + std::to_string(agw), "--listen", "127.0.0.1:" + std::to_string(line)}));
    std::string said = readUntil(program.output, "trying again every 10 s", 10'000);
    ASSERT_NE(said.find("TNC1 on 127.0.0.1:" + std::to_string(line)), std::string::npos) << said;
    EXPECT_NE(said.find("not answering at 127.0.0.1:" + std::to_string(agw)), std::string::npos) << said;

    const int station = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(line));
    ASSERT_EQ(connect(station, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string command = "MYC N0ABC\rC N0BBS\r";
    ASSERT_EQ(write(station, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    const std::string answer = readUntil(station, "*** RETRY count exceeded", 10'000);
    EXPECT_NE(answer.find("MYCALL was NOCALL"), std::string::npos) << answer;
    EXPECT_NE(answer.find("*** RETRY count exceeded"), std::string::npos) << answer;
    close(station);

    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.waitForExit(10'000), 0);
}

}  // namespace
}  // namespace meridiantnc
