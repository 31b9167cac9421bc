// The Linux machine: waiting with ppoll on the terminal and the serial descriptors, drawing at
// most kMostFramesPerSecond (and always before a wait of a frame or more), the real clocks, the
// speaker, outside programs by name with stand-ins for the station's usual tools, and the
// memory figures.
#include "platform/linux/linux_machine.h"
#include "platform/text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "platform/linux/process.h"
#include "platform/shell.h"

namespace meridian::linuxhost {

namespace {

// Estimated stack the runtime and the libraries may still need beyond what the programs use.
constexpr long kStackReserveBytes = 256L * 1024;
constexpr long kUnlimitedStackBytes = 8L * 1024 * 1024;

Micros clockMicrosOf(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<Micros>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
}

// "EDITOR.EXE" -> "EDITOR"; a name without one of the DOS program extensions stays.
std::string withoutProgramExtension(const std::string& name) {
    std::string upperName = upperCase(name);
    for (const std::string_view extension : kProgramExtensions) {
        const std::string ext(extension);
        if (upperName.size() > ext.size() && upperName.compare(upperName.size() - ext.size(), ext.size(), ext) == 0)
            return name.substr(0, name.size() - ext.size());
    }
    return name;
}

bool plainProgramName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

// The station's own program in `directory`: NAME, NAME.EXE, NAME.COM or NAME.BAT in any case.
// An executable file runs itself; a batch file that is not executable runs through /bin/sh.
struct FoundProgram {
    std::filesystem::path path;
    bool throughShell = false;
};

std::optional<FoundProgram> findInDirectory(const std::filesystem::path& directory, const std::string& stem) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) return std::nullopt;
    const std::string wanted = upperCase(stem);
    std::optional<FoundProgram> batch;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        const std::string upperName = upperCase(name);
        const bool plain = upperName == wanted;
        const bool binary = upperName == wanted + ".EXE" || upperName == wanted + ".COM";
        const bool isBatch = upperName == wanted + ".BAT";
        if (!plain && !binary && !isBatch) continue;
        if (isExecutableFile(entry.path())) return FoundProgram{entry.path(), false};
        std::error_code regularError;
        if (isBatch && std::filesystem::is_regular_file(entry.path(), regularError))
            batch = FoundProgram{entry.path(), true};
    }
    return batch;
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// Batch files bigger than this are run as they are: no operator's batch file is that long.
constexpr std::uintmax_t kMaxBatchFileBytes = 1 << 20;

// /bin/sh on a DOS batch file's text: its CR LF line ends would leave a CR on the last word of
// every line (a file "OUT.TXT\r" made, a command "exit\r" not found), so the CRs go, and so does
// what follows an end-of-file Ctrl-Z. `name` becomes $0, `arguments` $1 and on. nullopt when
// the file cannot be read.
std::optional<ChildRun> batchFileRun(const std::filesystem::path& file, const std::vector<std::string>& arguments) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxBatchFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const std::size_t end = text.find('\x1A'); end != std::string::npos) text.erase(end);
    std::erase(text, '\r');
    ChildRun run;
    run.program = "/bin/sh";
    run.arguments = {"sh", "-c", text, file.filename().string()};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    return run;
}

// The batch file in `directory` that an operator's line names when the line is nothing but
// "NAME.BAT ARGS" or "sh NAME.BAT ARGS" (any case, no shell syntax), with its arguments.
std::optional<std::pair<std::filesystem::path, std::vector<std::string>>> batchFileNamedBy(
    std::string_view line, const std::filesystem::path& directory) {
    if (line.find_first_of(";&|<>$`\"'()*?[]{}\\~#=\n") != std::string_view::npos) return std::nullopt;
    std::vector<std::string> words = splitWords(std::string(line));
    std::size_t first = 0;
    if (!words.empty() && (words[0] == "sh" || words[0] == "/bin/sh")) first = 1;
    if (words.size() <= first) return std::nullopt;
    const std::string wanted = upperCase(words[first]);
    if (wanted.size() <= 4 || wanted.compare(wanted.size() - 4, 4, ".BAT") != 0 ||
        wanted.find('/') != std::string::npos)
        return std::nullopt;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        std::error_code regularError;
        if (upperCase(entry.path().filename().string()) != wanted ||
            !std::filesystem::is_regular_file(entry.path(), regularError))
            continue;
        return std::make_pair(entry.path(),
                              std::vector<std::string>(words.begin() + static_cast<long>(first) + 1, words.end()));
    }
    return std::nullopt;
}

// The command of an editor variable ("code -w", "vim"), when its program can be found.
std::optional<std::vector<std::string>> editorFromVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::vector<std::string> words = splitWords(value);
    if (words.empty()) return std::nullopt;
    if (words[0].find('/') != std::string::npos) {
        if (!isExecutableFile(words[0])) return std::nullopt;
    } else {
        auto found = findOnPath(words[0]);
        if (!found) return std::nullopt;
        words[0] = found->string();
    }
    return words;
}

// Files the pager is given with their lone CRs made line ends: a copy of each such file, under
// its own name in a private directory that goes when the pager has finished. A file too large
// to copy, or one with no lone CR, is shown as it is.
class PagerCopies {
public:
    static constexpr std::uintmax_t kLargestCopyBytes = 4L * 1024 * 1024;

    std::string pagerPath(const std::string& hostPath) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(hostPath, error);
        if (error || size > kLargestCopyBytes) return hostPath;
        const std::string text = readWhole(hostPath);
        if (!hasLoneCarriageReturn(text) || !makeDirectory()) return hostPath;
        const std::filesystem::path copy =
            directory_ / std::to_string(++copies_) / std::filesystem::path(hostPath).filename();
        std::filesystem::create_directories(copy.parent_path(), error);
        std::ofstream out(copy, std::ios::binary);
        out << textForPager(text);
        return out.good() ? copy.string() : hostPath;
    }

    ~PagerCopies() {
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }

private:
    static std::string readWhole(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool makeDirectory() {
        if (!directory_.empty()) return true;
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "meridian-pager-XXXXXX").string();
        if (error || ::mkdtemp(pattern.data()) == nullptr) return false;
        directory_ = pattern;
        return true;
    }

    std::filesystem::path directory_;
    int copies_ = 0;
};

std::optional<std::vector<std::string>> firstOnPath(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto found = findOnPath(name)) return std::vector<std::string>{found->string()};
    }
    return std::nullopt;
}

}  // namespace

LinuxMachine::LinuxMachine(std::filesystem::path driveRoot, TerminalUse use)
    : Machine(std::move(driveRoot)), terminalWanted_(use == TerminalUse::Take) {
    char top = 0;
    stackTop_ = &top;
    // A line whose far end went away must give error 57, not end the program.
    ::signal(SIGPIPE, SIG_IGN);
    installStopSignals();
    if (terminalWanted_) terminal_.start();
}

LinuxMachine::~LinuxMachine() = default;

std::filesystem::path LinuxMachine::driveRootFromEnvironment() {
    const char* root = std::getenv("MERIDIAN_ROOT");
    if (root != nullptr && *root != '\0') return root;
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::filesystem::path("/") : current;
}

void LinuxMachine::stopTerminal(bool leaveReadable) {
    if (!terminal_.running()) return;
    if (leaveReadable) presentNow();
    terminal_.stop(leaveReadable);
}

void LinuxMachine::restartTerminal() {
    if (terminalWanted_ && !terminal_.running() && terminal_.start()) {
        redrawWanted_ = true;
        presentNow();
    }
}

DescriptorPort* LinuxMachine::channelPort(int channel) const {
    return dynamic_cast<DescriptorPort*>(port(channel));
}

// --- screen and keys -----------------------------------------------------------------------

void LinuxMachine::render() {
    terminal_.render(screen());
    renderedChanges_ = screen().changes();
    pacer_.drawn();
    redrawWanted_ = false;
}

bool LinuxMachine::drawingPending() {
    return terminal_.running() && (redrawWanted_ || terminal_.redrawWanted() || screen().changes() != renderedChanges_);
}

void LinuxMachine::present() {
    if (pacer_.drawAtStep(drawingPending(), monotonicMicros())) render();
}

void LinuxMachine::presentNow() {
    if (terminal_.running()) render();
}

// Reading the terminal costs curses' poll and read and the re-arming of the key wakeups, and
// the machine asks at every step: the terminal is read when the last wait saw its descriptor
// readable and while keys keep coming; a wait that watched it and saw nothing counts as a
// read. Otherwise it is read once a frame, so a key typed while the station works without
// waiting arrives within a frame.
std::optional<std::string> LinuxMachine::readDeviceKey() {
    const Micros now = monotonicMicros();
    if (!keysMayWait_ && now - lastKeyReadMicros_ < kFrameMicros) return std::nullopt;
    lastKeyReadMicros_ = now;
    std::optional<std::string> key = terminal_.readKey();
    keysMayWait_ = key.has_value();
    return key;
}

bool LinuxMachine::stopSignalled() {
    return stopSignalReceived();
}

void LinuxMachine::waitForInput(Micros deadline, const std::vector<SerialPort*>& watched) {
    // A change not yet drawn is drawn before a wait of a frame or more. A shorter wait before its
    // frame is due ends when it is due, and the change is drawn then; so a program that shows a
    // line and waits briefly, line after line, draws a frame at a time.
    Micros wakeAt = deadline;
    if (pacer_.drawBeforeWait(drawingPending(), monotonicMicros(), deadline, wakeAt)) render();
    std::array<pollfd, 8> descriptors{};
    nfds_t count = 0;
    const int keys = terminal_.inputDescriptor();
    if (keys >= 0) descriptors[count++] = pollfd{keys, POLLIN, 0};
    const int stopWake = stopSignalDescriptor();
    const nfds_t stopAt = count;
    if (stopWake >= 0) descriptors[count++] = pollfd{stopWake, POLLIN, 0};
    std::array<std::pair<DescriptorPort*, nfds_t>, 6> lines{};
    std::size_t lineCount = 0;
    for (SerialPort* watchedPort : watched) {
        if (watchedPort == nullptr || watchedPort->descriptor() < 0 || count == descriptors.size()) continue;
        if (auto* line = dynamic_cast<DescriptorPort*>(watchedPort); line != nullptr && lineCount < lines.size())
            lines[lineCount++] = {line, count};
        descriptors[count++] = pollfd{watchedPort->descriptor(), POLLIN, 0};
    }
    const Micros remaining = std::max<Micros>(0, wakeAt - monotonicMicros());
    timespec timeout{static_cast<time_t>(remaining / 1'000'000), static_cast<long>(remaining % 1'000'000) * 1'000};
    if (::ppoll(descriptors.data(), count, &timeout, nullptr) < 0) {
        if (errno == EINTR) {
            // A signal (a resize among them) ended the wait early: draw again on the next pass.
            redrawWanted_ = true;
            keysMayWait_ = true;
        }
    } else {
        // What the wait saw of each line stands for a read of it: the machine's reads just
        // after the wait need not ask the line again.
        for (std::size_t i = 0; i < lineCount; ++i) {
            if (descriptors[lines[i].second].revents != 0) {
                lines[i].first->noteWaitSawReadable();
            } else {
                lines[i].first->noteWaitSawNothing();
            }
        }
    }
    if (stopWake >= 0 && descriptors[stopAt].revents != 0) takeStopSignalWake();
    if (keys >= 0) {
        keysMayWait_ = keysMayWait_ || descriptors[0].revents != 0;
        if (!keysMayWait_) lastKeyReadMicros_ = monotonicMicros();
    }
    present();
}

// --- devices and clocks ----------------------------------------------------------------------

std::unique_ptr<SerialPort> LinuxMachine::openPort(const SerialSettings& settings) {
    return openSerialPort(settings);
}

LocalTime LinuxMachine::readClock() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    LocalTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = std::min(local.tm_sec, 59);  // a leap second reads as :59
    time.microsecond = static_cast<int>(now.tv_nsec / 1'000);
    return time;
}

Micros LinuxMachine::monotonicMicros() {
    return clockMicrosOf(CLOCK_MONOTONIC);
}

void LinuxMachine::startTone(double hertz, Micros duration) {
    speaker_.startTone(hertz, duration);
}

// The kernel's random source, four bytes at a time; a word from the uneven top of the range is
// drawn again, so that every number below the bound is as likely.
std::uint32_t LinuxMachine::randomBelow(std::uint32_t bound) {
    if (bound <= 1) return 0;
    const std::uint32_t uneven = static_cast<std::uint32_t>(-bound) % bound;  // 2^32 mod bound
    for (;;) {
        std::uint32_t word = 0;
        const ssize_t got = ::getrandom(&word, sizeof word, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof word)) throw DosError(kDeviceIoError, "the random source failed");
        if (word >= uneven) return word % bound;
    }
}

// --- outside programs --------------------------------------------------------------------------

std::filesystem::path LinuxMachine::currentHostDirectory() const {
    try {
        return drive().resolve(drive().currentDirectory());
    } catch (const DosError&) {
        return drive().root();
    }
}

std::vector<std::string> LinuxMachine::environmentForChildren() const {
    return childEnvironment({{"MERIDIAN_ROOT", drive().root().string()}, {"MERIDIAN_HANDOVER_FD", std::nullopt}});
}

std::optional<int> LinuxMachine::withTerminalSuspended(const std::function<std::optional<int>()>& run) {
    presentNow();
    terminal_.suspend();
    std::optional<int> status = run();
    terminal_.resume();
    redrawWanted_ = true;
    presentNow();
    return status;
}

std::string LinuxMachine::handOverObstacle(std::string_view program) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (findHandOverProgram(std::string(program), error ? std::filesystem::path() : self.parent_path())) return {};
    return "no program named " + lowerCase(program) + " was found";
}

std::optional<int> LinuxMachine::runProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    const std::string& word = argv[0];
    std::vector<std::string> arguments(argv.begin() + 1, argv.end());

    // First the station's own program: a DOS path on the drive, or a name in \MERIDIAN.
    std::optional<FoundProgram> own;
    try {
        const std::size_t slash = word.find_last_of("\\/:");
        if (slash != std::string::npos) {
            const std::string directory = word.substr(0, slash + 1);
            own = findInDirectory(drive().resolve(directory.back() == ':' ? directory + "\\" : directory),
                                  withoutProgramExtension(word.substr(slash + 1)));
        } else {
            own = findInDirectory(drive().resolve("\\MERIDIAN"), withoutProgramExtension(word));
        }
    } catch (const DosError&) {
        own.reset();
    }
    ChildRun run;
    run.workingDirectory = currentHostDirectory();
    run.environment = environmentForChildren();
    if (own) {
        if (own->throughShell) {
            std::optional<ChildRun> batch = batchFileRun(own->path, arguments);
            if (batch) {
                batch->workingDirectory = run.workingDirectory;
                batch->environment = run.environment;
                return withTerminalSuspended([&] { return runAndWait(*batch); });
            }
            run.program = "/bin/sh";
            run.arguments = {"sh", own->path.string()};
        } else {
            run.program = own->path;
            run.arguments = {own->path.filename().string()};
        }
        run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
        return withTerminalSuspended([&] { return runAndWait(run); });
    }
    if (word.find_first_of("\\/:") != std::string::npos) return std::nullopt;

    // Then the usual tools of a station, where it has none of its own.
    const std::string stem = upperCase(withoutProgramExtension(word));
    if (std::optional<int> status = runStandIn(stem, argv)) return status;
    for (const std::string_view known : kStationTools) {
        if (stem == known) return std::nullopt;
    }

    // Last a program of that name on PATH.
    const std::string plain = withoutProgramExtension(word);
    if (!plainProgramName(plain)) return std::nullopt;
    std::optional<std::filesystem::path> onPath = findOnPath(lowerCase(plain));
    if (!onPath) onPath = findOnPath(plain);
    if (!onPath) return std::nullopt;
    run.program = *onPath;
    run.arguments = {lowerCase(plain)};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    return withTerminalSuspended([&] { return runAndWait(run); });
}

// EDITOR: $VISUAL, $EDITOR, nano, vi on the named files. LIST: $PAGER, less or more on the files,
// a file with CR-only line ends shown line by line from a converted copy.
// RN, DR, DS, READ: the named files in that pager, or a long listing of the named directory
// (the current one when none is named; DS with none named does nothing) through the pager. DOS paths become host paths on the
// drive; words that name nothing on the drive (the options of the old readers) are left out.
std::optional<int> LinuxMachine::runStandIn(const std::string& word, const std::vector<std::string>& argv) {
    const bool editor = word == "EDITOR";
    const bool lister = word == "LIST";
    const bool reader = word == "RN" || word == "DR" || word == "DS" || word == "READ";
    if (!editor && !lister && !reader) return std::nullopt;

    std::vector<std::string> files;
    std::vector<std::string> directories;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        std::filesystem::path host;
        try {
            host = drive().resolve(argv[i]);
        } catch (const DosError&) {
            continue;
        }
        std::error_code error;
        if (std::filesystem::is_directory(host, error)) {
            directories.push_back(host.string());
        } else if (editor || std::filesystem::exists(host, error)) {
            files.push_back(host.string());
        }
    }

    // DS with nothing named has nothing to show: the message search runs it before it makes
    // its list, and a pager over the whole directory would hold the search until it is left.
    if (word == "DS" && files.empty() && directories.empty()) return 0;

    std::optional<std::vector<std::string>> command;
    if (editor) {
        command = editorFromVariable("VISUAL");
        if (!command) command = editorFromVariable("EDITOR");
        if (!command) command = firstOnPath({"nano", "vi"});
    } else {
        command = editorFromVariable("PAGER");
        if (!command) command = firstOnPath({"less", "more"});
    }
    if (!command) return std::nullopt;

    ChildRun run;
    run.workingDirectory = currentHostDirectory();
    run.environment = environmentForChildren();
    run.program = command->front();
    run.arguments = *command;
    if (editor || lister || !files.empty()) {
        PagerCopies copies;
        for (std::string& file : files) {
            if (!editor) file = copies.pagerPath(file);
        }
        run.arguments.insert(run.arguments.end(), files.begin(), files.end());
        return withTerminalSuspended([&] { return runAndWait(run); });
    }
    std::optional<std::filesystem::path> ls = findOnPath("ls");
    if (!ls) return std::nullopt;
    ChildRun listing = run;
    listing.program = *ls;
    listing.arguments = {"ls", "-l"};
    if (directories.empty()) directories.push_back(run.workingDirectory.string());
    listing.arguments.insert(listing.arguments.end(), directories.begin(), directories.end());
    return withTerminalSuspended([&] { return runPipeAndWait(listing, run); });
}

int LinuxMachine::runOperatorLine(std::string_view line) {
    ChildRun run;
    run.program = "/bin/sh";
    run.arguments = {"sh", "-c", std::string(line)};
    if (const auto named = batchFileNamedBy(line, currentHostDirectory())) {
        if (std::optional<ChildRun> batch = batchFileRun(named->first, named->second)) run = std::move(*batch);
    }
    run.workingDirectory = currentHostDirectory();
    run.environment = environmentForChildren();
    return withTerminalSuspended([&] { return runAndWait(run); }).value_or(127);
}

void LinuxMachine::interactiveShell() {
    ChildRun run;
    const char* shell = std::getenv("SHELL");
    run.program = shell != nullptr && *shell != '\0' && isExecutableFile(shell) ? shell : "/bin/sh";
    run.arguments = {run.program.filename().string()};
    run.workingDirectory = currentHostDirectory();
    run.environment = environmentForChildren();
    withTerminalSuspended([&] {
        // The old interpreter was left with EXIT; a Linux shell wants it in lower case.
        std::fputs("\nType exit to return to the station.\n", stdout);
        std::fflush(stdout);
        return runAndWait(run);
    });
}

// --- the event log ------------------------------------------------------------------------------

// Under a service manager standard error is the journal; on the terminal the line would land in
// the middle of the screen, so it goes to the log file alone.
void LinuxMachine::logToStandardError(std::string_view line) {
    if (::isatty(STDERR_FILENO) == 1) return;
    std::string text(line);
    text += '\n';
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // a closed or full standard error loses the line, not the station
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

// --- memory figures -----------------------------------------------------------------------------

// The stack limit less what is in use below the machine's construction, less a reserve.
long LinuxMachine::freeStackBytes() {
    rlimit limit{};
    long total = kUnlimitedStackBytes;
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        total = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(kMemoryFigureCap) * 4));
    char here = 0;
    const long used = std::abs(static_cast<long>(stackTop_ - &here));
    return std::clamp(total - used - kStackReserveBytes, 0L, kMemoryFigureCap);
}

// MemAvailable of /proc/meminfo (memory the kernel can give without swapping), capped. RELAY
// asks at every message and the kernel sums its counters afresh for each read, so a figure is
// kept for a couple of seconds: memory that is short stays short longer than that.
long LinuxMachine::freeStringBytes() {
    constexpr Micros kMemoryFigureMicros = 2'000'000;
    const Micros now = monotonicMicros();
    if (memoryFigureAt_ >= 0 && now - memoryFigureAt_ < kMemoryFigureMicros) return memoryFigure_;
    memoryFigure_ = availableMemoryBytes();
    memoryFigureAt_ = now;
    return memoryFigure_;
}

long LinuxMachine::availableMemoryBytes() {
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kMemoryFigureCap;
    char text[8192];
    ssize_t got = -1;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return kMemoryFigureCap;
    text[got] = '\0';
    const char* field = std::strstr(text, "MemAvailable:");
    if (field == nullptr) return kMemoryFigureCap;
    char* end = nullptr;
    const long kilobytes = std::strtol(field + std::strlen("MemAvailable:"), &end, 10);
    if (end == field + std::strlen("MemAvailable:")) return kMemoryFigureCap;
    return std::clamp(kilobytes * 1024, 0L, kMemoryFigureCap);
}

}  // namespace meridian::linuxhost
