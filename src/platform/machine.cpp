// The backend-independent half of the machine: the key queue and hot-key dispatch at step
// boundaries, the idle rule for empty polls, channels 1 and 2 over the backend's ports, timed
// waits, the clock texts, line input, the FILES listing and the run-time debug file.
// The backends (Linux, simulated) provide the devices, the clock and the waiting itself.
#include "platform/machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/control.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "platform/line_assembler.h"
#include "platform/shell.h"

namespace meridian {

namespace {

// Bytes a channel holds for the program; beyond this they stay in the port.
constexpr std::size_t kChannelBufferBytes = 64 * 1024;
constexpr Micros kReadLineTimeoutMicros = 30'000'000;
constexpr int kFilesColumnWidth = 18;
constexpr int kFilesPerRow = 4;

// The hot key (1..10) an F-key code names, 0 for any other key.
int hotKeyNumber(const std::string& key) {
    if (key.size() != 2 || key[0] != '\0') return 0;
    const auto scan = static_cast<unsigned char>(key[1]);
    if (scan < keys::kF1 || scan > keys::kF10) return 0;
    return scan - keys::kF1 + 1;
}

bool validHotKey(int n) {
    return n >= 1 && n <= 10;
}

Micros secondsToMicros(double seconds) {
    if (!(seconds > 0)) return 0;  // also catches NaN
    constexpr double kLongestWaitSeconds = 400.0 * 24 * 3600;
    return static_cast<Micros>(std::llround(std::min(seconds, kLongestWaitSeconds) * 1e6));
}

std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// "NAME    .EXT" as the old FILES statement showed a name.
std::string filesColumnName(const DirEntry& entry) {
    std::string base = entry.name;
    std::string extension;
    const auto dot = entry.name.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        base = entry.name.substr(0, dot);
        extension = entry.name.substr(dot + 1);
    }
    base.resize(8, ' ');
    extension.resize(3, ' ');
    std::string shown = base + "." + extension;
    shown += entry.isDirectory ? "<DIR>" : "     ";
    return shown;
}

struct HotKeyHold {
    explicit HotKeyHold(int& hold) : hold_(hold) { ++hold_; }
    ~HotKeyHold() { --hold_; }
    HotKeyHold(const HotKeyHold&) = delete;
    HotKeyHold& operator=(const HotKeyHold&) = delete;
    int& hold_;
};

}  // namespace

Machine::Machine(std::filesystem::path driveRoot) : drive_(std::move(driveRoot)) {
    hotKeyStates_.fill(HotKeyState::Off);
    hotKeyPending_.fill(false);
}

Machine::~Machine() = default;

// --- keyboard ---------------------------------------------------------------------------------

std::string Machine::inkey() {
    stepBoundary();
    if (keyQueue_.empty()) {
        emptyPoll();
        return "";
    }
    std::string key = std::move(keyQueue_.front());
    keyQueue_.pop_front();
    progress();
    return key;
}

std::string Machine::keyCheckNoWait() {
    stepBoundary();
    if (keyQueue_.empty()) return "";
    std::string key = std::move(keyQueue_.front());
    keyQueue_.pop_front();
    progress();
    return key;
}

std::string Machine::waitKey() {
    for (;;) {
        stepBoundary();
        if (!keyQueue_.empty()) {
            std::string key = std::move(keyQueue_.front());
            keyQueue_.pop_front();
            progress();
            return key;
        }
        constexpr Micros kKeyWaitSliceMicros = 1'000'000;
        waitTakingLineInput(monotonicMicros() + kKeyWaitSliceMicros);
    }
}

bool Machine::keyWaiting() {
    stepBoundary();
    if (!keyQueue_.empty()) return true;
    emptyPoll();
    return false;
}

std::string Machine::inputLine(std::string_view prompt, std::size_t maxLength) {
    screen_.print(prompt);
    std::string line;
    for (;;) {
        const std::string key = waitKey();
        if (key.size() != 1) continue;  // extended keys do not edit the line
        const char ch = key[0];
        if (ch == keys::kEnter) break;
        if (ch == keys::kBackspace) {
            if (!line.empty()) {
                line.pop_back();
                screen_.print("\b \b");
            }
            continue;
        }
        if (static_cast<unsigned char>(ch) < 32 || line.size() >= maxLength) continue;
        line += ch;
        screen_.print(key);
    }
    screen_.print("\r");
    present();
    return line;
}

// --- hot keys ---------------------------------------------------------------------------------

void Machine::bindHotKey(int n, std::function<void()> handler) {
    if (!validHotKey(n)) return;
    hotKeyHandlers_[static_cast<std::size_t>(n)] = std::move(handler);
}

void Machine::setHotKey(int n, HotKeyState state) {
    if (!validHotKey(n)) return;
    const auto index = static_cast<std::size_t>(n);
    hotKeyStates_[index] = state;
    // A key switched off forgets a press it was holding, as the old KEY(n) OFF did.
    if (state == HotKeyState::Off) hotKeyPending_[index] = false;
}

void Machine::setAllHotKeys(HotKeyState state) {
    for (int n = 1; n <= 10; ++n) setHotKey(n, state);
}

HotKeyState Machine::hotKeyState(int n) const {
    if (!validHotKey(n)) return HotKeyState::Off;
    return hotKeyStates_[static_cast<std::size_t>(n)];
}

void Machine::stepBoundary() {
    pumpKeys();
    dispatchHotKeys();
    present();
    if (!stopRaised_ && stopHolds_ == 0 && stopRequested()) {
        stopRaised_ = true;
        debug("stop requested: the program ends");
        throw StopRequest{};
    }
}

bool Machine::stopRequested() {
    if (!stopAsked_ && stopSignalled()) stopAsked_ = true;
    return stopAsked_;
}

void Machine::pumpKeys() {
    // Bounded: keys the program does not read stay with the backend's device instead.
    constexpr std::size_t kKeyQueueBound = 4096;
    while (keyQueue_.size() < kKeyQueueBound) {
        std::optional<std::string> key = readDeviceKey();
        if (!key) break;
        if (key->empty()) break;
        keyQueue_.push_back(std::move(*key));
    }
}

// Runs the handlers of waiting F keys that are bound and On; while a handler runs (the hold),
// presses are only remembered and run once it has returned.
void Machine::dispatchHotKeys() {
    for (;;) {
        int toRun = 0;
        for (auto it = keyQueue_.begin(); it != keyQueue_.end();) {
            const int n = hotKeyNumber(*it);
            const auto index = static_cast<std::size_t>(n);
            if (n == 0 || hotKeyStates_[index] == HotKeyState::Off ||
                (hotKeyStates_[index] == HotKeyState::On && !hotKeyHandlers_[index])) {
                ++it;
                continue;
            }
            it = keyQueue_.erase(it);
            if (hotKeyStates_[index] == HotKeyState::Stop || hotKeyHold_ > 0) {
                hotKeyPending_[index] = true;
                continue;
            }
            toRun = n;
            break;
        }
        if (toRun == 0 && hotKeyHold_ == 0) {
            for (int n = 1; n <= 10; ++n) {
                const auto index = static_cast<std::size_t>(n);
                if (hotKeyPending_[index] && hotKeyStates_[index] == HotKeyState::On && hotKeyHandlers_[index]) {
                    hotKeyPending_[index] = false;
                    toRun = n;
                    break;
                }
            }
        }
        if (toRun == 0) return;
        progress();
        ++hotKeyRuns_;
        // A copy, so a handler that rebinds its own key does not destroy itself while running.
        const std::function<void()> handler = hotKeyHandlers_[static_cast<std::size_t>(toRun)];
        HotKeyHold hold(hotKeyHold_);
        handler();
    }
}

// --- idle rule --------------------------------------------------------------------------------

void Machine::emptyPoll() {
    if (progressSinceEmptyPoll_) {
        progressSinceEmptyPoll_ = false;
        return;
    }
    fillAllChannels();
    std::vector<SerialPort*> watched;
    for (int channel = 1; channel <= 2; ++channel) {
        Channel& ch = channels_[static_cast<std::size_t>(channel)];
        if (ch.port && !ch.failed && ch.received.empty()) watched.push_back(ch.port.get());
    }
    waitForInput(monotonicMicros() + kIdleStepMicros, watched);
}

void Machine::fillAllChannels() {
    for (int channel = 1; channel <= 2; ++channel) {
        Channel& ch = channels_[static_cast<std::size_t>(channel)];
        if (!ch.port) continue;
        // A failing device is reported by the next operation on its channel, not by a wait.
        try {
            fillFromPort(ch);
        } catch (const DosError&) {}
    }
}

void Machine::waitUntil(Micros deadline, bool keyEnds, bool runHotKeys) {
    const std::uint64_t runsAtStart = hotKeyRuns_;
    // A timed wait of an idle step or more (a tone, a sleep) has already waited: the empty poll
    // that follows it need not wait another step.
    if (deadline - monotonicMicros() >= kIdleStepMicros) progressSinceEmptyPoll_ = true;
    // A tone or a short sleep need not wake for what comes on the lines: their own buffers hold
    // what that long brings, and it is read when the wait is over. A pause (the short waits
    // that give a TNC time to answer) takes the lines in as they come.
    const bool pause = runHotKeys && !keyEnds;
    const bool watchLines = pause || deadline - monotonicMicros() > kLineHoldMicros;
    for (;;) {
        if (runHotKeys) {
            stepBoundary();
        } else {
            pumpKeys();
            present();
        }
        if (keyEnds && (!keyQueue_.empty() || hotKeyRuns_ != runsAtStart)) return;
        if (monotonicMicros() >= deadline) return;
        if (watchLines) {
            waitTakingLineInput(deadline);
        } else {
            waitForInput(deadline, {});
        }
    }
}

// Waits for any input while the lines keep being emptied into the channels, so that a long wait
// (a sleep, a key prompt, a line read on the other channel) never overruns a device's buffer.
void Machine::waitTakingLineInput(Micros deadline) {
    // What arrives (or fails) while the lines are emptied is news for the caller: no wait then.
    std::array<std::pair<std::size_t, bool>, 3> before{};
    for (int channel = 1; channel <= 2; ++channel) {
        const Channel& ch = channels_[static_cast<std::size_t>(channel)];
        before[static_cast<std::size_t>(channel)] = {ch.received.size(), ch.failed};
    }
    fillAllChannels();
    for (int channel = 1; channel <= 2; ++channel) {
        const Channel& ch = channels_[static_cast<std::size_t>(channel)];
        if (ch.port && before[static_cast<std::size_t>(channel)] != std::pair{ch.received.size(), ch.failed}) return;
    }
    std::vector<SerialPort*> watched;
    for (int channel = 1; channel <= 2; ++channel) {
        Channel& ch = channels_[static_cast<std::size_t>(channel)];
        if (ch.port && !ch.failed && ch.received.size() < kChannelBufferBytes) watched.push_back(ch.port.get());
    }
    waitForInput(deadline, watched);
}

// --- serial channels --------------------------------------------------------------------------

Machine::Channel& Machine::openChannelOrThrow(int channel) {
    if (channel != 1 && channel != 2)
        throw DosError(kBadFileNameOrNumber, "Bad file number " + std::to_string(channel));
    Channel& ch = channels_[static_cast<std::size_t>(channel)];
    if (!ch.port) throw DosError(kBadFileNameOrNumber, "Channel " + std::to_string(channel) + " is not open");
    return ch;
}

// A port that failed is reported only once the program has read what came before the failure.
void Machine::fillFromPort(Channel& ch) {
    if (!ch.port || ch.received.size() >= kChannelBufferBytes) return;
    try {
        ch.port->receiveAvailable(ch.received, kChannelBufferBytes - ch.received.size());
        ch.failed = false;
    } catch (const DosError&) {
        // A device that went away stays readable for poll(); watching it would spin.
        ch.failed = true;
        if (!ch.received.empty()) return;
        throw;
    }
}

void Machine::openChannel(int channel, std::string_view openText) {
    if (channel != 1 && channel != 2)
        throw DosError(kBadFileNameOrNumber, "Bad file number " + std::to_string(channel));
    stepBoundary();
    const SerialSettings settings = parseOpenText(openText);
    closeChannel(channel);
    std::unique_ptr<SerialPort> opened = openPort(settings);
    if (!opened) throw DosError(kDeviceUnavailable, "Device unavailable: " + settings.device);
    Channel& ch = channels_[static_cast<std::size_t>(channel)];
    ch.port = std::move(opened);
    ch.openText = std::string(openText);
    ch.received.clear();
    ch.failed = false;
    debug("open channel " + std::to_string(channel) + " " + ch.openText);
}

void Machine::closeChannel(int channel) {
    if (channel != 1 && channel != 2)
        throw DosError(kBadFileNameOrNumber, "Bad file number " + std::to_string(channel));
    Channel& ch = channels_[static_cast<std::size_t>(channel)];
    ch.port.reset();
    ch.openText.clear();
    ch.received.clear();
    ch.failed = false;
}

void Machine::closeAllChannels() {
    closeChannel(1);
    closeChannel(2);
}

bool Machine::channelOpen(int channel) const {
    if (channel != 1 && channel != 2) return false;
    return channels_[static_cast<std::size_t>(channel)].port != nullptr;
}

std::string Machine::channelOpenText(int channel) const {
    if (!channelOpen(channel)) return "";
    return channels_[static_cast<std::size_t>(channel)].openText;
}

std::size_t Machine::bytesWaiting(int channel) {
    openChannelOrThrow(channel);
    stepBoundary();
    // The hot-key handler may have closed the channel.
    Channel& ch = openChannelOrThrow(channel);
    fillFromPort(ch);
    if (ch.received.empty()) {
        emptyPoll();
        Channel& after = openChannelOrThrow(channel);
        fillFromPort(after);
        return after.received.size();
    }
    progress();
    return ch.received.size();
}

std::size_t Machine::bytesWaitingNoWait(int channel) {
    openChannelOrThrow(channel);
    stepBoundary();
    Channel& ch = openChannelOrThrow(channel);
    fillFromPort(ch);
    if (!ch.received.empty()) progress();
    return ch.received.size();
}

std::string Machine::readBytes(int channel, std::size_t count) {
    openChannelOrThrow(channel);
    stepBoundary();
    Channel& ch = openChannelOrThrow(channel);
    fillFromPort(ch);
    const std::size_t n = std::min(count, ch.received.size());
    std::string taken = ch.received.substr(0, n);
    ch.received.erase(0, n);
    if (n > 0) {
        progress();
    } else if (count > 0) {
        emptyPoll();
    }
    return taken;
}

std::optional<std::string> Machine::takeBufferedLine(Channel& ch) {
    // A line longer than the whole buffer is handed over as it is rather than stall.
    return takeLineFrom(ch.received,
                        {kChannelBufferBytes, LineFeedAtStart::Kept, LongLine::GivenAtBound, LineEnd::Removed});
}

// One step of a line read: the step boundary, what the port has, and a whole line when one is
// there. A line that has failed with no line left in the buffer can never end: error 57.
std::optional<std::string> Machine::lineReadStep(int channel, Channel*& chOut) {
    openChannelOrThrow(channel);
    stepBoundary();
    Channel& ch = openChannelOrThrow(channel);
    chOut = &ch;
    fillFromPort(ch);
    if (std::optional<std::string> line = takeBufferedLine(ch)) {
        progress();
        return line;
    }
    if (ch.failed)
        throw DosError(kDeviceIoError,
                       "Device I/O error: the line on channel " + std::to_string(channel) +
                           " is gone before the end of its last line");
    return std::nullopt;
}

std::string Machine::readLine(int channel) {
    Micros lastArrival = monotonicMicros();
    std::size_t seen = 0;
    for (;;) {
        Channel* ch = nullptr;
        if (std::optional<std::string> line = lineReadStep(channel, ch)) return std::move(*line);
        const Micros now = monotonicMicros();
        if (ch->received.size() != seen) {
            seen = ch->received.size();
            lastArrival = now;
        }
        if (now - lastArrival >= kReadLineTimeoutMicros)
            throw DosError(kDeviceTimeout, "Device timeout on channel " + std::to_string(channel));
        waitTakingLineInput(lastArrival + kReadLineTimeoutMicros);
    }
}

std::optional<std::string> Machine::readLineWithin(int channel, Micros waitMicros) {
    const Micros deadline = monotonicMicros() + std::max<Micros>(waitMicros, 0);
    for (;;) {
        Channel* ch = nullptr;
        if (std::optional<std::string> line = lineReadStep(channel, ch)) return line;
        if (!keyQueue_.empty() || monotonicMicros() >= deadline) return std::nullopt;
        waitTakingLineInput(deadline);
    }
}

std::string Machine::peekBytes(int channel, std::size_t count) {
    const Channel& ch = openChannelOrThrow(channel);
    return ch.received.substr(0, std::min(count, ch.received.size()));
}

void Machine::write(int channel, std::string_view text) {
    openChannelOrThrow(channel);
    stepBoundary();
    Channel& ch = openChannelOrThrow(channel);
    ch.port->send(text);
}

void Machine::writeLine(int channel, std::string_view text) {
    std::string line(text);
    line += '\r';
    write(channel, line);
}

void Machine::adoptChannel(int channel, std::unique_ptr<SerialPort> port, std::string openText) {
    if (channel != 1 && channel != 2)
        throw DosError(kBadFileNameOrNumber, "Bad file number " + std::to_string(channel));
    Channel& ch = channels_[static_cast<std::size_t>(channel)];
    ch.port = std::move(port);
    ch.openText = std::move(openText);
    ch.received.clear();
    ch.failed = false;
}

SerialPort* Machine::port(int channel) const {
    if (channel != 1 && channel != 2) return nullptr;
    return channels_[static_cast<std::size_t>(channel)].port.get();
}

// --- speaker, waiting, clock ------------------------------------------------------------------

void Machine::tone(double hertz, double ticks) {
    const Micros duration = secondsToMicros(ticks / kTicksPerSecond);
    startTone(hertz, duration);
    waitUntil(monotonicMicros() + duration, false, false);
}

void Machine::sleepSeconds(double seconds) {
    waitUntil(monotonicMicros() + secondsToMicros(seconds), true, true);
}

void Machine::pause(Micros duration) {
    waitUntil(monotonicMicros() + std::max<Micros>(duration, 0), false, true);
}

void Machine::waitForByteOrKey(Micros deadline, std::initializer_list<int> channels) {
    const std::uint64_t runsAtStart = hotKeyRuns_;
    for (;;) {
        stepBoundary();
        if (!keyQueue_.empty() || hotKeyRuns_ != runsAtStart) return;
        fillAllChannels();
        for (const int channel : channels) {
            if (channel != 1 && channel != 2) continue;
            const Channel& ch = channels_[static_cast<std::size_t>(channel)];
            if (ch.port && (!ch.received.empty() || ch.failed)) return;
        }
        if (monotonicMicros() >= deadline) return;
        waitTakingLineInput(deadline);
    }
}

LocalTime Machine::now() {
    stepBoundary();
    emptyPoll();
    return readClock();
}

LocalTime Machine::nowNoWait() {
    stepBoundary();
    return readClock();
}

std::string Machine::dateTextOf(const LocalTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", time.month, time.day, time.year);
    return text;
}

std::string Machine::timeTextOf(const LocalTime& time) {
    return twoDigits(time.hour) + ":" + twoDigits(time.minute) + ":" + twoDigits(time.second);
}

std::string Machine::dateText() {
    return dateTextOf(now());
}

std::string Machine::timeText() {
    return timeTextOf(now());
}

double Machine::timerSeconds() {
    const LocalTime time = now();
    return time.hour * 3600.0 + time.minute * 60.0 + time.second + time.microsecond / 1e6;
}

// Counted as an empty poll too, so a loop that only watches the clock still lets time pass.
Micros Machine::clockMicros() {
    stepBoundary();
    emptyPoll();
    return monotonicMicros();
}

Micros Machine::clockMicrosNoWait() {
    stepBoundary();
    return monotonicMicros();
}

// --- files, shell -----------------------------------------------------------------------------

void Machine::listFiles(std::string_view dosPattern) {
    stepBoundary();
    const std::vector<DirEntry> entries = drive_.list(dosPattern);
    std::string heading = drive_.currentDirectory();
    screen_.printLine(heading);
    std::string row;
    int inRow = 0;
    for (const DirEntry& entry : entries) {
        std::string shown = filesColumnName(entry);
        shown.resize(kFilesColumnWidth, ' ');
        row += shown;
        if (++inRow == kFilesPerRow) {
            screen_.printLine(row);
            row.clear();
            inRow = 0;
        }
    }
    if (inRow > 0) screen_.printLine(row);
    if (const std::optional<std::uint64_t> free = drive_.freeBytes())
        screen_.printLine(std::to_string(*free) + " Bytes free");
    present();
}

int Machine::runCommand(std::string_view commandLine) {
    stepBoundary();
    debug("run " + std::string(commandLine));
    return runDosCommand(*this, commandLine);
}

// --- debug ------------------------------------------------------------------------------------

void Machine::debug(std::string_view text) {
    if (!debugChecked_) {
        debugChecked_ = true;
        const char* path = std::getenv("MERIDIAN_DEBUG");
        if (path != nullptr && *path != '\0') {
            debugFile_ = std::unique_ptr<std::FILE, int (*)(std::FILE*)>(std::fopen(path, "ae"), &std::fclose);
        }
    }
    if (!debugFile_) return;
    // Each line begins with the machine's date and time (read without a step boundary, so a
    // debug line never runs a hot key).
    const LocalTime time = readClock();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d.%03d ", time.month, time.day, time.year,
                  time.hour, time.minute, time.second, time.microsecond / 1000);
    std::fputs(stamp, debugFile_.get());
    std::fwrite(text.data(), 1, text.size(), debugFile_.get());
    std::fputc('\n', debugFile_.get());
    std::fflush(debugFile_.get());
}

std::string Machine::quietTimestamp() {
    const LocalTime time = readClock();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d", time.month, time.day, time.year, time.hour,
                  time.minute, time.second);
    return stamp;
}

}  // namespace meridian
