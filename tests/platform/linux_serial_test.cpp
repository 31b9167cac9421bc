// The Linux machine's serial channels on real descriptors: a pseudo-terminal stands in for the
// COM port and a loopback listener for a TNC behind a serial server. Bytes both ways unchanged,
// the line settings that reach the device, the errors of a vanished peer and a missing device.
// Every wait here is bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/linux/linux_machine.h"

namespace meridian::linuxhost {
namespace {

using namespace std::string_literals;

constexpr int kWaitMs = 5'000;

// Reads from `fd` until `count` bytes came or kWaitMs passed without any.
std::string readSome(int fd, std::size_t count) {
    std::string got;
    while (got.size() < count) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, kWaitMs) <= 0) break;
        char buffer[256];
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void writeAll(int fd, std::string_view bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

int errorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const DosError& error) {
        return error.number();
    }
    return 0;
}

class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridian-serial-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_;
};

class PtyLine : public TempRoot {
protected:
    void SetUp() override {
        TempRoot::SetUp();
        int slave = -1;
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        slavePath_ = name;
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
        TempRoot::TearDown();
    }
    std::string openText(const std::string& parameters = "9600,N,8,1,CS0,DS0,CD0") const {
        return slavePath_ + ":" + parameters;
    }
    void closeMaster() {
        ::close(master_);
        master_ = -1;
    }

    int master_ = -1;
    std::string slavePath_;
};

TEST_F(PtyLine, BytesPassBothWaysUnchanged) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(1, openText());
    // Control characters a TNC uses (Ctrl-C, XON, XOFF, CR, 8-bit bytes) must not be eaten or
    // translated by the line discipline.
    const std::string toTnc = "\x03MONI OFF\r\x11\x13\xFF\n"s;
    machine.write(1, toTnc);
    EXPECT_EQ(readSome(master_, toTnc.size()), toTnc);

    const std::string fromTnc = "cmd:\x11\x13\r\n\x80\x00Z"s;
    writeAll(master_, fromTnc);
    std::string got;
    for (int tries = 0; tries < 1000 && got.size() < fromTnc.size(); ++tries) got += machine.readAll(1);
    EXPECT_EQ(got, fromTnc);
}

TEST_F(PtyLine, ReadLineTakesLinesUpToEachCarriageReturn) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(1, openText());
    writeAll(master_, "*** CONNECTED to N0CALL\rSECOND");
    EXPECT_EQ(machine.readLine(1), "*** CONNECTED to N0CALL");
    writeAll(master_, " LINE\r");
    EXPECT_EQ(machine.readLine(1), "SECOND LINE");
    EXPECT_EQ(machine.bytesWaiting(1), 0u);
}

TEST(LineSettings, FramingFromTheOpenText) {
    struct Case {
        const char* text;
        speed_t speed;
        tcflag_t size;
        tcflag_t parityBits;  // of PARENB | PARODD | CMSPAR
        bool twoStopBits;
    };
    const Case cases[] = {
        {"COM1:9600,N,8,1", B9600, CS8, 0, false},
        {"COM1:1200,E,7,2", B1200, CS7, PARENB, true},
        {"COM1:300,O,7,1", B300, CS7, PARENB | PARODD, false},
        {"COM1:4800,M,7,1", B4800, CS7, PARENB | PARODD | CMSPAR, false},
        {"COM1:19200,S,6,1", B19200, CS6, PARENB | CMSPAR, false},
        {"COM1:115200,N,5,2", B115200, CS5, 0, true},
    };
    for (const Case& c : cases) {
        termios line{};
        line.c_iflag = IXON | IXOFF | ICRNL;
        line.c_cflag = CRTSCTS | CS8 | PARENB;
        line.c_lflag = ICANON | ECHO | ISIG;
        line.c_oflag = OPOST;
        makeRawLine(line, parseOpenText(c.text));
        EXPECT_EQ(::cfgetospeed(&line), c.speed) << c.text;
        EXPECT_EQ(::cfgetispeed(&line), c.speed) << c.text;
        EXPECT_EQ(line.c_cflag & CSIZE, c.size) << c.text;
        EXPECT_EQ(line.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits) << c.text;
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.twoStopBits) << c.text;
        EXPECT_TRUE(line.c_cflag & CLOCAL) << c.text;
        EXPECT_TRUE(line.c_cflag & CREAD) << c.text;
        EXPECT_FALSE(line.c_cflag & CRTSCTS) << c.text;
        EXPECT_FALSE(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL)) << c.text;
        EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG)) << c.text;
        EXPECT_FALSE(line.c_oflag & OPOST) << c.text;
        EXPECT_EQ(line.c_cc[VMIN], 1) << c.text;  // an empty line reads as EAGAIN, not as a hang-up
    }
}

TEST_F(PtyLine, OpenSetsTheDeviceRawAtItsSpeed) {
    // A pseudo-terminal keeps the speed, stop bits and modes, though it always frames 8N.
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(1, openText("1200,N,8,2,CS0,DS0,CD0"));
    int probe = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    termios line{};
    ASSERT_EQ(::tcgetattr(probe, &line), 0);
    ::close(probe);
    EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B1200));
    EXPECT_TRUE(line.c_cflag & CSTOPB);
    EXPECT_TRUE(line.c_cflag & CLOCAL);
    EXPECT_FALSE(line.c_cflag & CRTSCTS);
    EXPECT_FALSE(line.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(line.c_oflag & OPOST);
}

TEST_F(PtyLine, SecondUserOfTheSameLineIsRefused) {
    LinuxMachine first(root_, TerminalUse::Headless);
    LinuxMachine second(root_, TerminalUse::Headless);
    first.openChannel(1, openText());
    EXPECT_EQ(errorOf([&] { second.openChannel(1, openText()); }), kDeviceUnavailable);
    first.closeChannel(1);
    EXPECT_EQ(errorOf([&] { second.openChannel(1, openText()); }), 0);
}

TEST_F(PtyLine, VanishedFarEndGivesDeviceError) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(1, openText());
    writeAll(master_, "LAST WORDS\r");
    ASSERT_EQ(machine.readLine(1), "LAST WORDS");
    closeMaster();
    EXPECT_EQ(errorOf([&] { machine.bytesWaiting(1); }), kDeviceIoError);
    EXPECT_EQ(errorOf([&] { machine.write(1, "ANYONE?\r"); }), kDeviceIoError);
}

TEST_F(TempRoot, DevicesThatCannotBeOpenedAreUnavailable) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    const std::string regularFile = (root_ / "NOT-A-TTY").string();
    { std::ofstream(regularFile) << "x"; }
    for (const std::string& text : {std::string("/dev/meridian-no-such-device:9600,N,8,1"), regularFile + ":9600",
                                    std::string("COM99:9600,N,8,1")}) {
        EXPECT_EQ(errorOf([&] { machine.openChannel(1, text); }), kDeviceUnavailable) << text;
        EXPECT_FALSE(machine.channelOpen(1));
    }
}

class TcpLine : public TempRoot {
protected:
    void SetUp() override {
        TempRoot::SetUp();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    void TearDown() override {
        if (peer_ >= 0) ::close(peer_);
        if (listener_ >= 0) ::close(listener_);
        TempRoot::TearDown();
    }
    std::string openText() const { return "tcp:127.0.0.1:" + std::to_string(port_) + ":9600,N,8,1,CS0,DS0,CD0"; }
    void accept() {
        pollfd waiting{listener_, POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, kWaitMs), 1);
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer_, 0);
    }

    int listener_ = -1;
    int peer_ = -1;
    int port_ = 0;
};

TEST_F(TcpLine, BytesPassBothWaysAndLinesAreRead) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(2, openText());
    accept();
    machine.writeLine(2, "MYC N0CALL");
    EXPECT_EQ(readSome(peer_, 11), "MYC N0CALL\r");
    writeAll(peer_, "cmd:\rMYCALL was N0CALL\r");
    EXPECT_EQ(machine.readLine(2), "cmd:");
    EXPECT_EQ(machine.readLine(2), "MYCALL was N0CALL");
}

// The machine asks its lines at every step, and a waiting station asks a silent line all day:
// a wait that watched the line and saw nothing answers for it, so the idle steps of a loop that
// watches the line make no read calls. What comes afterwards is still taken whole, by a loop
// that waits and by one that never waits alike.
TEST_F(TcpLine, ASilentLineIsNotReadAtEveryIdleStep) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(1, openText());
    accept();
    const DescriptorPort* line = machine.channelPort(1);
    ASSERT_NE(line, nullptr);
    const std::uint64_t readsBefore = line->readCalls();
    constexpr int kIdleSteps = 6;
    for (int step = 0; step < kIdleSteps; ++step) EXPECT_EQ(machine.bytesWaiting(1), 0u);
    EXPECT_LE(line->readCalls() - readsBefore, 1u) << "over " << kIdleSteps << " idle steps";

    writeAll(peer_, "OK\r");
    EXPECT_EQ(machine.readLine(1), "OK");
    writeAll(peer_, "\x13");
    std::size_t waiting = 0;
    const auto started = std::chrono::steady_clock::now();
    while (waiting == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
        waiting = machine.bytesWaitingNoWait(1);
    EXPECT_EQ(waiting, 1u);
    EXPECT_EQ(machine.readAll(1), "\x13");
    writeAll(peer_, "F>\r");
    EXPECT_EQ(machine.readLine(1), "F>");
}

TEST_F(TcpLine, VanishedPeerGivesDeviceError) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(1, openText());
    accept();
    ::close(peer_);
    peer_ = -1;
    EXPECT_EQ(errorOf([&] { machine.bytesWaiting(1); }), kDeviceIoError);
    // The program keeps running: every later operation on the line reports the same.
    EXPECT_EQ(errorOf([&] { machine.write(1, "HELLO\r"); }), kDeviceIoError);
}

// A neighbour that sends its last message with Ctrl-Z and closes at once: every line it sent
// is read before the closed line is reported; half a line before the close is reported at once.
TEST_F(TcpLine, LinesSentBeforeTheCloseAreReadFirst) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(1, openText());
    accept();
    writeAll(peer_, "SB ALL @ WW $1_Q6UVW\rSubject\rBody\r\x1A\r");
    ::close(peer_);
    peer_ = -1;
    for (const char* line : {"SB ALL @ WW $1_Q6UVW", "Subject", "Body", "\x1A"}) {
        std::string got;
        EXPECT_EQ(errorOf([&] { got = machine.readLine(1); }), 0) << line;
        EXPECT_EQ(got, line);
    }
    EXPECT_EQ(errorOf([&] { machine.bytesWaiting(1); }), kDeviceIoError);
}

TEST_F(TcpLine, HalfALineBeforeTheCloseEndsALineReadAtOnce) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(1, openText());
    accept();
    writeAll(peer_, "Whole\rhalf a line");
    ::close(peer_);
    peer_ = -1;
    EXPECT_EQ(machine.readLine(1), "Whole");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { machine.readLine(1); }), kDeviceIoError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(machine.readAll(1), "half a line");
}

TEST_F(TcpLine, WritingToAPeerThatLeftDoesNotEndTheProgram) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    machine.openChannel(1, openText());
    accept();
    ::shutdown(peer_, SHUT_RDWR);
    ::close(peer_);
    peer_ = -1;
    // The first writes may still be taken by the kernel; one of them must report the reset
    // peer as error 57 (and SIGPIPE must not end the test program).
    int error = 0;
    for (int attempt = 0; attempt < 100 && error == 0; ++attempt) {
        error = errorOf([&] { machine.write(1, std::string(1024, 'x')); });
    }
    EXPECT_EQ(error, kDeviceIoError);
}

TEST_F(TcpLine, NobodyListeningIsUnavailable) {
    LinuxMachine machine(root_, TerminalUse::Headless);
    const std::string text = openText();
    ::close(listener_);
    listener_ = -1;
    EXPECT_EQ(errorOf([&] { machine.openChannel(1, text); }), kDeviceUnavailable);
    EXPECT_EQ(errorOf([&] { machine.openChannel(1, "tcp:no-such-host.invalid:7301:"); }), kDeviceUnavailable);
}

}  // namespace
}  // namespace meridian::linuxhost
