// The radio for the station-to-station tests: two or three Dire Wolf soundcard modems on one
// machine without sound hardware, joined by radioair into one 1200-baud AFSK channel. Each
// modem reads its receive audio from a UDP port and writes its transmit audio to an ALSA file
// PCM (in an .asoundrc under a scratch HOME) that runs "radioair feed"; "radioair channel" mixes
// and paces the audio in real time, with silence between transmissions. Every wait is bounded;
// every process started here is ended here, by its id.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/real_station.h"
#include "host_files.h"

namespace meridian::radio {

constexpr const char* kDirewolf = "/usr/bin/direwolf";
// The audio every modem and the channel use: signed 16-bit little-endian mono at this rate.
constexpr int kSampleRate = 44100;  // Hz
// The modems' channel-access and turnaround settings, written into every configuration; the
// benchmark's line time counts them.
constexpr int kTxDelayTens = 30;   // TXDELAY, in 10 ms units: flags before each transmission
constexpr int kTxTailTens = 10;    // TXTAIL, in 10 ms units
constexpr int kSlotTimeTens = 10;  // SLOTTIME, in 10 ms units
constexpr int kPersist = 63;       // PERSIST, 0-255
constexpr int kFrackSeconds = 4;   // FRACK
constexpr int kMaxFrame = 4;       // MAXFRAME and EMAXFRAME (Dire Wolf to Dire Wolf is AX.25 2.2)
constexpr int kModemPaclen = 256;  // PACLEN: the longest I frame the modem sends

// The ports of this harness, for up to three modems: AGW (TCP) in 8200-8295, audio (UDP) in
// 7200-7295; `base` (0-15) keeps two channels' ports apart.
inline int agwPortOf(int base, int modem) {
    return 8200 + 6 * base + modem;
}
inline int receivePortOf(int base, int modem) {
    return 7200 + 6 * base + 2 * modem;
}
inline int transmitPortOf(int base, int modem) {
    return 7200 + 6 * base + 2 * modem + 1;
}
// A TCP port of the same block for a program beside modem `modem` (its TNC's line).
inline int stationPortOf(int base, int modem) {
    return 8200 + 6 * base + 3 + modem;
}

inline bool direwolfPresent() {
    return ::access(kDirewolf, X_OK) == 0;
}

class RadioChannel {
public:
    // One modem per call (its MYCALL); `base` picks the ports (see agwPortOf).
    RadioChannel(std::filesystem::path binDir, std::vector<std::string> calls, int base)
        : bin_(std::move(binDir)), calls_(std::move(calls)), base_(base) {
        char pattern[] = "/tmp/meridian-radio-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        std::filesystem::create_directories(dir_ / "home");
    }
    RadioChannel(const RadioChannel&) = delete;
    RadioChannel& operator=(const RadioChannel&) = delete;

    ~RadioChannel() {
        stop();
        std::error_code ignored;
        if (std::getenv("MERIDIAN_E2E_KEEP") == nullptr) std::filesystem::remove_all(dir_, ignored);
    }

    int agwPort(int modem) const { return agwPortOf(base_, modem); }
    const std::filesystem::path& dir() const { return dir_; }
    std::string modemLog(int modem) const { return readHostFile(logOf(modem)); }
    pid_t modemPid(int modem) const { return modems_.at(static_cast<std::size_t>(modem)); }

    // One more line of a modem's configuration (before start()), such as "V20 N0FFF": the
    // stations it reaches with AX.25 v2.0 only.
    void addModemLine(int modem, const std::string& line) { extraLines_[modem] += line + "\n"; }

    // Starts the channel and the modems; true once every modem serves its AGW port.
    bool start() {
        std::ofstream asound(dir_ / "home" / ".asoundrc");
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            const int modem = static_cast<int>(i);
            asound << "pcm.radio" << modem << " {\n  type file\n  slave.pcm \"null\"\n  file \"|"
                   << (bin_ / "radioair").string() << " feed 127.0.0.1:" << transmitPortOf(base_, modem)
                   << "\"\n  format \"raw\"\n}\n";
            std::ofstream(configOf(modem))
                << "ADEVICE UDP:" << receivePortOf(base_, modem) << " radio" << modem << "\nARATE " << kSampleRate
                << "\nACHANNELS 1\nCHANNEL 0\nMYCALL " << calls_[i] << "\nMODEM 1200\nTXDELAY " << kTxDelayTens
                << "\nTXTAIL " << kTxTailTens << "\nSLOTTIME " << kSlotTimeTens << "\nPERSIST " << kPersist
                << "\nDWAIT 0\nFRACK " << kFrackSeconds << "\nMAXFRAME " << kMaxFrame << "\nEMAXFRAME " << kMaxFrame
                << "\nPACLEN " << kModemPaclen << "\nAGWPORT " << agwPort(modem) << "\nKISSPORT 0\n"
                << extraLines_[modem];
        }
        asound.close();
        std::vector<std::string> air = {(bin_ / "radioair").string(), "channel", "--rate", std::to_string(kSampleRate)};
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            const int modem = static_cast<int>(i);
            air.push_back("--modem");
            air.push_back(std::to_string(transmitPortOf(base_, modem)) + ":" +
                          std::to_string(receivePortOf(base_, modem)));
        }
        channel_ = spawn(air, dir_ / "channel.log");
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            const int modem = static_cast<int>(i);
            modems_.push_back(spawn({kDirewolf, "-t", "0", "-c", configOf(modem).string()}, logOf(modem)));
        }
        for (std::size_t i = 0; i < calls_.size(); ++i) {
            const std::string ready = "on port " + std::to_string(agwPort(static_cast<int>(i)));
            const std::int64_t deadline = e2e::monotonicMillis() + 20'000;
            while (modemLog(static_cast<int>(i)).find(ready) == std::string::npos) {
                if (e2e::monotonicMillis() > deadline || ::waitpid(modems_[i], nullptr, WNOHANG) != 0) return false;
                ::poll(nullptr, 0, 50);
            }
        }
        return ::waitpid(channel_, nullptr, WNOHANG) == 0;
    }

    void stop() {
        for (pid_t& modem : modems_) end(modem);
        modems_.clear();
        end(channel_);
    }

    // Ends one modem (a modem that goes away while the station runs).
    void stopModem(int modem) { end(modems_.at(static_cast<std::size_t>(modem))); }

private:
    std::filesystem::path configOf(int modem) const { return dir_ / ("modem" + std::to_string(modem) + ".conf"); }
    std::filesystem::path logOf(int modem) const { return dir_ / ("modem" + std::to_string(modem) + ".log"); }

    pid_t spawn(std::vector<std::string> arguments, const std::filesystem::path& log) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("HOME", (dir_ / "home").c_str(), 1);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            const int none = ::open("/dev/null", O_RDONLY);
            if (none >= 0) ::dup2(none, 0);
            ::chdir(dir_.c_str());
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return child;
    }

    static void end(pid_t& child) {
        if (child <= 0) return;
        ::kill(child, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid(child, nullptr, WNOHANG) == 0; ++i) ::poll(nullptr, 0, 20);
        if (::waitpid(child, nullptr, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        child = -1;
    }

    std::filesystem::path bin_;
    std::vector<std::string> calls_;
    int base_;
    std::filesystem::path dir_;
    pid_t channel_ = -1;
    std::vector<pid_t> modems_;
    std::map<int, std::string> extraLines_;
};

}  // namespace meridian::radio
