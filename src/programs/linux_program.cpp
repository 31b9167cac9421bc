// The life of one program on Linux: take the state the previous program handed on (block,
// channels, screen), run the program's body, and carry out how it ended: exec the next
// program with the state, exec itself afresh for a restart, or exit.
#include "programs/linux_program.h"
#include "platform/colours.h"
#include "platform/text.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/station_log.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/linux/linux_machine.h"
#include "platform/linux/process.h"
#include "programs/handover_state.h"

namespace meridian {

namespace {

using linuxhost::DescriptorPort;
using linuxhost::LinuxMachine;
using linuxhost::PortKind;

constexpr Micros kExecFailureNoticeMicros = 3'000'000;
constexpr int kNoticeRow = 25;
constexpr int kNoticeColour = colour::kLightRed;

std::filesystem::path runningExecutable(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self;
    return std::filesystem::absolute(argv0 != nullptr ? argv0 : "", error);
}

std::optional<std::filesystem::path> programExecutable(const std::string& program, const char* argv0) {
    return linuxhost::findHandOverProgram(program, runningExecutable(argv0).parent_path());
}

// Every descriptor from 3 up closes on exec (then the caller opens the few that pass on).
void closeAllOnExec() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    std::error_code error;
    std::vector<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = std::atoi(entry.path().filename().c_str());
        if (fd >= 3) open.push_back(fd);
    }
    for (int fd : open) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void keepAcrossExec(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

// The handlers a finished body bound may refer to its state, which is gone now.
void forgetHotKeys(Machine& machine) {
    machine.setAllHotKeys(HotKeyState::Off);
    for (int n = 1; n <= 10; ++n) machine.bindHotKey(n, nullptr);
}

// --- taking the state over ---------------------------------------------------------------------

// The state named by the environment, read and the variable removed; nullopt when none was
// handed on. A state that cannot be read is reported on stderr and the program starts cold.
std::optional<HandoverState> takeInheritedState(const char* programName) {
    const char* variable = std::getenv(kHandoverFdVariable);
    if (variable == nullptr) return std::nullopt;
    const std::string text = variable;
    ::unsetenv(kHandoverFdVariable);
    auto complain = [&](const std::string& why) {
        std::fprintf(stderr, "%s: hand-over state not taken (%s); starting afresh\n", programName, why.c_str());
        return std::nullopt;
    };
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
        return complain(std::string(kHandoverFdVariable) + " is not a descriptor number");
    const int fd = std::atoi(text.c_str());
    if (fd < 3 || ::fcntl(fd, F_GETFD) < 0) return complain("descriptor " + text + " is not open");

    std::string bytes;
    char buffer[16 * 1024];
    const bool seekable = ::lseek(fd, 0, SEEK_SET) == 0;
    for (off_t offset = 0;;) {
        ssize_t got = seekable ? ::pread(fd, buffer, sizeof buffer, offset) : ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return complain(std::strerror(error));
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        offset += got;
        if (bytes.size() > kMaxHandoverStateBytes) break;
    }
    ::close(fd);
    try {
        return decodeHandoverState(bytes);
    } catch (const std::exception& error) {
        return complain(error.what());
    }
}

void adoptInherited(LinuxMachine& machine, HandoverState& state) {
    for (HandedChannel& channel : state.channels) {
        // Standard input, output and error are never taken as a line.
        if (channel.descriptor < 3) continue;
        try {
            SerialSettings settings = parseOpenText(channel.openText);
            auto port = linuxhost::adoptSerialPort(channel.descriptor, static_cast<PortKind>(channel.kind), settings,
                                                   std::move(channel.pending));
            machine.adoptHandedOverChannel(channel.channel, std::move(port), channel.openText);
        } catch (const DosError& error) {
            ::close(channel.descriptor);
            machine.debug("hand-over: channel " + std::to_string(channel.channel) + " not taken: " + error.what());
        }
    }
    if (state.screen) restoreScreen(machine.screen(), *state.screen);
    machine.presentNow();
}

// --- handing on ---------------------------------------------------------------------------------

// The open channels as the next program takes them; bytes the program had not read yet go
// back into their port and travel with the record.
std::vector<HandedChannel> channelsToHand(LinuxMachine& machine) {
    std::vector<HandedChannel> out;
    for (int channel = 1; channel <= 2; ++channel) {
        DescriptorPort* port = machine.channelPort(channel);
        if (port == nullptr) continue;
        std::string unread;
        skipOnError([&] { unread = machine.readAll(channel); });
        port->carryFirst(std::move(unread));
        HandedChannel record;
        record.channel = channel;
        record.kind = static_cast<ChannelKind>(port->kind());
        record.descriptor = port->descriptor();
        record.openText = machine.channelOpenText(channel);
        record.pending = port->carried();
        out.push_back(std::move(record));
    }
    return out;
}

// Execs `program` with the block, the channels and the screen. Returns only when the exec
// failed, with the reason.
std::string execWithState(LinuxMachine& machine, const HandoverBlock& block, const std::string& program,
                          const char* argv0) {
    std::optional<std::filesystem::path> executable = programExecutable(program, argv0);
    if (!executable) return "no program named " + lowerCase(program) + " was found";

    HandoverState state;
    state.block = block;
    state.channels = channelsToHand(machine);
    state.screen = captureScreen(machine.screen());
    std::string bytes;
    try {
        bytes = encodeHandoverState(state);
    } catch (const std::exception& error) {
        return error.what();
    }

    const int memory = ::memfd_create("meridian-handover", MFD_CLOEXEC);
    if (memory < 0) return std::string("no memory for the hand-over: ") + std::strerror(errno);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t written = ::write(memory, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const std::string why = std::strerror(errno);
            ::close(memory);
            return "hand-over state not written: " + why;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::lseek(memory, 0, SEEK_SET);

    const std::string argument0 = executable->string();
    machine.stopTerminal(false);
    std::fflush(nullptr);
    closeAllOnExec();
    keepAcrossExec(memory);
    for (const HandedChannel& channel : state.channels) keepAcrossExec(channel.descriptor);
    ::setenv(kHandoverFdVariable, std::to_string(memory).c_str(), 1);
    ::signal(SIGPIPE, SIG_DFL);  // the next program starts with the usual signal handling

    char* const argv[] = {const_cast<char*>(argument0.c_str()), nullptr};
    ::execv(argument0.c_str(), argv);

    // Still here: the exec failed. Back to how things were.
    const std::string why = std::strerror(errno);
    ::signal(SIGPIPE, SIG_IGN);
    ::unsetenv(kHandoverFdVariable);
    ::close(memory);
    for (const HandedChannel& channel : state.channels) ::fcntl(channel.descriptor, F_SETFD, FD_CLOEXEC);
    machine.restartTerminal();
    return why;
}

// A notice on the screen only: text written to standard error would land in the middle of the
// curses screen.
void showNotice(LinuxMachine& machine, const std::string& text) {
    machine.debug(text);
    TextScreen& screen = machine.screen();
    const int foreground = screen.foreground();
    const int background = screen.background();
    screen.setColours(kNoticeColour, 0);
    screen.locate(kNoticeRow, 1);
    std::string shown = text.substr(0, kScreenCols - 1);
    shown.resize(kScreenCols - 1, ' ');
    screen.print(shown);
    screen.setColours(foreground, background);
    machine.presentNow();
}

// Runs the body and carries out how it ended; returns the exit code of the process.
int runAndFinish(LinuxMachine& machine, HandoverBlock& block, const std::string& self, const ProgramBody& body,
                 const char* argv0) {
    try {
        body(machine, block);
        forgetHotKeys(machine);
        machine.stopTerminal(true);
        return 0;
    } catch (const HandOver& handOver) {
        forgetHotKeys(machine);
        const std::string next = upperCase(handOver.program);
        const std::string why = execWithState(machine, block, next, argv0);
        showNotice(machine, "Can't start " + next + ": " + why);
        if (next == "PBBS") block.warmStart = kWarmStartPbbsNotStarted;
        std::string last = "Can't start " + next + ": " + why;
        if (next != "MERIDIAN") {
            machine.pause(kExecFailureNoticeMicros);
            const std::string back = execWithState(machine, block, "MERIDIAN", argv0);
            last = "Can't start MERIDIAN: " + back;
            showNotice(machine, last);
        }
        machine.stopTerminal(true);
        // The terminal is given back: now the reason may go to standard error as well.
        std::fprintf(stderr, "%s: %s\n", self.c_str(), last.c_str());
        return 1;
    } catch (const Restart&) {
        forgetHotKeys(machine);
        machine.closeAllChannels();
        machine.stopTerminal(false);
        std::fflush(nullptr);
        const std::filesystem::path executable = runningExecutable(argv0);
        const std::string argument0 = argv0 != nullptr ? argv0 : executable.string();
        ::unsetenv(kHandoverFdVariable);
        closeAllOnExec();
        ::signal(SIGPIPE, SIG_DFL);
        char* const argv[] = {const_cast<char*>(argument0.c_str()), nullptr};
        ::execv(executable.c_str(), argv);
        std::fprintf(stderr, "Can't restart %s: %s\n", self.c_str(), std::strerror(errno));
        return 1;
    } catch (const EndProgram& end) {
        forgetHotKeys(machine);
        machine.stopTerminal(true);
        return end.exitCode;
    } catch (const StopRequest&) {
        // A program that had nothing of its own to put in order: asked to stop, it stops.
        forgetHotKeys(machine);
        machine.stopTerminal(true);
        return 0;
    } catch (const DosError& error) {
        machine.stopTerminal(true);
        logEvent(machine, self + ": ended by ERROR #" + std::to_string(error.number()) + ": " + error.what());
        if (::isatty(STDERR_FILENO) == 1)
            std::fprintf(stderr, "%s: ERROR #%d: %s\n", self.c_str(), error.number(), error.what());
        return 1;
    } catch (const std::exception& error) {
        machine.stopTerminal(true);
        logEvent(machine, self + ": ended by an error: " + error.what());
        if (::isatty(STDERR_FILENO) == 1) std::fprintf(stderr, "%s: error: %s\n", self.c_str(), error.what());
        return 1;
    }
}

}  // namespace

std::string_view programVersion() {
    return MERIDIAN_VERSION;
}

std::optional<int> answerCommandLine(const char* name, int argc, char** argv, std::string_view usage) {
    if (argc <= 1) return std::nullopt;
    const std::string program = lowerCase(name);
    const std::string first = argv[1];
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::printf("%s (MERIDIAN for Linux) %s\n", program.c_str(), std::string(programVersion()).c_str());
        return 0;
    }
    const std::string refused = startsWith(first, "-") ? "unknown option " + first : "unexpected argument " + first;
    std::fprintf(stderr, "%s: %s\n", program.c_str(), argc == 2 ? refused.c_str() : "too many arguments");
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 2;
}

int runOnLinux(const char* name, const ProgramBody& body, int argc, char** argv, std::string_view usage) {
    if (std::optional<int> answered = answerCommandLine(name, argc, argv, usage)) return *answered;
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    const std::string self = upperCase(name != nullptr ? name : "MERIDIAN");
    std::optional<HandoverState> inherited = takeInheritedState(self.c_str());
    try {
        LinuxMachine machine(LinuxMachine::driveRootFromEnvironment());
        HandoverBlock block;
        if (inherited) {
            adoptInherited(machine, *inherited);
            block = std::move(inherited->block);
        }
        return runAndFinish(machine, block, self, body, argv0);
    } catch (const std::exception& error) {
        // The machine itself could not be built (a drive root that does not exist).
        std::fprintf(stderr, "%s: %s\n", self.c_str(), error.what());
        return 1;
    }
}

}  // namespace meridian
