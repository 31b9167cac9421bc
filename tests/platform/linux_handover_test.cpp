// The hand-over by exec: the state's bytes (block, channel records, screen) survive a round
// trip and damaged bytes are refused; and with real executables a line opened by one program
// keeps working through MERIDIAN -> RELAY -> MERIDIAN, with the block and the screen intact and
// bytes that had arrived but were not yet read passed on. Every wait is bounded.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "host_files.h"
#include "programs/handover_state.h"

extern char** environ;

namespace meridian {
namespace {

using namespace std::string_literals;

HandoverState sampleState() {
    HandoverState state;
    state.block.comDevice1 = "COM1:";
    state.block.ownCall = "N0CALL";
    state.block.commandLine = "SB ALL @ WW < N0CALL $ID\x00\xFF"s;
    state.block.tncNumber2 = 2;
    state.block.warmStart = 1;
    state.block.cursorRow = 19;
    state.channels.push_back({1, ChannelKind::Tty, 7, "COM1:9600,N,8,1,CS0,DS0,CD0", "cmd:\r"});
    state.channels.push_back({2, ChannelKind::Tcp, 9, "tcp:localhost:7301:9600,N,8,1", ""});
    TextScreen screen;
    screen.setColours(27, 1);
    screen.locate(20, 1);
    screen.print("BANNER \xB3 ROW 20");
    screen.setScrollWindow(2, 19);
    screen.locate(7, 33);
    screen.setCursorShape(0, 12);
    screen.showCursor(false);
    state.screen = captureScreen(screen);
    return state;
}

TEST(HandoverState, RoundTripKeepsEverything) {
    const HandoverState state = sampleState();
    const HandoverState back = decodeHandoverState(encodeHandoverState(state));
    EXPECT_EQ(back.block, state.block);
    ASSERT_EQ(back.channels.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.channels[i].channel, state.channels[i].channel);
        EXPECT_EQ(back.channels[i].kind, state.channels[i].kind);
        EXPECT_EQ(back.channels[i].descriptor, state.channels[i].descriptor);
        EXPECT_EQ(back.channels[i].openText, state.channels[i].openText);
        EXPECT_EQ(back.channels[i].pending, state.channels[i].pending);
    }
    ASSERT_TRUE(back.screen.has_value());
    TextScreen restored;
    restoreScreen(restored, *back.screen);
    EXPECT_TRUE(restored.shows("BANNER \xB3 ROW 20"));
    EXPECT_EQ(restored.cell(20, 1).foreground, 27);
    EXPECT_EQ(restored.cell(20, 1).background, 1);
    EXPECT_EQ(restored.cursorRow(), 7);
    EXPECT_EQ(restored.cursorCol(), 33);
    EXPECT_EQ(restored.windowTop(), 2);
    EXPECT_EQ(restored.windowBottom(), 19);
    EXPECT_FALSE(restored.cursorVisible());
    EXPECT_EQ(restored.cursorStartLine(), 0);
    EXPECT_EQ(restored.cursorEndLine(), 12);
}

TEST(HandoverState, ScreenIsOptionalAndUnknownSectionsAreSkipped) {
    HandoverState state = sampleState();
    state.screen.reset();
    std::string bytes = encodeHandoverState(state);
    bytes += "XTRA\x03\x00\x00\x00"s + "abc";  // a section from a newer program
    const HandoverState back = decodeHandoverState(bytes);
    EXPECT_FALSE(back.screen.has_value());
    EXPECT_EQ(back.block, state.block);
    EXPECT_EQ(back.channels.size(), 2u);
}

TEST(HandoverState, DamagedBytesAreRefused) {
    const std::string good = encodeHandoverState(sampleState());
    // Every cut short of the whole state either fails or, where it falls between two
    // sections, loses a section; it never reads past the end.
    for (std::size_t length = 0; length < good.size(); ++length) {
        const std::string cut = good.substr(0, length);
        try {
            const HandoverState back = decodeHandoverState(cut);
            EXPECT_FALSE(back.screen.has_value() && back.channels.size() == 2) << length;
        } catch (const std::runtime_error&) {}
    }
    std::string badMagic = good;
    badMagic[0] = 'X';
    EXPECT_THROW(decodeHandoverState(badMagic), std::runtime_error);

    HandoverState twice = sampleState();
    twice.channels[1].channel = 1;
    EXPECT_THROW(decodeHandoverState(encodeHandoverState(twice)), std::runtime_error);

    HandoverState badChannel = sampleState();
    badChannel.channels[0].channel = 3;
    EXPECT_THROW(decodeHandoverState(encodeHandoverState(badChannel)), std::runtime_error);

    std::string noBlock = "MRDNHST1";
    EXPECT_THROW(decodeHandoverState(noBlock), std::runtime_error);
    EXPECT_THROW(decodeHandoverState(std::string(kMaxHandoverStateBytes + 1, 'M')), std::runtime_error);
}

// --- with real executables ------------------------------------------------------------------

constexpr int kLineWaitMs = 10'000;

class ExecHandover : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridian-exec-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        root_ = base_ / "drive";
        programs_ = base_ / "programs";
        std::filesystem::create_directories(root_);
        std::filesystem::create_directories(programs_);
        const std::filesystem::path probe = std::filesystem::path(MERIDIAN_BIN_DIR) / "handover_probe";
        ASSERT_TRUE(std::filesystem::exists(probe)) << probe;
        std::filesystem::create_symlink(probe, programs_ / "meridian");
        std::filesystem::create_symlink(probe, programs_ / "relay");

        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        // The test keeps its own slave open (not inherited), so the master never reads as hung
        // up while one program has closed the line and the next has not yet taken it.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        slavePath_ = name;
    }
    void TearDown() override {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        std::filesystem::remove_all(base_);
    }

    void start() {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("MERIDIAN_", 0) != 0) environment.push_back(text);
        }
        environment.push_back("MERIDIAN_ROOT=" + root_.string());
        environment.push_back("MERIDIAN_PROGRAM_DIR=" + programs_.string());
        environment.push_back("MERIDIAN_PROBE_LINE=" + slavePath_ + ":9600,N,8,1,CS0,DS0,CD0");
        environment.push_back("MERIDIAN_SOUND=off");
        std::vector<char*> envp;
        for (std::string& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);

        const std::string program = (programs_ / "meridian").string();
        const std::string output = (base_ / "output.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ASSERT_EQ(::posix_spawn(&child_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // One line from the programs, up to its carriage return; "" when none came in time.
    std::string lineFromPrograms() {
        for (;;) {
            const auto cr = received_.find('\r');
            if (cr != std::string::npos) {
                std::string line = received_.substr(0, cr);
                received_.erase(0, cr + 1);
                return line;
            }
            pollfd waiting{master_, POLLIN, 0};
            if (::poll(&waiting, 1, kLineWaitMs) <= 0) return "";
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return "";
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    void sendToPrograms(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The exit status of the chain, or -1 when it did not end within the bound.
    int waitForEnd() {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child_, 0));
        if (pidfd >= 0) {
            pollfd waiting{pidfd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, kLineWaitMs);
            ::close(pidfd);
            if (ready <= 0) return -1;
        }
        int status = 0;
        if (::waitpid(child_, &status, 0) != child_) return -1;
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string programOutput() const { return readHostFile(base_ / "output.txt"); }

    std::filesystem::path base_, root_, programs_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string received_;
    pid_t child_ = -1;
};

TEST_F(ExecHandover, LineBlockAndScreenSurviveBothDirections) {
    start();
    ASSERT_EQ(lineFromPrograms(), "MERIDIAN COLD") << programOutput();
    ASSERT_EQ(lineFromPrograms(), "RELAY N0CALL 1 SCREEN KEPT") << programOutput();
    // Both lines at once: RELAY reads the first, the second is already taken from the line
    // when RELAY hands back, and must reach MERIDIAN all the same.
    sendToPrograms("GO\rBACK\r");
    ASSERT_EQ(lineFromPrograms(), "MERIDIAN WARM BACK 2") << programOutput();
    ASSERT_EQ(waitForEnd(), 0) << programOutput();

    std::ifstream in(root_ / "FINAL.BLK", std::ios::binary);
    ASSERT_TRUE(in) << programOutput();
    std::stringstream bytes;
    bytes << in.rdbuf();
    const HandoverBlock block = deserializeHandoverBlock(bytes.str());
    EXPECT_EQ(block.ownCall, "N0CALL");
    EXPECT_EQ(block.countValue, 2);
    EXPECT_EQ(block.commandLine, "GO");
    EXPECT_EQ(block.warmStart, 1);
}

}  // namespace
}  // namespace meridian
