// The real tncsim program, started from build/bin, serving TNC 1 on a pseudo-terminal and
// TNC 2 on a loopback TCP port, driven through the Linux machine's serial layer as the
// station's programs drive it. Every wait is bounded.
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
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_files.h"
#include "platform/linux/serial_port.h"
#include "platform/serial.h"

extern char** environ;

namespace tncsim {
namespace {

using Clock = std::chrono::steady_clock;

// Reads from a descriptor until `wanted` shows up or `timeoutMs` has passed; returns all read.
std::string readUntil(meridian::SerialPort& port, const std::string& wanted, int timeoutMs) {
    std::string got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(wanted) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd entry{port.descriptor(), POLLIN, 0};
        poll(&entry, 1, static_cast<int>(left));
        port.receiveAvailable(got, 65'536);
    }
    return got;
}

class TncsimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = std::filesystem::temp_directory_path() / ("tncsim_program_" + std::to_string(getpid()));
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        std::ofstream(directory_ / "air.scn")
            << "set beacon 2\nset linkdelay 0.1\nbbs N0BBS\n  hello Hello from N0BBS\nend\n";
    }
    void TearDown() override {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // Starts the program; returns its first lines of output (where it listens).
    std::string start(std::vector<std::string> arguments) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return "";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::string program = std::string(MERIDIAN_BIN_DIR) + "/tncsim";
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int spawned = posix_spawn(&child_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        output_ = pipeEnds[0];
        if (spawned != 0) child_ = -1;
        return readOutput("station(s) on the air", 10'000);
    }

    std::string readOutput(const std::string& wanted, int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (printed_.find(wanted) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd entry{output_, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[512];
            ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) break;
            printed_.append(buffer, static_cast<std::size_t>(got));
        }
        return printed_;
    }

    int stop() {
        if (child_ <= 0) return -1;
        kill(child_, SIGTERM);
        int status = 0;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (waitpid(child_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(child_, SIGKILL);
                waitpid(child_, &status, 0);
                break;
            }
            readOutput("tncsim: stopped", 100);
        }
        child_ = -1;
        if (output_ >= 0) close(output_);
        output_ = -1;
        return status;
    }

    std::filesystem::path directory_;
    pid_t child_ = -1;
    int output_ = -1;
    std::string printed_;
};

TEST_F(TncsimProgram, ServesAPtyAndATcpPortThroughTheSerialLayer) {
    std::filesystem::path ptyLink = directory_ / "tnc1";
    std::filesystem::path transcript = directory_ / "transcript.txt";
    std::string printed =
        start({"--pty", ptyLink.string(), "--listen2", "127.0.0.1:0", "--scenario", (directory_ / "air.scn").string(),
               "--transcript", transcript.string(), "--baud", "19200"});
    ASSERT_NE(printed.find("TNC1 listening on pty " + ptyLink.string()), std::string::npos) << printed;
    std::size_t at = printed.find("TNC2 listening on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << printed;
    std::string port = printed.substr(at + 28, printed.find(' ', at + 28) - at - 28);

    auto tnc1 =
        meridian::linuxhost::openSerialPort(meridian::parseOpenText(ptyLink.string() + ":19200,N,8,1,CS0,DS0,CD0"));
    auto tnc2 = meridian::linuxhost::openSerialPort(meridian::parseOpenText("tcp:127.0.0.1:" + port + ":19200,N,8,1"));

    tnc1->send("AUTOLF OFF\rMYC N0STA\r");
    EXPECT_NE(readUntil(*tnc1, "MYCALL was NOCALL\rcmd:", 5'000).find("MYCALL was NOCALL\rcmd:"), std::string::npos);
    tnc1->send("C N0BBS\r");
    std::string greeting = readUntil(*tnc1, "Hello from N0BBS\r>\r", 5'000);
    EXPECT_NE(greeting.find("*** CONNECTED to N0BBS\r[XX-1.0-H$]\rHello from N0BBS\r>\r"), std::string::npos)
        << greeting;

    tnc1->send("[PU-4.37-NB$]\r");
    EXPECT_NE(readUntil(*tnc1, "[PU-4.37-NB$]\r>\r", 5'000).find("[PU-4.37-NB$]\r>\r"), std::string::npos);

    // TNC 2 hears TNC 1's beacon on the same air.
    tnc1->send(
        "\x03"
        "BT MERIDIAN test beacon\r");
    std::string heard = readUntil(*tnc2, "MERIDIAN test beacon\r\n", 8'000);
    EXPECT_NE(heard.find("N0STA>BEACON: <UI>\r\nMERIDIAN test beacon\r\n"), std::string::npos) << heard;

    // A program that closes and reopens its line finds the TNC as it left it.
    tnc2->send("MYC N0TWO\r");
    readUntil(*tnc2, "cmd:", 5'000);
    tnc2.reset();
    tnc2 = meridian::linuxhost::openSerialPort(meridian::parseOpenText("tcp:127.0.0.1:" + port + ":19200,N,8,1"));
    tnc2->send("MYC\r");
    EXPECT_NE(readUntil(*tnc2, "MYCALL N0TWO", 5'000).find("MYCALL N0TWO"), std::string::npos);

    tnc1.reset();
    tnc2.reset();
    int status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = meridian::readHostFile(transcript);
    EXPECT_NE(text.find("TNC1 from-program C N0BBS\\r"), std::string::npos) << text;
    EXPECT_NE(text.find("N0BBS heard [PU-4.37-NB$]\\r"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(ptyLink)));
}

// Reads a plain socket until `wanted` shows up or `timeoutMs` has passed; returns all read.
std::string readSocketUntil(int socket, const std::string& wanted, int timeoutMs) {
    std::string got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(wanted) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd entry{socket, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[512];
        const ssize_t read = recv(socket, buffer, sizeof buffer, 0);
        if (read <= 0) break;
        got.append(buffer, static_cast<std::size_t>(read));
    }
    return got;
}

// A program that connects to the caller port is a station calling the TNC over the air (as a
// BBS's telnet call-out does): the TNC reports the connect, bytes pass both ways unchanged,
// and the program's close is the disconnect.
TEST_F(TncsimProgram, AProgramOnTheCallerPortCallsTheTnc) {
    std::filesystem::path transcript = directory_ / "transcript.txt";
    std::string printed =
        start({"--listen", "127.0.0.1:0", "--caller", "N0TEL@127.0.0.1:0", "--transcript", transcript.string()});
    std::size_t at = printed.find("TNC1 listening on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << printed;
    const std::string tncPort = printed.substr(at + 28, printed.find(' ', at + 28) - at - 28);
    at = printed.find("a program on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << printed;
    const int callerPort = std::atoi(printed.c_str() + at + 23);
    EXPECT_NE(printed.find(" calls in as N0TEL"), std::string::npos) << printed;

    auto tnc = meridian::linuxhost::openSerialPort(meridian::parseOpenText("tcp:127.0.0.1:" + tncPort + ":9600,N,8,1"));
    tnc->send("AUTOLF OFF\rECHO OFF\rMYC N0STA\rCONOK ON\r");
    readUntil(*tnc, "CONOK was", 5'000);

    const int caller = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(callerPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_NE(readUntil(*tnc, "*** CONNECTED to N0TEL", 5'000).find("*** CONNECTED to N0TEL"), std::string::npos);

    const std::string identifier = "[FBB-7.0.11-AHM$]\r\n";
    ASSERT_EQ(send(caller, identifier.data(), identifier.size(), 0), static_cast<ssize_t>(identifier.size()));
    EXPECT_NE(readUntil(*tnc, identifier, 5'000).find(identifier), std::string::npos);
    tnc->send("[PU-4.37-NB$]\rN0STA>\r");
    EXPECT_EQ(readSocketUntil(caller, "N0STA>\r", 5'000), "[PU-4.37-NB$]\rN0STA>\r");

    close(caller);
    EXPECT_NE(readUntil(*tnc, "*** DISCONNECTED", 5'000).find("*** DISCONNECTED"), std::string::npos);
    tnc.reset();
    stop();
    const std::string text = meridian::readHostFile(transcript);
    EXPECT_NE(text.find("N0TEL sent [FBB-7.0.11-AHM$]\\r\\n"), std::string::npos) << text;
    EXPECT_NE(text.find("N0TEL note bridge: the program closed the connection"), std::string::npos) << text;

    // A caller port needs a callsign.
    printed_.clear();
    start({"--listen", "127.0.0.1:0", "--caller", "127.0.0.1:0"});
    const int status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

TEST_F(TncsimProgram, RefusesBadScenariosAndAddressesOffThisMachine) {
    std::ofstream(directory_ / "bad.scn") << "bbs N0BBS\n  port 9\nend\n";
    start({"--scenario", (directory_ / "bad.scn").string(), "--listen", "127.0.0.1:0"});
    int status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;

    printed_.clear();
    start({"--listen", "0.0.0.0:0"});
    status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
}  // namespace tncsim
