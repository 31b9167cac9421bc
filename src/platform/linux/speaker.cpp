// Tones through the sound system's command-line player, fed from a pipe that holds the whole
// tone, so the station writes it at once and never waits for the player.
#include "platform/linux/speaker.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/linux/process.h"

extern char** environ;

namespace meridian::linuxhost {

namespace {

constexpr double kLowestHertz = 20;
constexpr double kHighestHertz = 10'000;  // below half the sample rate
constexpr unsigned char kSilence = 128;
constexpr unsigned char kSwing = 48;

std::vector<std::string> findPlayer() {
    const char* setting = std::getenv("MERIDIAN_SOUND");
    if (setting != nullptr && std::strcmp(setting, "off") == 0) return {};
    const std::string rate = std::to_string(kToneSampleRate);
    if (auto aplay = findOnPath("aplay"))
        return {aplay->string(), "-q", "-t", "raw", "-f", "U8", "-r", rate, "-c", "1", "-"};
    if (auto paplay = findOnPath("paplay"))
        return {paplay->string(), "--raw", "--format=u8", "--rate=" + rate, "--channels=1"};
    if (auto play = findOnPath("play"))
        return {play->string(), "-q", "-t", "raw", "-e", "unsigned", "-b", "8", "-r", rate, "-c", "1", "-"};
    return {};
}

}  // namespace

std::string squareWaveSamples(double hertz, std::int64_t micros) {
    if (!(hertz > 0) || micros <= 0) return {};
    micros = std::min(micros, kLongestToneMicros);
    const auto count = static_cast<std::size_t>(micros * kToneSampleRate / 1'000'000);
    std::string samples(count, static_cast<char>(kSilence));
    const double samplesPerHalfWave = kToneSampleRate / (2.0 * hertz);
    for (std::size_t i = 0; i < count; ++i) {
        const bool high = static_cast<long>(std::floor(static_cast<double>(i) / samplesPerHalfWave)) % 2 == 0;
        samples[i] = static_cast<char>(high ? kSilence + kSwing : kSilence - kSwing);
    }
    return samples;
}

Speaker::Speaker() : player_(findPlayer()) {}

Speaker::~Speaker() {
    // A tone still sounding ends by itself; only collect it if it already has.
    reap();
}

void Speaker::reap() {
    if (playing_ <= 0) return;
    int status = 0;
    if (::waitpid(playing_, &status, WNOHANG) != 0) playing_ = -1;
}

void Speaker::startTone(double hertz, std::int64_t micros) {
    reap();
    if (player_.empty() || playing_ > 0 || !(hertz >= kLowestHertz && hertz <= kHighestHertz) || micros <= 0) return;
    const std::string samples = squareWaveSamples(hertz, micros);
    if (samples.empty()) return;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    // Room for the whole tone, so the write below never blocks.
    ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(samples.size()) + 4096);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    // Its own process group, so a Ctrl-C at the terminal does not reach it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> arguments = player_;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = ::posix_spawn(&pid, arguments[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    if (status != 0) {
        ::close(ends[1]);
        player_.clear();  // a player that cannot start stays silent from now on
        return;
    }
    playing_ = pid;
    std::string_view rest = samples;
    while (!rest.empty()) {
        ssize_t written = ::write(ends[1], rest.data(), rest.size());
        if (written > 0) {
            rest.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the pipe is full or the player left: the rest of the tone is dropped
        }
    }
    ::close(ends[1]);
}

}  // namespace meridian::linuxhost
