// The machine's file and shell services over the simulated backend: the FILES listing on the
// screen, command lines answered by simulated programs, and the run-time debug file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host_files.h"
#include "platform/errors.h"
#include "platform/sim/sim_machine.h"

namespace meridian {
namespace {

using sim::SimMachine;

class MachineFilesTest : public ::testing::Test {
protected:
    MachineFilesTest() : root_(freshRoot()), machine_(root_, LocalTime{1995, 1, 2, 3, 4, 5, 0}) {}
    ~MachineFilesTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    static std::filesystem::path freshRoot() {
        auto root = std::filesystem::temp_directory_path() /
            ("meridian_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "MSG");
        return root;
    }
    void touch(const std::string& relative) { std::ofstream(root_ / relative) << "x"; }

    std::filesystem::path root_;
    SimMachine machine_;
};

TEST_F(MachineFilesTest, FilesShowsNamesInColumnsSeveralToARow) {
    for (const char* name : {"1.MSG", "2.MSG", "10.MSG", "MESSAGE.DAT", "MESSAGE.FWD", "README"})
        touch(std::string("MSG/") + name);
    std::filesystem::create_directories(root_ / "MSG" / "OLD");
    machine_.listFiles("\\MSG\\*.*");
    const TextScreen& screen = machine_.screen();
    EXPECT_TRUE(screen.shows("1       .MSG"));
    EXPECT_TRUE(screen.shows("MESSAGE .DAT"));
    EXPECT_TRUE(screen.shows("OLD     .   <DIR>"));
    EXPECT_TRUE(screen.shows("README  .   "));
    // Seven entries: four on the first row of names, three on the next.
    int rowsWithNames = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
        if (screen.rowText(row).find(".MSG") != std::string::npos ||
            screen.rowText(row).find("<DIR>") != std::string::npos)
            ++rowsWithNames;
    }
    EXPECT_EQ(rowsWithNames, 2);
}

TEST_F(MachineFilesTest, FilesWithNoMatchIsFileNotFound) {
    EXPECT_EQ(skipOnError([&] { machine_.listFiles("\\MSG\\*.ZZZ"); }), kFileNotFound);
}

TEST_F(MachineFilesTest, CommandLinesRunTheAnsweringProgram) {
    std::vector<std::string> seenArgs;
    machine_.answerProgram("PBBS", [&](const std::vector<std::string>& argv) {
        seenArgs = argv;
        return 7;
    });
    EXPECT_EQ(machine_.runCommand("\\BBS\\pbbs.exe -w N0CALL"), 7);
    EXPECT_EQ(seenArgs, (std::vector<std::string>{"\\BBS\\pbbs.exe", "-w", "N0CALL"}));
    EXPECT_EQ(machine_.runCommand("EDITOR FWD.TIM"), 53);
    ASSERT_EQ(machine_.programRuns().size(), 2u);
    EXPECT_EQ(machine_.programRuns()[1].front(), "EDITOR");
}

TEST_F(MachineFilesTest, OperatorLinesAndShellsAreRecorded) {
    machine_.answerOperatorLines([](std::string_view line) { return line == "fail" ? 1 : 0; });
    EXPECT_EQ(machine_.runOperatorLine("copy a b"), 0);
    EXPECT_EQ(machine_.runOperatorLine("fail"), 1);
    machine_.interactiveShell();
    EXPECT_EQ(machine_.operatorLines(), (std::vector<std::string>{"copy a b", "fail"}));
    EXPECT_EQ(machine_.interactiveShells(), 1);
}

TEST_F(MachineFilesTest, DebugLinesGoToTheNamedFileOnlyWhenOneIsNamedWithTheMachinesTime) {
    const std::filesystem::path log = root_ / "debug.log";
    machine_.debug("not switched on");  // the environment is read once, at the first line
    ::setenv("MERIDIAN_DEBUG", log.c_str(), 1);
    {
        SimMachine traced(root_, LocalTime{});
        traced.debug("first");
        traced.advance(61'500'000);
        traced.debug("second");
    }
    machine_.debug("still off");
    ::unsetenv("MERIDIAN_DEBUG");
    EXPECT_EQ(readHostFile(log), "01-01-1992 00:00:00.000 first\n01-01-1992 00:01:01.500 second\n");
}

}  // namespace
}  // namespace meridian
