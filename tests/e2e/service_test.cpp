// The station as a system service: the unit passes systemd's own check and stops the console
// cleanly, the user comes from a sysusers snippet beside it, and the wrapper it runs keeps the
// real console in a tmux session, passes its log lines to the journal (its standard output)
// and, on stop, ends the console with SIGTERM and waits for it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "e2e/program_run.h"
#include "e2e/real_station.h"

namespace meridian::e2e {
namespace {

const std::filesystem::path kExamples = std::filesystem::path(MERIDIAN_SOURCE_DIR) / "examples";

std::optional<std::filesystem::path> onPath(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// The value of each "Key=" line of the unit's [Service] section (the last one of each key).
std::map<std::string, std::string> serviceSettings(const std::string& unit) {
    std::map<std::string, std::string> settings;
    std::istringstream in(unit);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') section = line;
        const std::size_t equals = line.find('=');
        if (section == "[Service]" && equals != std::string::npos)
            settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
}

TEST(ServiceUnit, StopsTheConsoleCleanlyAndPassesSystemdAnalyzeVerify) {
    const std::string unit = readHostFile(kExamples / "meridian.service");
    const std::map<std::string, std::string> service = serviceSettings(unit);
    ASSERT_TRUE(service.count("ExecStop")) << "no clean stop";
    EXPECT_EQ(service.at("ExecStop").find("kill-session"), std::string::npos)
        << "a stop that does not wait for the console";
    EXPECT_TRUE(service.count("TimeoutStopSec"));
    EXPECT_TRUE(service.count("Type") == 0 || service.at("Type") != "forking" || service.count("PIDFile"))
        << "Type=forking without a PID file";
    EXPECT_EQ(service.count("StandardError") ? service.at("StandardError") : "journal", "journal");
    const std::string user = service.count("User") ? service.at("User") : "";
    ASSERT_FALSE(user.empty());
    EXPECT_NE(readHostFile(kExamples / "meridian.sysusers").find("u " + user + " "), std::string::npos)
        << "the unit's user is made by the sysusers snippet beside it";

    const std::optional<std::filesystem::path> analyze = onPath("systemd-analyze");
    if (!analyze) GTEST_SKIP() << "systemd-analyze is not installed";
    // The unit as installed: the programs' directory is this build's, with the wrapper beside them.
    char pattern[] = "/tmp/meridian-unit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file(kExamples / "meridian-service", dir / "bin" / "meridian-service");
    std::string installed = unit;
    for (std::size_t at = installed.find("/opt/meridian/bin"); at != std::string::npos;
         at = installed.find("/opt/meridian/bin", at + 1))
        installed.replace(at, 17, (dir / "bin").string());
    std::ofstream(dir / "meridian.service") << installed;
    const ProgramRun verify = runProgramWith(*analyze, {"verify", (dir / "meridian.service").string()}, dir,
                                             {"PATH=/usr/bin:/bin", "SYSTEMD_LOG_LEVEL=warning"}, "", 60);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.err.find(".service:"), std::string::npos) << verify.err;
}

TEST(RealStation, TheServiceWrapperKeepsTheConsoleInTmuxAndStopsItWithSigterm) {
    if (!onPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set linkdelay 0.2\n");
    ASSERT_TRUE(station.startTncsim());
    const std::filesystem::path work = station.root().parent_path();
    const std::filesystem::path programs = work / "service-bin";
    std::filesystem::create_directories(programs);
    std::filesystem::copy_file(kExamples / "meridian-service", programs / "meridian-service");
    std::filesystem::create_symlink(std::filesystem::path(MERIDIAN_BIN_DIR) / "meridian", programs / "meridian");
    std::filesystem::create_directories(work / "tmux");
    const std::string socket = "meridian-test-" + std::to_string(::getpid());
    const std::vector<std::string> environment{"PATH=/usr/bin:/bin",
                                               "MERIDIAN_ROOT=" + station.root().string(),
                                               "MERIDIAN_PROGRAM_DIR=" MERIDIAN_BIN_DIR,
                                               "MERIDIAN_DEBUG=" + station.debugFile().string(),
                                               "MERIDIAN_TMUX_SOCKET=" + socket,
                                               "TMUX_TMPDIR=" + (work / "tmux").string(),
                                               "RUNTIME_DIRECTORY=" + (work / "run").string(),
                                               "HOME=" + work.string()};

    // "start" runs for as long as the console: in a child, its output collected meanwhile.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t starter = ::fork();
    if (starter == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(station.root().c_str()) != 0) ::_exit(126);
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string script = (programs / "meridian-service").string();
        char* const argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>(script.c_str()),
                              const_cast<char*>("start"), nullptr};
        ::execve("/bin/sh", argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    std::string journal;
    auto collect = [&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
            journal.append(buffer, static_cast<std::size_t>(got));
    };
    const bool ready = station.waitUntil(
        [&] {
            collect();
            return countOf(station.debugText(), "console: PBBS-ready mode") >= 1;
        },
        40);
    EXPECT_TRUE(ready) << station.debugText();

    const ProgramRun stop = runProgramWith("/bin/sh", {(programs / "meridian-service").string(), "stop"},
                                           station.root(), environment, "", 60);
    EXPECT_EQ(stop.status, 0) << stop.out << stop.err;
    int status = -1;
    const bool ended = station.waitUntil(
        [&] {
            collect();
            return ::waitpid(starter, &status, WNOHANG) == starter;
        },
        20);
    if (!ended) {
        ::kill(starter, SIGKILL);
        ::waitpid(starter, &status, 0);
        runProgramWith("/usr/bin/tmux", {"-L", socket, "kill-server"}, work, environment, "");
    }
    collect();
    ::close(out[0]);
    EXPECT_TRUE(ended) << "the service's main process outlived the console";
    EXPECT_NE(journal.find(" MERIDIAN: cold start\n"), std::string::npos) << journal;
    EXPECT_NE(
        runProgramWith("/usr/bin/tmux", {"-L", socket, "has-session", "-t", "meridian"}, work, environment, "").status,
        0)
        << "the session is still there";
}

}  // namespace
}  // namespace meridian::e2e
