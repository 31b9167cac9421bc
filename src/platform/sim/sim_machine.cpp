// The simulated machine: a clock that moves only while the program waits, event by event
// through the attached devices and the byte pacing of their lines; scripted keys; and the
// records of tones, shell lines and program runs that tests read back.
#include "platform/sim/sim_machine.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "platform/errors.h"

namespace meridian::sim {

namespace {

// Bytes the program may have written that the line has not yet carried; more makes send wait.
constexpr std::size_t kSendQueueBytes = 4096;
// Rounds of device work at one instant before the simulation calls a device broken.
constexpr int kMostRoundsPerInstant = 100'000;
constexpr Micros kMicrosPerDay = 86'400LL * 1'000'000;

// The key a device name is filed under: upper case, without a trailing ":".
std::string lineKey(std::string_view deviceName) {
    std::string key = upperCase(deviceName);
    if (!key.empty() && key.back() == ':') key.pop_back();
    return key;
}

// "C:\BBS\PBBS.EXE" -> "PBBS".
std::string programKey(std::string_view word) {
    const auto slash = word.find_last_of("\\/:");
    if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
    const auto dot = word.rfind('.');
    if (dot != std::string_view::npos && dot != 0) word = word.substr(0, dot);
    return upperCase(word);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthShifted = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthShifted + 2) / 5 + 1);
    const int month = static_cast<int>(monthShifted < 10 ? monthShifted + 3 : monthShifted - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

const std::string& emptyTranscript() {
    static const std::string kEmpty;
    return kEmpty;
}

}  // namespace

struct SimMachine::Line {
    Device* device = nullptr;  // null when detached
    Port* port = nullptr;      // the program's open side; null while the line is closed
    Micros byteMicros = 0;
    // Bytes on the way, with the time each reaches the far side.
    std::deque<std::pair<Micros, char>> toProgram;
    std::deque<std::pair<Micros, char>> toDevice;
    Micros toProgramFreeAt = 0;  // when the line towards the program is free for the next byte
    Micros toDeviceFreeAt = 0;
    std::string sent;
    std::string received;
    int failError = 0;
    int failCount = 0;
    // The device closed the line: gone for the program once the bytes before it have arrived.
    std::optional<Micros> hungUpAt;
};

class SimMachine::Port : public SerialPort {
public:
    Port(SimMachine& machine, Line& line, SerialSettings settings)
        : machine_(machine), line_(line), settings_(std::move(settings)) {}

    ~Port() override {
        if (line_.port != this) return;
        line_.port = nullptr;
        line_.toProgram.clear();  // what the program had not taken goes with the closed port
        if (line_.device) line_.device->lineClosed(machine_.now_);
    }

    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    void receiveAvailable(std::string& into, std::size_t limit) override {
        checkAttached();
        std::size_t taken = 0;
        while (taken < limit && !line_.toProgram.empty() && line_.toProgram.front().first <= machine_.now_) {
            const char byte = line_.toProgram.front().second;
            line_.toProgram.pop_front();
            into += byte;
            line_.received += byte;
            ++taken;
        }
        if (taken == 0 && line_.toProgram.empty() && hungUp())
            throw DosError(kDeviceIoError, "Device I/O error: " + settings_.device + " closed by the other end");
    }

    void send(std::string_view bytes) override {
        checkAttached();
        if (hungUp())
            throw DosError(kDeviceIoError, "Device I/O error: " + settings_.device + " closed by the other end");
        for (const char byte : bytes) {
            // A blocking write: the clock runs on until the line has room again.
            while (line_.toDevice.size() >= kSendQueueBytes) machine_.runUntil(line_.toDevice.front().first);
            checkAttached();
            const Micros start = std::max(machine_.now_, line_.toDeviceFreeAt);
            line_.toDeviceFreeAt = start + line_.byteMicros;
            line_.toDevice.emplace_back(line_.toDeviceFreeAt, byte);
            line_.sent += byte;
        }
    }

    const SerialSettings& settings() const override { return settings_; }

    // The earliest time a byte reaches the program, if any is on the way.
    // A line closed from the far end counts as an arrival too: a wait on it ends.
    std::optional<Micros> nextArrival() const {
        if (line_.toProgram.empty()) return line_.hungUpAt;
        return line_.toProgram.front().first;
    }

private:
    bool hungUp() const { return line_.hungUpAt && *line_.hungUpAt <= machine_.now_; }

    void checkAttached() const {
        if (line_.device == nullptr || line_.port != this)
            throw DosError(kDeviceIoError, "Device I/O error: " + settings_.device);
    }

    SimMachine& machine_;
    Line& line_;
    SerialSettings settings_;
};

SimMachine::SimMachine(std::filesystem::path driveRoot, LocalTime start)
    : Machine(std::move(driveRoot)), now_(toMicros(start)) {}

SimMachine::~SimMachine() {
    // The ports point into the lines, and the devices outlive us: let go of both first.
    closeAllChannels();
    for (auto& [name, line] : lines_) {
        if (line->device) letGo(*line->device);
    }
}

// --- clock ------------------------------------------------------------------------------------

Micros SimMachine::toMicros(const LocalTime& time) {
    const std::int64_t days = daysFromCivil(time.year, time.month, time.day);
    const std::int64_t seconds = days * 86'400 + time.hour * 3'600LL + time.minute * 60LL + time.second;
    return seconds * 1'000'000 + time.microsecond;
}

LocalTime SimMachine::fromMicros(Micros micros) {
    std::int64_t days = micros / kMicrosPerDay;
    Micros ofDay = micros % kMicrosPerDay;
    if (ofDay < 0) {
        ofDay += kMicrosPerDay;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    LocalTime time;
    time.year = static_cast<int>(date.year);
    time.month = date.month;
    time.day = date.day;
    const std::int64_t seconds = ofDay / 1'000'000;
    time.hour = static_cast<int>(seconds / 3'600);
    time.minute = static_cast<int>(seconds / 60 % 60);
    time.second = static_cast<int>(seconds % 60);
    time.microsecond = static_cast<int>(ofDay % 1'000'000);
    return time;
}

void SimMachine::advance(Micros duration) {
    runUntil(now_ + std::max<Micros>(duration, 0));
}

std::optional<Micros> SimMachine::nextEvent() const {
    std::optional<Micros> earliest;
    auto consider = [&earliest](Micros at) {
        if (!earliest || at < *earliest) earliest = at;
    };
    for (const auto& [name, line] : lines_) {
        if (!line->toDevice.empty()) consider(line->toDevice.front().first);
        if (line->device) {
            if (const std::optional<Micros> wake = line->device->nextWake()) consider(*wake);
        }
    }
    return earliest;
}

// Delivers the bytes that have reached their devices and runs the devices that are due, until
// nothing more is due at the present instant.
void SimMachine::runDueEvents() {
    for (int round = 0;; ++round) {
        if (round > kMostRoundsPerInstant)
            throw std::logic_error("a simulated device keeps asking to run at the same instant");
        bool ran = false;
        for (auto& [name, line] : lines_) {
            while (!line->toDevice.empty() && line->toDevice.front().first <= now_) {
                const auto [at, byte] = line->toDevice.front();
                line->toDevice.pop_front();
                if (line->device) line->device->receive(std::string_view(&byte, 1), at);
                ran = true;
            }
        }
        for (auto& [name, line] : lines_) {
            if (!line->device) continue;
            const std::optional<Micros> wake = line->device->nextWake();
            if (wake && *wake <= now_) {
                line->device->advance(now_);
                ran = true;
            }
        }
        if (!ran) return;
    }
}

void SimMachine::runUntil(Micros target) {
    for (;;) {
        runDueEvents();
        const std::optional<Micros> next = nextEvent();
        if (!next || *next > target) break;
        now_ = std::max(now_, *next);
    }
    now_ = std::max(now_, target);
}

void SimMachine::waitForInput(Micros deadline, const std::vector<SerialPort*>& watched) {
    ++inputWaits_;
    std::vector<const Port*> ports;
    for (SerialPort* candidate : watched) {
        if (const auto* port = dynamic_cast<const Port*>(candidate)) ports.push_back(port);
    }
    for (;;) {
        runDueEvents();
        if (!readyKeys_.empty()) return;
        if (!timedKeys_.empty() && timedKeys_.front().first <= now_) return;
        std::optional<Micros> earliestArrival;
        for (const Port* port : ports) {
            const std::optional<Micros> arrival = port->nextArrival();
            if (arrival && (!earliestArrival || *arrival < *earliestArrival)) earliestArrival = arrival;
        }
        if (earliestArrival && *earliestArrival <= now_) return;
        if (now_ >= deadline) return;
        Micros until = deadline;
        if (!timedKeys_.empty()) until = std::min(until, timedKeys_.front().first);
        if (earliestArrival) until = std::min(until, *earliestArrival);
        if (const std::optional<Micros> event = nextEvent()) until = std::min(until, *event);
        now_ = std::max(now_, until);
    }
}

// --- keys -------------------------------------------------------------------------------------

void SimMachine::typeKeys(std::string_view text) {
    for (const char ch : text) readyKeys_.emplace_back(1, ch);
}

void SimMachine::pressKey(std::string key) {
    if (!key.empty()) readyKeys_.push_back(std::move(key));
}

void SimMachine::pressKeyAt(Micros at, std::string key) {
    if (key.empty()) return;
    // After every key already set for the same time, so keys keep the order they were given.
    const auto place = std::upper_bound(timedKeys_.begin(), timedKeys_.end(), at,
                                        [](Micros time, const auto& entry) { return time < entry.first; });
    timedKeys_.emplace(place, at, std::move(key));
}

void SimMachine::pressKeyWhenShown(std::string screenText, std::string key) {
    if (!key.empty()) shownKeys_.emplace_back(std::move(screenText), std::move(key));
}

void SimMachine::promoteDueKeys() {
    auto due = timedKeys_.begin();
    while (due != timedKeys_.end() && due->first <= now_) {
        readyKeys_.push_back(std::move(due->second));
        ++due;
    }
    timedKeys_.erase(timedKeys_.begin(), due);
    for (auto it = shownKeys_.begin(); it != shownKeys_.end();) {
        if (screen().shows(it->first)) {
            readyKeys_.push_back(std::move(it->second));
            it = shownKeys_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<std::string> SimMachine::readDeviceKey() {
    promoteDueKeys();
    if (readyKeys_.empty()) return std::nullopt;
    std::string key = std::move(readyKeys_.front());
    readyKeys_.pop_front();
    return key;
}

// --- serial devices ---------------------------------------------------------------------------

// The device no longer reaches the line, nor the line the device.
void SimMachine::letGo(Device& device) {
    device.setOutput({});
    device.setHangUp({});
    device.setGone({});
}

SimMachine::Line* SimMachine::findLine(const std::string& deviceName) const {
    const auto found = lines_.find(lineKey(deviceName));
    return found == lines_.end() ? nullptr : found->second.get();
}

void SimMachine::attach(const std::string& deviceName, Device& device) {
    std::unique_ptr<Line>& slot = lines_[lineKey(deviceName)];
    if (!slot) slot = std::make_unique<Line>();
    Line* line = slot.get();
    if (line->device && line->device != &device) letGo(*line->device);
    line->device = &device;
    device.setGone([line] {
        line->device = nullptr;
        line->toDevice.clear();
    });
    // What the device says travels at line speed, one byte after another; while the line is
    // closed it goes nowhere, as on a real COM port nobody has open.
    device.setOutput([this, line](std::string_view bytes) {
        if (line->port == nullptr || line->hungUpAt) return;
        for (const char byte : bytes) {
            const Micros start = std::max(now_, line->toProgramFreeAt);
            line->toProgramFreeAt = start + line->byteMicros;
            line->toProgram.emplace_back(line->toProgramFreeAt, byte);
        }
    });
    device.setHangUp([this, line] {
        if (line->port == nullptr || line->hungUpAt) return;
        line->hungUpAt = std::max(now_, line->toProgramFreeAt);
    });
}

void SimMachine::detach(const std::string& deviceName) {
    Line* line = findLine(deviceName);
    if (line == nullptr || line->device == nullptr) return;
    letGo(*line->device);
    line->device = nullptr;
    line->toDevice.clear();
    line->toProgram.clear();
}

const std::string& SimMachine::sentTo(const std::string& deviceName) const {
    const Line* line = findLine(deviceName);
    return line ? line->sent : emptyTranscript();
}

const std::string& SimMachine::receivedFrom(const std::string& deviceName) const {
    const Line* line = findLine(deviceName);
    return line ? line->received : emptyTranscript();
}

void SimMachine::failOpens(const std::string& deviceName, int errorNumber, int count) {
    std::unique_ptr<Line>& slot = lines_[lineKey(deviceName)];
    if (!slot) slot = std::make_unique<Line>();
    slot->failError = errorNumber;
    slot->failCount = errorNumber == 0 ? 0 : std::max(count, 0);
}

std::unique_ptr<SerialPort> SimMachine::openPort(const SerialSettings& settings) {
    Line* line = findLine(settings.device);
    if (line != nullptr && line->failCount > 0 && line->failError != 0) {
        --line->failCount;
        throw DosError(line->failError, "Cannot open " + settings.device);
    }
    if (line == nullptr || line->device == nullptr)
        throw DosError(kDeviceUnavailable, "Device unavailable: " + settings.device);
    if (line->port != nullptr) throw DosError(kDeviceUnavailable, "Device already in use: " + settings.device);
    auto port = std::make_unique<Port>(*this, *line, settings);
    line->port = port.get();
    line->hungUpAt.reset();
    line->byteMicros = std::max<Micros>(settings.byteMicros(), 1);
    line->toProgramFreeAt = std::max(line->toProgramFreeAt, now_);
    line->device->lineOpened(settings, now_);
    return port;
}

// --- records ----------------------------------------------------------------------------------

void SimMachine::startTone(double hertz, Micros duration) {
    // Back to ticks, rounded so that a whole number of ticks reads as one.
    const double ticks = std::round(static_cast<double>(duration) * kTicksPerSecond / 1e3) / 1e3;
    tones_.push_back({now_, hertz, ticks});
}

void SimMachine::refuseHandOver(const std::string& program, std::string why) {
    refusedHandOvers_[upperCase(program)] = std::move(why);
}

std::string SimMachine::handOverObstacle(std::string_view program) {
    const auto found = refusedHandOvers_.find(upperCase(program));
    return found == refusedHandOvers_.end() ? std::string() : found->second;
}

void SimMachine::answerProgram(const std::string& name, std::function<int(const std::vector<std::string>&)> run) {
    programAnswers_[programKey(name)] = std::move(run);
}

void SimMachine::answerOperatorLines(std::function<int(std::string_view)> run) {
    operatorAnswer_ = std::move(run);
}

void SimMachine::setFreeMemory(long stackBytes, long stringBytes) {
    freeStack_ = stackBytes;
    freeString_ = stringBytes;
}

void SimMachine::setRandomNumbers(std::vector<std::uint32_t> numbers) {
    randomNumbers_.assign(numbers.begin(), numbers.end());
}

std::uint32_t SimMachine::randomBelow(std::uint32_t bound) {
    if (bound <= 1) return 0;
    if (!randomNumbers_.empty()) {
        const std::uint32_t number = randomNumbers_.front();
        randomNumbers_.pop_front();
        return number % bound;
    }
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(randomGenerator_);
}

int SimMachine::runOperatorLine(std::string_view line) {
    operatorLines_.emplace_back(line);
    return operatorAnswer_ ? operatorAnswer_(line) : 0;
}

void SimMachine::interactiveShell() {
    ++interactiveShells_;
}

std::optional<int> SimMachine::runProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    programRuns_.push_back(argv);
    const auto found = programAnswers_.find(programKey(argv.front()));
    if (found == programAnswers_.end() || !found->second) return std::nullopt;
    return found->second(argv);
}

}  // namespace meridian::sim
