// The console's main loop, where every start ends: the receive step and line processing, the
// scroll-back, the banner, title, status and divider rows, the typed line, the screen guard,
// the low-memory restart and the mode switch between terminal and PBBS-ready mode. Keys are
// dispatched by console/keys, the clock checks and hand-overs live in console/scheduler.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "common/time_limits.h"
#include "console/console.h"
#include "platform/line_assembler.h"

namespace meridian {

// Thrown for "back to the top of the main loop"; caught at the top of every pass.
struct BackToTop {};

// Lines from a TNC longer than this are taken as complete lines, so no input grows a buffer.
constexpr std::size_t kPartialLineLimit = 1024;
// The TNCs' lines keep their CR. Of a longer line on channel 1 the bound is a line of its own;
// on channel 2 it is ended, CR and all, by the byte after it.
inline constexpr LineRules kChannel1Lines{kPartialLineLimit, LineFeedAtStart::Kept, LongLine::GivenAtBound,
                                          LineEnd::Kept};
inline constexpr LineRules kChannel2Lines{kPartialLineLimit, LineFeedAtStart::Kept, LongLine::EndedByNextByte,
                                          LineEnd::Kept};
// Idle passes in PBBS-ready mode (one second each) before the screen guard runs.
constexpr int kGuardIdlePasses = 30;
// Free memory below these figures restarts the program.
constexpr long kLowStackBytes = 100;
constexpr long kLowStringBytes = 5000;
// The typed line beeps when it passes this many columns.
constexpr int kTypedLineColumns = 72;
// The text of a monitored frame follows its header line: at most a frame's information field
// (256 bytes; twice that with CR LF line ends), sent right after the header, so it is all
// there a few seconds later (512 bytes take half a second at 9600 baud; a pass waits one).
constexpr std::size_t kMonitoredTextBytes = 512;

// What may still follow the last monitor header a channel showed.
struct MonitoredFrame {
    std::size_t textBytesLeft = 0;
    Micros headerPassMicros = 0;  // the clock of the pass that showed the header
};

// The console's loop state beside Console: the fields of the main loop, the scheduler and
// the keys that live only while the console runs.
struct LoopState {
    explicit LoopState(Console& console) : c(console) {}

    Console& c;
    SubsystemEntries& entries = c.entries;  // the console's table, filled in by the program's main

    LineAssembler partialLine{kChannel1Lines};   // bytes of channel 1 not yet processed
    LineAssembler partialLine2{kChannel2Lines};  // bytes of channel 2 not yet processed
    int lineSource = 1;                          // 1 = line from channel 1, 2 = from channel 2
    std::string portTag;                         // "|A" or "~A", sent when a caller goes to the PBBS program
    std::string connectedText;                   // "Connected to " + the remote station
    bool guardActive = false;                    // the screen guard is on the screen
    bool guardShown = false;                     // the screen guard was shown since the last line
    int idleCount = 0;                           // idle passes in PBBS-ready mode
    bool announcePending = false;                // PBBS-ready mode just began, announcement to send
    bool protHourNow = false;                    // the clock's hour is the protected hour
    bool firstPassDone = false;
    int rawCount = 0;               // passes counted for the raw display of waiting bytes
    int splitState = 0;             // 0/1, toggled by ALT P
    bool captureRequested = false;  // a capture is to start again after a disconnect
    std::string holdText;           // status-line text of the forwarding hold

    // Scheduler.
    bool minuteLatch = false;   // the clock checks ran in this minute
    int latchMinuteOfDay = -1;  // the minute the latch was set in
    bool forwardDue = false;    // the last check for mail decided to forward

    Micros lastMemoryCheckMicros = -1'000'000'000;  // when the memory figures were last read
    Micros passMicros = 0;                          // the clock as the current pass read it

    // The monitored frame each channel (1, 2) is showing: its text is not the TNC's own.
    std::array<MonitoredFrame, 3> monitoredFrames{};

    Micros lastLineCheckMicros = -1'000'000'000;  // when the lines to the TNCs were last looked at
    std::array<std::string, 3> lostLines;         // open text of a channel whose line is gone (1, 2)
    // A TNC came back or restarted: its set-up is sent again once no link or download is up.
    bool tncSetUpDue = false;
    std::string tncSetUpNotice;                  // row 25 once the set-up is sent
    Micros lastTncSetUpMicros = -1'000'000'000;  // when the set-up was last sent again

    // Typed line.
    std::string typedText;
    int typedColumns = 0;

    // Set after a hand-over to the PBBS program that never started (the program came back
    // without the PBBS program having run).
    bool pbbsStartFailed = false;
};

// Runs until a hand-over, a restart or the end of the program, with the subsystems the
// console's table of entries holds.
void runMainLoop(LoopState& state);

// The mode switch. Each throws BackToTop, except when it only takes down the screen guard. One
// that stops early (the guard, a link or a download up) leaves `mode` as the mode it was to leave.
void enterTerminalMode(LoopState& state);
void enterPbbsReadyMode(LoopState& state);
// F3 and the first pass after a start: to the other mode.
void switchToOtherMode(LoopState& state);

// Line processing for one complete line (ending in CR). Returns when the receive step goes
// on; throws BackToTop, HandOver or Restart where the line says so.
void processLine(LoopState& state, std::string line);

// The line as line processing tests it: leading line feeds dropped (a TNC left with AUTOLF ON
// ends its lines in CR LF), and a line that holds the TNC's prompt "cmd:" emptied, except that a
// connect report right after the prompt ("cmd:*** CONNECTED to N0CAL") is kept from its start.
std::string lineForTests(std::string_view line, std::string_view connectText);

// The typed line, beginning with its first key; returns after Enter.
void typedLine(LoopState& state, std::string key);

// The scroll-back buffer with the line appended and trimmed.
void appendToScreenBuffer(std::string& buffer, std::string_view line);

// "Connected to " + up to 20 characters of the remote station named in a connect report.
std::string buildConnectedText(std::string_view line);

// The rows the loop draws.
void drawTitleBar(LoopState& state);
void drawTerminalKeyLine(LoopState& state);
void drawConnectedKeyLine(LoopState& state);
void drawPbbsStatusLine(LoopState& state);
void drawBanner(LoopState& state);
void drawDivider(LoopState& state);
std::string buildHoldText(const Console& console);

// Set the scheduler's minute latch for the clock's current minute.
void setMinuteLatch(LoopState& state);

// ALT P: toggle the split screen (two TNCs only).
void toggleSplitScreen(LoopState& state);

// Bind F1-F10 to their actions (console/keys) and F3 to the mode switch.
void bindHotKeys(LoopState& state);

}  // namespace meridian
