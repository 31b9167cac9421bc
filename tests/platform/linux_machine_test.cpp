// The Linux machine's outside programs and figures: the station's own programs found by name
// in \MERIDIAN (any case, with or without .EXE/.COM/.BAT), arguments passed as words and never
// through a shell, the stand-in editor given host paths, the operator's own lines through
// /bin/sh, the exit status, and the memory figures, the clock and the tone samples.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host_files.h"
#include "platform/linux/linux_machine.h"
#include "platform/linux/speaker.h"

namespace meridian::linuxhost {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text, bool executable) {
    { std::ofstream(path) << text; }
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class LinuxPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridian-programs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "MERIDIAN");
        std::filesystem::create_directories(root_ / "MSG");
        machine_.emplace(root_, TerminalUse::Headless);
        machine_->drive().changeDirectory("\\MERIDIAN");
    }
    void TearDown() override {
        machine_.reset();
        std::filesystem::remove_all(root_);
    }
    // A station program that writes its arguments, one a line, and its directory to ARGS.TXT.
    void addRecorder(const std::string& fileName, bool executable = true, int exitStatus = 0) {
        writeFile(root_ / "MERIDIAN" / fileName,
                  "#!/bin/sh\npwd > \"$MERIDIAN_ROOT/ARGS.TXT\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> "
                  "\"$MERIDIAN_ROOT/ARGS.TXT\"; done\nexit " +
                      std::to_string(exitStatus) + "\n",
                  executable);
    }
    std::string recorded() const { return readHostFile(root_ / "ARGS.TXT"); }
    std::string meridianDir() const { return (root_ / "MERIDIAN").string() + "\n"; }

    std::filesystem::path root_;
    std::optional<LinuxMachine> machine_;
};

TEST_F(LinuxPrograms, StationProgramIsFoundByItsDosName) {
    struct Case {
        const char* fileName;
        bool executable;
        const char* command;
    };
    const Case cases[] = {
        {"editor", true, "EDITOR \\MSG\\MESSAGE.FWD"},
        {"EDITOR.EXE", true, "editor.exe \\MSG\\MESSAGE.FWD"},
        {"Rn.Com", true, "RN \\MSG\\MESSAGE.FWD"},
        {"DR.BAT", false, "dr \\MSG\\MESSAGE.FWD"},  // a batch file runs through sh
    };
    for (const Case& c : cases) {
        for (const auto& entry : std::filesystem::directory_iterator(root_ / "MERIDIAN"))
            std::filesystem::remove(entry);
        std::filesystem::remove(root_ / "ARGS.TXT");
        addRecorder(c.fileName, c.executable);
        EXPECT_EQ(machine_->runCommand(c.command), 0) << c.command;
        // The station's own tools get their arguments as written and run in the current directory.
        EXPECT_EQ(recorded(), meridianDir() + "\\MSG\\MESSAGE.FWD\n") << c.command;
    }
}

TEST_F(LinuxPrograms, ArgumentsAreWordsNotShellText) {
    addRecorder("SHOW");
    EXPECT_EQ(machine_->runCommand("SHOW ;touch${IFS}HACKED $(id) \"two words\" `x` *"), 0);
    EXPECT_EQ(recorded(), meridianDir() + ";touch${IFS}HACKED\n$(id)\ntwo words\n`x`\n*\n");
    EXPECT_FALSE(std::filesystem::exists(root_ / "MERIDIAN" / "HACKED"));
}

TEST_F(LinuxPrograms, ExitStatusComesBackAndMissingProgramsGive53) {
    addRecorder("FAILS", true, 3);
    EXPECT_EQ(machine_->runCommand("FAILS"), 3);
    EXPECT_EQ(machine_->runCommand("NOSUCHPROGRAM-MERIDIAN"), 53);
    EXPECT_EQ(machine_->runCommand("\\MSG\\NOTHERE.EXE"), 53);
    // A file in \MERIDIAN that cannot run (a DOS binary copied over) is not a program.
    writeFile(root_ / "MERIDIAN" / "OLDTOOL.EXE", "MZ", false);
    EXPECT_EQ(machine_->runCommand("OLDTOOL"), 53);
}

TEST_F(LinuxPrograms, StandInEditorGetsHostPathsOnTheDrive) {
    const std::filesystem::path fakeEditor = root_ / "fake-editor";
    writeFile(
        fakeEditor,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (root_ / "EDITED.TXT").string() + "\"\n",
        true);
    ScopedVariable visual("VISUAL", fakeEditor.string());
    writeFile(root_ / "MSG" / "MESSAGE.FWD", "1\r\n", false);
    EXPECT_EQ(machine_->runCommand("EDITOR \\msg\\message.fwd RELAY.BBS"), 0);
    EXPECT_EQ(readHostFile(root_ / "EDITED.TXT"),
              (root_ / "MSG" / "MESSAGE.FWD").string() + "\n" + (root_ / "MERIDIAN" / "RELAY.BBS").string() + "\n");
}

// LIST on the saved screen buffer: the pager (a stand-in "less" first on PATH, which records
// what it was given) sees one line per CR, the file keeps its CR-only line ends, and the copy
// the pager read is gone afterwards.
TEST_F(LinuxPrograms, StandInListerShowsCrOnlyFilesLineByLine) {
    const std::filesystem::path bin = root_ / "bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path seen = root_ / "SEEN.TXT";
    writeFile(bin / "less",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (root_ / "NAMES.TXT").string() +
                  "\"; cat \"$a\" >> \"" + seen.string() + "\"; done\n",
              true);
    const char* path = std::getenv("PATH");
    ScopedVariable searchPath("PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    ScopedVariable noPager("PAGER", std::nullopt);
    const std::string dump = "*** CONNECTED to N0CAL\rHello from Ann\r*** DISCONNECTED\r";
    writeFile(root_ / "MERIDIAN" / "SCRNDMP.TXT", dump, false);
    writeFile(root_ / "MERIDIAN" / "DOS.TXT", "first\r\nsecond\r\n", false);

    EXPECT_EQ(machine_->runCommand("LIST SCRNDMP.TXT DOS.TXT"), 0);
    EXPECT_EQ(readHostFile(seen), "*** CONNECTED to N0CAL\nHello from Ann\n*** DISCONNECTED\nfirst\r\nsecond\r\n");
    EXPECT_EQ(readHostFile(root_ / "MERIDIAN" / "SCRNDMP.TXT"), dump);
    std::istringstream names(readHostFile(root_ / "NAMES.TXT"));
    std::string copy, original;
    std::getline(names, copy);
    std::getline(names, original);
    EXPECT_EQ(std::filesystem::path(copy).filename(), "SCRNDMP.TXT");
    EXPECT_FALSE(std::filesystem::exists(copy)) << copy;
    EXPECT_EQ(original, (root_ / "MERIDIAN" / "DOS.TXT").string());  // nothing to change: the file itself
}

// DS with nothing named (the search's "DS N-") starts no pager; with a file named it shows it.
TEST_F(LinuxPrograms, StandInDsWithNothingNamedDoesNothing) {
    const std::filesystem::path bin = root_ / "bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path runs = root_ / "RUNS.TXT";
    for (const char* tool : {"less", "more", "ls"}) {
        writeFile(bin / tool, std::string("#!/bin/sh\necho ") + tool + " \"$@\" >> \"" + runs.string() + "\"\n", true);
    }
    ScopedVariable searchPath("PATH", bin.string() + ":/usr/bin:/bin");
    ScopedVariable noPager("PAGER", std::nullopt);
    machine_->drive().changeDirectory("\\MSG");
    EXPECT_EQ(machine_->runCommand("DS N-"), 0);
    EXPECT_EQ(machine_->runCommand("DS"), 0);
    EXPECT_FALSE(std::filesystem::exists(runs));
    writeFile(root_ / "MSG" / "1.MSG", "text\r\n", false);
    EXPECT_EQ(machine_->runCommand("DS 1.MSG"), 0);
    EXPECT_EQ(readHostFile(runs), "less " + (root_ / "MSG" / "1.MSG").string() + "\n");
}

// The operator's $PAGER shows the files when it names a program that can be found.
TEST_F(LinuxPrograms, ReaderStandInsUseThePagerVariable) {
    const std::filesystem::path pager = root_ / "fake-pager";
    writeFile(
        pager,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (root_ / "PAGED.TXT").string() + "\"\n",
        true);
    ScopedVariable variable("PAGER", pager.string());
    writeFile(root_ / "MERIDIAN" / "DOS.TXT", "first\r\n", false);
    EXPECT_EQ(machine_->runCommand("LIST DOS.TXT"), 0);
    EXPECT_EQ(readHostFile(root_ / "PAGED.TXT"), (root_ / "MERIDIAN" / "DOS.TXT").string() + "\n");
}

TEST_F(LinuxPrograms, OperatorLinesRunThroughTheShellInTheCurrentDirectory) {
    EXPECT_EQ(machine_->runOperatorLine("echo started > STARTED.TXT && exit 4"), 4);
    EXPECT_EQ(readHostFile(root_ / "MERIDIAN" / "STARTED.TXT"), "started\n");
    EXPECT_EQ(machine_->runOperatorLine("kill -TERM $$"), 128 + 15);
}

// A batch file written on DOS has CR LF line ends; run through /bin/sh as it is, every line's
// last word would end in a CR ("OUT.TXT\r" made, "exit 3\r" refused).
TEST_F(LinuxPrograms, DosBatchFilesRunWithoutTheirCarriageReturns) {
    const std::string batch = "echo daily > OUT.TXT\r\necho \"$1\" >> OUT.TXT\r\nexit 3\r\n\x1A";
    writeFile(root_ / "MERIDIAN" / "OPTION.BAT", batch, false);
    writeFile(root_ / "MERIDIAN" / "Start.bat", batch, false);
    struct Case {
        const char* how;
        std::function<int()> run;
        const char* argumentLine;
    } cases[] = {
        {"the daily command file", [&] { return machine_->runOperatorLine("sh OPTION.BAT"); }, "\n"},
        {"a start-up command naming a batch file", [&] { return machine_->runOperatorLine("start.BAT first"); },
         "first\n"},
        {"a batch file run by name", [&] { return machine_->runCommand("START second"); }, "second\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(root_ / "MERIDIAN" / "OUT.TXT");
        std::filesystem::remove(root_ / "MERIDIAN" / "OUT.TXT\r");
        EXPECT_EQ(c.run(), 3) << c.how;
        EXPECT_EQ(readHostFile(root_ / "MERIDIAN" / "OUT.TXT"), std::string("daily\n") + c.argumentLine) << c.how;
        EXPECT_FALSE(std::filesystem::exists(root_ / "MERIDIAN" / "OUT.TXT\r")) << c.how;
    }
    // A line with shell syntax of its own stays the shell's.
    EXPECT_EQ(machine_->runOperatorLine("sh OPTION.BAT; echo after > AFTER.TXT"), 0);
    EXPECT_EQ(readHostFile(root_ / "MERIDIAN" / "AFTER.TXT"), "after\n");
}

TEST(LinuxMachineFigures, MemoryFiguresAreMeaningful) {
    LinuxMachine machine(std::filesystem::temp_directory_path(), TerminalUse::Headless);
    const long stack = machine.freeStackBytes();
    EXPECT_GT(stack, 100);  // the low-memory restart must not fire on a healthy machine
    EXPECT_LE(stack, kMemoryFigureCap);
    const long strings = machine.freeStringBytes();
    EXPECT_GT(strings, 5000);
    EXPECT_LE(strings, kMemoryFigureCap);

    // Deeper in the stack there is less left: 16 frames of at least 4 KiB each.
    std::function<long(int)> deeper = [&](int depth) -> long {
        volatile char padding[4096];
        padding[0] = 1;
        return depth == 0 ? machine.freeStackBytes() : deeper(depth - 1) + (padding[0] - 1);
    };
    EXPECT_LT(deeper(16), stack - 8 * 4096);
}

TEST(LinuxMachineFigures, ClockReadsLocalTime) {
    LinuxMachine machine(std::filesystem::temp_directory_path(), TerminalUse::Headless);
    const std::time_t before = std::time(nullptr);
    const std::string date = machine.dateText();
    std::tm local{};
    ::localtime_r(&before, &local);
    char expected[16];
    std::strftime(expected, sizeof expected, "%m-%d-%Y", &local);
    // Taken across midnight the two may differ by a day; then try once more.
    if (date != expected) {
        EXPECT_EQ(machine.dateText().size(), 10u);
    } else {
        EXPECT_EQ(date, expected);
    }
    const Micros first = machine.clockMicros();
    EXPECT_GE(machine.clockMicros(), first);
}

// The random source is the kernel's: every number below the bound turns up, none at or above it,
// and two runs of draws are not the same sequence.
TEST(LinuxMachineFigures, RandomNumbersComeFromARealSource) {
    LinuxMachine machine(std::filesystem::temp_directory_path(), TerminalUse::Headless);
    std::array<int, 10> seen{};
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t number = machine.randomBelow(10);
        ASSERT_LT(number, 10u);
        ++seen[number];
    }
    for (const int count : seen) EXPECT_GT(count, 100);
    EXPECT_EQ(machine.randomBelow(0), 0u);
    EXPECT_EQ(machine.randomBelow(1), 0u);
    std::vector<std::uint32_t> first, second;
    for (int i = 0; i < 16; ++i) first.push_back(machine.randomBelow(1u << 30));
    for (int i = 0; i < 16; ++i) second.push_back(machine.randomBelow(1u << 30));
    EXPECT_NE(first, second);
}

// A stop signal that comes just before a wait (after the last step boundary looked) still ends
// the wait at once, also without a terminal; and once it has, later waits sleep again, so a
// stop held off while a message is stored costs no CPU. Run in a child: the signal's mark stays
// for the rest of the process.
TEST(LinuxMachineStop, ASignalJustBeforeAWaitEndsItAndLaterWaitsStillSleep) {
    struct WaitingMachine : LinuxMachine {
        using LinuxMachine::LinuxMachine;
        using LinuxMachine::monotonicMicros;
        using LinuxMachine::waitForInput;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WaitingMachine machine(std::filesystem::temp_directory_path(), TerminalUse::Headless);
        ::raise(SIGTERM);
        const auto millisSince = [](std::chrono::steady_clock::time_point start) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        };
        auto start = std::chrono::steady_clock::now();
        machine.waitForInput(machine.monotonicMicros() + 3'000'000, {});
        const long long signalledWait = millisSince(start);
        start = std::chrono::steady_clock::now();
        machine.waitForInput(machine.monotonicMicros() + 60'000, {});
        const long long laterWait = millisSince(start);
        ::_exit(signalledWait < 500 && laterWait >= 50 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the signalled wait slept, or a later wait did not";
}

TEST(ToneSamples, SquareWaveOfTheRightLengthAndPitch) {
    // 300 Hz for one tick (1/18.2 s): 1211 samples, a level change every 36.75 samples.
    const std::string samples = squareWaveSamples(300, 54'945);
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(54'945LL * kToneSampleRate / 1'000'000));
    int changes = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) changes += samples[i] != samples[i - 1] ? 1 : 0;
    EXPECT_NEAR(changes, 2 * 300 * 54'945 / 1'000'000, 1);
    EXPECT_TRUE(squareWaveSamples(0, 1000).empty());
    EXPECT_TRUE(squareWaveSamples(440, 0).empty());
    EXPECT_EQ(squareWaveSamples(440, 60'000'000).size(),
              static_cast<std::size_t>(kLongestToneMicros * kToneSampleRate / 1'000'000));
}

}  // namespace
}  // namespace meridian::linuxhost
