// The PC speaker on Linux: a tone becomes a short square wave played by the sound system's
// command-line player (aplay, paplay or sox's play, whichever is on PATH) in the background.
// Never blocks and never fails: without a player, with $MERIDIAN_SOUND "off", or while the
// previous tone still plays, a tone is silent (the machine still waits its duration).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace meridian::linuxhost {

constexpr int kToneSampleRate = 22'050;                 // samples per second, 8-bit unsigned mono
constexpr std::int64_t kLongestToneMicros = 2'000'000;  // longer tones are cut to this

// `micros` of a square wave at `hertz` as 8-bit unsigned samples at kToneSampleRate.
std::string squareWaveSamples(double hertz, std::int64_t micros);

class Speaker {
public:
    Speaker();
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    void startTone(double hertz, std::int64_t micros);
    bool audible() const { return !player_.empty(); }

private:
    void reap();

    std::vector<std::string> player_;  // the player's argument vector, empty = silent
    pid_t playing_ = -1;
};

}  // namespace meridian::linuxhost
