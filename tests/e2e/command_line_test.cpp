// Every program of the station answers --help and --version, and refuses anything else with
// its usage and status 2, without touching the drive: run in an empty directory (also named
// by $MERIDIAN_ROOT), the directory stays empty.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/program_run.h"
#include "test_root.h"

namespace meridian::e2e {
namespace {

TEST(CommandLine, HelpVersionAndUnknownOptionsLeaveAnEmptyDirectoryEmpty) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* inOut;  // what standard output holds
        const char* inErr;  // what standard error holds
        bool tncsimToo;     // tncsim takes options of its own: there --help wins over the rest
    } cases[] = {
        {{"--help"}, 0, "usage: ", "", true},
        {{"-h"}, 0, "usage: ", "", true},
        {{"--version"}, 0, "(MERIDIAN for Linux) ", "", true},
        {{"--bogus"}, 2, "", "unknown option --bogus", true},
        {{"extra"}, 2, "", "usage: ", true},
        {{"--help", "extra"}, 2, "", "usage: ", false},
    };
    const std::filesystem::path empty = freshTestRoot("command_line_");
    const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "TERM=dumb", "MERIDIAN_ROOT=" + empty.string(),
                                               "MERIDIAN_PROGRAM_DIR=" MERIDIAN_BIN_DIR};
    for (const char* program : {"meridian", "relay", "gather", "pbbs", "tncsim"}) {
        for (const Case& c : cases) {
            if (std::string(program) == "tncsim" && !c.tncsimToo) continue;
            std::string shown = std::string(program);
            for (const std::string& a : c.arguments) shown += " " + a;
            const ProgramRun run =
                runProgramWith(std::filesystem::path(MERIDIAN_BIN_DIR) / program, c.arguments, empty, environment, "");
            EXPECT_EQ(run.status, c.status) << shown << "\n" << run.out << run.err;
            EXPECT_NE(run.out.find(c.inOut), std::string::npos) << shown << ": " << run.out;
            EXPECT_NE(run.err.find(c.inErr), std::string::npos) << shown << ": " << run.err;
            EXPECT_TRUE(std::filesystem::is_empty(empty)) << shown << " touched the drive";
        }
    }
}

}  // namespace
}  // namespace meridian::e2e
