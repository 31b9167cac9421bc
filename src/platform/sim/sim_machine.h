// The simulated machine that tests run the programs on: a clock that moves only when a program
// waits, scripted keys, a readable screen, simulated serial devices attached by device name,
// and a record of tones, shell lines and program runs. The drive is a real directory (usually
// a temporary one), so the DOS interpreter's built-ins run for real.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/device.h"

namespace meridian::sim {

struct ToneRecord {
    Micros at;
    double hertz;
    double ticks;
};

class SimMachine : public Machine {
public:
    SimMachine(std::filesystem::path driveRoot, LocalTime start);
    ~SimMachine() override;

    // --- clock -------------------------------------------------------------------------------
    // Local time in microseconds since 1970-01-01 00:00 (no time zone).
    Micros nowMicros() const { return now_; }
    // Move the clock forward, running every device and line up to the new time.
    void advance(Micros duration);
    static Micros toMicros(const LocalTime& time);
    static LocalTime fromMicros(Micros micros);

    // --- keys --------------------------------------------------------------------------------
    // Keys ready at once / when the clock reaches a time / when the screen first shows a text.
    // A key is a code as inkey() returns it (use keys::extended, keys::alt, or plain text: each
    // character of a plain text becomes one key).
    void typeKeys(std::string_view text);
    void pressKey(std::string key);
    void pressKeyAt(Micros at, std::string key);
    void pressKeyWhenShown(std::string screenText, std::string key);

    // --- serial devices ----------------------------------------------------------------------
    // Attach a device under a device name as an open text names it ("COM1", "tcp:x:1"); the
    // device is owned by the caller and must outlive the machine. A name without a device
    // fails to open with DosError 68.
    void attach(const std::string& deviceName, Device& device);
    void detach(const std::string& deviceName);
    // Bytes the program wrote / received on a device so far, in order.
    const std::string& sentTo(const std::string& deviceName) const;
    const std::string& receivedFrom(const std::string& deviceName) const;
    // Make the next opens of a device fail with this error number (0 = open normally).
    void failOpens(const std::string& deviceName, int errorNumber, int count = 1'000'000);

    // --- records -----------------------------------------------------------------------------
    const std::vector<ToneRecord>& tones() const { return tones_; }
    const std::vector<std::string>& operatorLines() const { return operatorLines_; }
    // Each program run by runCommand, as its argument vector.
    const std::vector<std::vector<std::string>>& programRuns() const { return programRuns_; }
    // What a program started by name does in the simulation: returns its exit status.
    // A program with no answer set is "not found" (runCommand gives 53).
    void answerProgram(const std::string& name, std::function<int(const std::vector<std::string>&)> run);
    void answerOperatorLines(std::function<int(std::string_view)> run);
    int interactiveShells() const { return interactiveShells_; }
    // Event-log lines as a service's standard error would have received them.
    const std::vector<std::string>& standardErrorLines() const { return standardErrorLines_; }
    void logToStandardError(std::string_view line) override { standardErrorLines_.emplace_back(line); }

    // A hand-over to this program (by name, any case) cannot start it, for this reason.
    void refuseHandOver(const std::string& program, std::string why);
    std::string handOverObstacle(std::string_view program) override;

    void setFreeMemory(long stackBytes, long stringBytes);

    // --- randomness ----------------------------------------------------------------------------
    // The numbers randomBelow gives next, each taken modulo the bound asked for; once they are
    // used up, a generator with a fixed seed gives the rest.
    void setRandomNumbers(std::vector<std::uint32_t> numbers);
    std::uint32_t randomBelow(std::uint32_t bound) override;
    // How often the program has waited for input so far: each wait is one wakeup of the Linux
    // machine (a ppoll), so a count per simulated minute is what a waiting station costs.
    std::uint64_t inputWaits() const { return inputWaits_; }

    int runOperatorLine(std::string_view line) override;
    void interactiveShell() override;
    long freeStackBytes() override { return freeStack_; }
    long freeStringBytes() override { return freeString_; }

protected:
    std::optional<std::string> readDeviceKey() override;
    void waitForInput(Micros deadline, const std::vector<SerialPort*>& watched) override;
    void present() override {}
    std::unique_ptr<SerialPort> openPort(const SerialSettings& settings) override;
    LocalTime readClock() override { return fromMicros(now_); }
    Micros monotonicMicros() override { return now_; }
    void startTone(double hertz, Micros duration) override;
    std::optional<int> runProgram(const std::vector<std::string>& argv) override;

private:
    struct Line;  // one attached device and its two directions
    class Port;   // the program's side of an open line
    Line* findLine(const std::string& deviceName) const;
    static void letGo(Device& device);
    std::optional<Micros> nextEvent() const;
    void runDueEvents();
    // Move the clock to `target`, event by event, with no input ending the move.
    void runUntil(Micros target);
    void promoteDueKeys();

    Micros now_;
    std::map<std::string, std::unique_ptr<Line>> lines_;
    std::vector<std::pair<Micros, std::string>> timedKeys_;
    std::vector<std::pair<std::string, std::string>> shownKeys_;
    std::deque<std::string> readyKeys_;
    std::vector<ToneRecord> tones_;
    std::vector<std::string> operatorLines_;
    std::vector<std::string> standardErrorLines_;
    std::vector<std::vector<std::string>> programRuns_;
    std::map<std::string, std::function<int(const std::vector<std::string>&)>> programAnswers_;
    std::function<int(std::string_view)> operatorAnswer_;
    std::map<std::string, std::string> refusedHandOvers_;
    int interactiveShells_ = 0;
    std::deque<std::uint32_t> randomNumbers_;
    std::mt19937 randomGenerator_{19920601};
    std::uint64_t inputWaits_ = 0;
    long freeStack_ = 32'000;
    long freeString_ = 60'000;
};

}  // namespace meridian::sim
