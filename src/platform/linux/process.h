// Starting outside programs on Linux: finding an executable on PATH, and running an argument
// vector (never through a shell unless the caller names /bin/sh) in a directory with a given
// environment, waiting for it while the station ignores the terminal's interrupt keys.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace meridian::linuxhost {

// A regular executable file named exactly `name` in one of the PATH directories.
std::optional<std::filesystem::path> findOnPath(const std::string& name);

bool isExecutableFile(const std::filesystem::path& path);

// The executable a hand-over by program name starts: the lower-case name ("RELAY" -> relay)
// in $MERIDIAN_PROGRAM_DIR, then in `besideDirectory` (the running binary's own directory),
// then on PATH. Nothing for a name that is not a plain word or that no executable answers.
std::optional<std::filesystem::path> findHandOverProgram(const std::string& program,
                                                         const std::filesystem::path& besideDirectory);

struct ChildRun {
    std::filesystem::path program;       // the file to execute
    std::vector<std::string> arguments;  // argv, argv[0] included
    std::filesystem::path workingDirectory;
    std::vector<std::string> environment;  // "NAME=value" entries
};

// The exit status of the run (128 + signal number when a signal ended it), or nullopt when
// the program could not be started at all.
std::optional<int> runAndWait(const ChildRun& run);

// Two programs joined by a pipe (the first one's output is the second one's input); the
// second one's exit status.
std::optional<int> runPipeAndWait(const ChildRun& first, const ChildRun& second);

// The current environment with each named variable set to its value, or removed when the
// value is nullopt.
std::vector<std::string> childEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

}  // namespace meridian::linuxhost
