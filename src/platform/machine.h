// The machine as the programs see it: screen, keyboard and hot keys, two serial channels,
// speaker, clock and waiting, drive, shell, memory figures. The routines of every program
// reach the outside world only through this class. Two backends derive from it: the Linux
// machine (ncurses, termios and TCP, the real clock) and the simulated machine used by tests.
//
// Waiting: a poll that finds nothing (no key, no byte waiting, a clock read) with no progress
// since the previous empty poll waits up to one idle step for any input. So the old busy loops
// cost almost no CPU on Linux and move simulated time forward in tests, while a loop that is
// busy with input never waits. Loops busy with the disk or the screen check the keyboard with
// keyCheckNoWait(), which never waits.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive.h"
#include "platform/screen.h"
#include "platform/serial.h"

namespace meridian {

// Local date and time as the clock reads it.
struct LocalTime {
    int year = 1992, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int microsecond = 0;
};

// Microseconds on the machine's own clock (local time since 1970-01-01 00:00 for the
// simulated clock; a monotonic count on Linux). Only differences are meaningful.
using Micros = std::int64_t;

constexpr Micros kIdleStepMicros = 10'000;  // longest wait of one empty poll
// The longest sleep or tone during which the lines are left to their own buffers (a serial
// line's kernel buffer holds several seconds of a fast TNC line, a TCP line far more).
constexpr Micros kLineHoldMicros = 2'000'000;
constexpr double kTicksPerSecond = 18.2;    // speaker durations are given in these ticks

enum class HotKeyState { Off, On, Stop };  // Stop: a press is held and delivered when turned On

class Machine {
public:
    explicit Machine(std::filesystem::path driveRoot);
    virtual ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- screen ---------------------------------------------------------------------------
    TextScreen& screen() { return screen_; }
    const TextScreen& screen() const { return screen_; }

    // --- keyboard ---------------------------------------------------------------------------
    // One key without waiting: "" when none, one character, or "\0" + scan code.
    std::string inkey();
    // The same key check for loops that do their own work between checks (a record read, a
    // line printed): hot keys run here as at every step boundary, but a check that finds no
    // key never waits and does not count as an empty poll. A loop that does nothing else
    // between checks must use inkey(), or it would spin.
    std::string keyCheckNoWait();
    // Waits for exactly one key.
    std::string waitKey();
    bool keyWaiting();
    // Line input at the cursor with a prompt: echo, Backspace edits, Enter ends (not included).
    std::string inputLine(std::string_view prompt, std::size_t maxLength = 255);

    // --- hot keys F1-F10 -------------------------------------------------------------------
    // A bound key that is On runs its handler at the next step boundary (every key read, wait,
    // serial operation, clock read and stepBoundary()), with all hot keys held while it runs.
    // A handler may throw (for instance back to the top of a main loop); the hold is released.
    // A key that is Off is delivered to inkey() as its extended code; one that is Stop is
    // remembered and runs when the key is switched On.
    void bindHotKey(int n, std::function<void()> handler);
    void setHotKey(int n, HotKeyState state);
    void setAllHotKeys(HotKeyState state);
    HotKeyState hotKeyState(int n) const;
    void stepBoundary();

    // --- stop request ------------------------------------------------------------------------
    // Asked for by the backend (a signal) or by a test. It is raised as StopRequest at the first
    // step boundary where no StopHold is alive, and only once: what the program then does to
    // put its state in order runs on as usual.
    void requestStop() { stopAsked_ = true; }
    bool stopRequested();
    // While one lives, the request waits: a step that writes the store, or a program that takes
    // the request itself (it asks stopRequested() where its own abort path begins).
    class StopHold {
    public:
        explicit StopHold(Machine& machine) : machine_(machine) { ++machine_.stopHolds_; }
        ~StopHold() { --machine_.stopHolds_; }
        StopHold(const StopHold&) = delete;
        StopHold& operator=(const StopHold&) = delete;

    private:
        Machine& machine_;
    };

    // --- serial channels 1 and 2 -------------------------------------------------------------
    // Open by open text (device + parameters). A channel already open is closed first.
    // Throws DosError 68 (device unavailable), 52/64 (bad text) or 57.
    void openChannel(int channel, std::string_view openText);
    void closeChannel(int channel);
    void closeAllChannels();
    bool channelOpen(int channel) const;
    std::string channelOpenText(int channel) const;
    // All of the following throw DosError 52 on a channel that is not open.
    std::size_t bytesWaiting(int channel);
    bool nothingWaiting(int channel) { return bytesWaiting(channel) == 0; }
    // The same count for loops busy sending (an upload): the line is read, but a check that
    // finds nothing never waits and does not count as an empty poll.
    std::size_t bytesWaitingNoWait(int channel);
    // Up to `count` of the bytes waiting, without waiting for more.
    std::string readBytes(int channel, std::size_t count);
    std::string readAll(int channel) { return readBytes(channel, bytesWaiting(channel)); }
    // One line up to a carriage return (which is consumed, not returned); waits for it.
    // DosError 24 when nothing at all arrives for 30 seconds.
    std::string readLine(int channel);
    // The same line when it comes within `waitMicros` and no key is pressed first (the key
    // stays waiting); nullopt otherwise, the bytes of the unfinished line left waiting.
    std::optional<std::string> readLineWithin(int channel, Micros waitMicros);
    // A copy of up to `count` of the bytes waiting; they stay waiting.
    std::string peekBytes(int channel, std::size_t count);
    // A line that fails (a TCP peer that closed, a device that went away) hands out first the
    // bytes it had received; then every operation on it gives DosError 57, and so does a line
    // read once what is left can never end.
    void write(int channel, std::string_view text);
    void writeLine(int channel, std::string_view text);  // text + CR

    // --- speaker, waiting, clock -------------------------------------------------------------
    // A tone always lasts its duration, audible or not; hot keys are not run during it.
    void tone(double hertz, double ticks);
    // Sleep; a key press ends it early (the key stays waiting). Hot keys run during it.
    void sleepSeconds(double seconds);
    // Wait without a key ending it (the short pauses that give a TNC time to answer).
    void pause(Micros duration);
    // The wait of a loop that waits for a silent link: blocks until a byte waits on one of
    // `channels`, a key is pressed (it stays waiting for the loop to read) or a hot key has run,
    // or the clock reaches `deadline`; at once when one of these holds already. Lines not named
    // are still emptied into their channels. A channel that is not open is not waited for; one
    // whose line has failed ends the wait at once (the loop's next read reports it).
    void waitForByteOrKey(Micros deadline, std::initializer_list<int> channels = {1});
    LocalTime now();
    std::string dateText();  // MM-DD-YYYY
    std::string timeText();  // HH:MM:SS
    // The clock read once for a piece of work that needs the date and the time together (a
    // log line, an R line): a step boundary, and no empty poll, as it is not a loop's check.
    LocalTime nowNoWait();
    static std::string dateTextOf(const LocalTime& time);
    static std::string timeTextOf(const LocalTime& time);
    double timerSeconds();   // seconds since midnight
    Micros clockMicros();    // the machine's own clock, for elapsed times
    // The same clock for a loop that waits for the line itself at the end of each pass: a
    // step boundary, and never an empty poll.
    Micros clockMicrosNoWait();

    // --- randomness ---------------------------------------------------------------------------
    // A number from 0 to bound - 1, each as likely as the others, from the machine's random
    // source: the kernel's on Linux, a sequence the test sets (or a fixed-seed generator) on the
    // simulated machine. A bound of 0 or 1 gives 0. DosError 57 when the source fails.
    virtual std::uint32_t randomBelow(std::uint32_t bound) = 0;

    // --- files, shell ------------------------------------------------------------------------
    DosDrive& drive() { return drive_; }
    const DosDrive& drive() const { return drive_; }
    // Show the entries of a directory pattern on the screen, as the old FILES statement did.
    void listFiles(std::string_view dosPattern);
    // One command line through the station's DOS interpreter (DIR, COPY, DEL, or a program
    // by name with its arguments). Returns the exit status; 53 when no program answers.
    int runCommand(std::string_view commandLine);
    // One of the operator's own shell lines (OPTION.BAT, the start-up command), run by /bin/sh.
    virtual int runOperatorLine(std::string_view line) = 0;
    // An interactive shell until the operator types EXIT.
    virtual void interactiveShell() = 0;

    // --- program hand-over --------------------------------------------------------------------
    // Why a hand-over to the program by name could not start it, as far as can be told before
    // trying (no such program); empty when it can be started.
    virtual std::string handOverObstacle(std::string_view /*program*/) { return {}; }

    // --- memory ------------------------------------------------------------------------------
    virtual long freeStackBytes() = 0;
    virtual long freeStringBytes() = 0;

    // --- debug output, switched on at run time ($MERIDIAN_DEBUG names a file) -----------------
    void debug(std::string_view text);

    // --- the operator's event log (common/station_log.h writes it) ----------------------------
    // "MM-DD-YYYY HH:MM:SS" from the clock, read without a step boundary (no hot key runs).
    std::string quietTimestamp();
    // One finished log line for the backend's standard error, where it shows it (Linux: only
    // when standard error is not the terminal the screen is drawn on).
    virtual void logToStandardError(std::string_view /*line*/) {}

protected:
    // Backend: one decoded key (as inkey returns it), or nothing.
    virtual std::optional<std::string> readDeviceKey() = 0;
    // Backend: wait until any input may be ready (a key, a byte on a port in `watched`) or the
    // clock reaches `deadline`. Returning early is always allowed.
    virtual void waitForInput(Micros deadline, const std::vector<SerialPort*>& watched) = 0;
    // Backend: whether a stop was asked for from outside (a signal) since the program began.
    virtual bool stopSignalled() { return false; }
    // Backend: bring the visible screen up to date with the model.
    virtual void present() = 0;
    virtual std::unique_ptr<SerialPort> openPort(const SerialSettings& settings) = 0;
    virtual LocalTime readClock() = 0;
    virtual Micros monotonicMicros() = 0;
    // Backend: start sounding a tone (may return at once; the base waits the duration).
    virtual void startTone(double hertz, Micros duration) = 0;
    // Backend: run a program found by name with an argument vector and wait for it; the
    // terminal is the program's while it runs. nullopt when no program of that name exists.
    virtual std::optional<int> runProgram(const std::vector<std::string>& argv) = 0;

    // For backends that adopt channels handed over by another program.
    void adoptChannel(int channel, std::unique_ptr<SerialPort> port, std::string openText);
    SerialPort* port(int channel) const;

    friend class DosShell;

private:
    struct Channel {
        std::unique_ptr<SerialPort> port;
        std::string openText;
        std::string received;  // bytes taken from the port, not yet read by the program
        bool failed = false;   // the port threw on its last read: waits stop watching it
    };
    Channel& openChannelOrThrow(int channel);
    void fillFromPort(Channel& ch);
    void fillAllChannels();
    // A whole line out of the channel's bytes (or a piece as long as the whole buffer), if any.
    static std::optional<std::string> takeBufferedLine(Channel& ch);
    std::optional<std::string> lineReadStep(int channel, Channel*& ch);
    void pumpKeys();
    void dispatchHotKeys();
    // An empty poll: waits up to one idle step when nothing was consumed since the last one.
    void emptyPoll();
    void progress() { progressSinceEmptyPoll_ = true; }
    void waitUntil(Micros deadline, bool keyEnds, bool runHotKeys);
    void waitTakingLineInput(Micros deadline);

    TextScreen screen_;
    DosDrive drive_;
    std::array<Channel, 3> channels_{};  // index 1 and 2
    std::deque<std::string> keyQueue_;
    std::array<std::function<void()>, 11> hotKeyHandlers_{};
    std::array<HotKeyState, 11> hotKeyStates_{};
    std::array<bool, 11> hotKeyPending_{};
    int hotKeyHold_ = 0;
    std::uint64_t hotKeyRuns_ = 0;  // handlers run so far; a handler run ends a sleep
    bool progressSinceEmptyPoll_ = true;
    bool stopAsked_ = false;
    bool stopRaised_ = false;
    int stopHolds_ = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> debugFile_{nullptr, nullptr};
    bool debugChecked_ = false;
};

}  // namespace meridian
