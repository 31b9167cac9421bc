// Outside programs on Linux: PATH lookup and posix_spawn runs that wait for the child, with
// the terminal's interrupt keys ignored by the station meanwhile (as system() does), so a
// Ctrl-C in the operator's editor ends the editor and not the station.
#include "platform/linux/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

extern char** environ;

namespace meridian::linuxhost {

namespace {

// The station ignores SIGINT and SIGQUIT while a child has the terminal; restored on scope end.
class InterruptsIgnored {
public:
    InterruptsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &savedInt_);
        ::sigaction(SIGQUIT, &ignore, &savedQuit_);
    }
    ~InterruptsIgnored() {
        ::sigaction(SIGINT, &savedInt_, nullptr);
        ::sigaction(SIGQUIT, &savedQuit_, nullptr);
    }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

private:
    struct sigaction savedInt_ {};
    struct sigaction savedQuit_ {};
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Starts one child; stdin/stdout replaced by the given descriptors when not -1. Returns the
// pid, or -1 when it could not be started.
pid_t spawn(const ChildRun& run, int inputFd, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!run.workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.workingDirectory.c_str());
    if (inputFd >= 0) posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);

    // The child starts with default signal handling and nothing blocked, whatever the station
    // set for itself (it ignores SIGPIPE, and SIGINT while it waits).
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&defaults, sig);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> arguments = run.arguments;
    if (arguments.empty()) arguments.push_back(run.program.string());
    std::vector<std::string> environment = run.environment;
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    pid_t pid = -1;
    int status = ::posix_spawn(&pid, run.program.c_str(), &actions, &attributes, argv.data(),
                               run.environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return status == 0 ? pid : -1;
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

}  // namespace

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> findOnPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = directories.find(':', start);
        const std::string_view directory =
            std::string_view(directories).substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty entry of PATH means the current directory.
        std::filesystem::path candidate =
            directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
        candidate /= name;
        if (isExecutableFile(candidate)) return candidate;
        if (colon == std::string::npos) return std::nullopt;
        start = colon + 1;
    }
}

std::optional<std::filesystem::path> findHandOverProgram(const std::string& program,
                                                         const std::filesystem::path& besideDirectory) {
    const std::string name = lowerCase(program);
    if (name.empty() || name.size() > 32) return std::nullopt;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return std::nullopt;
    }
    std::vector<std::filesystem::path> directories;
    if (const char* dir = std::getenv("MERIDIAN_PROGRAM_DIR"); dir != nullptr && *dir != '\0')
        directories.emplace_back(dir);
    if (!besideDirectory.empty()) directories.push_back(besideDirectory);
    for (const auto& directory : directories) {
        std::filesystem::path candidate = directory / name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return findOnPath(name);
}

std::optional<int> runAndWait(const ChildRun& run) {
    InterruptsIgnored ignored;
    pid_t pid = spawn(run, -1, -1);
    if (pid < 0) return std::nullopt;
    return waitForExit(pid);
}

std::optional<int> runPipeAndWait(const ChildRun& first, const ChildRun& second) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    InterruptsIgnored ignored;
    pid_t writer = spawn(first, -1, ends[1]);
    pid_t reader = writer < 0 ? -1 : spawn(second, ends[0], -1);
    ::close(ends[0]);
    ::close(ends[1]);
    if (writer < 0) return std::nullopt;
    if (reader < 0) {
        waitForExit(writer);
        return std::nullopt;
    }
    waitForExit(writer);
    return waitForExit(reader);
}

std::vector<std::string> childEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : changes) changed = changed || change.first == name;
        if (!changed) out.push_back(std::move(text));
    }
    for (const auto& [name, value] : changes) {
        if (!value) continue;
        std::string entry = name;
        entry.push_back('=');
        entry.append(*value);
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace meridian::linuxhost
