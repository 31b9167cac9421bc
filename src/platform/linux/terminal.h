// The Linux terminal under the station's screen and keyboard: renders the 80x25 model through
// ncurses (CGA colours and blink, code page 437 shown as Unicode), decodes keys to the DOS codes,
// asks for a bigger terminal when it is smaller than 80x25, and leaves what the program last
// showed readable when it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/screen.h"

namespace meridian::linuxhost {

class Terminal {
public:
    Terminal();
    ~Terminal();  // stops the terminal if still running (leaving the screen readable)
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Take the terminal (ncurses on, raw keys). False when stdin/stdout is not a terminal; the
    // machine then runs without a screen (keys none, rendering a no-op).
    bool start();
    bool running() const;
    // Give the terminal back. With `leaveReadable` the text of the screen last given to render()
    // is printed to the normal terminal so it stays after the program has gone (render the final
    // screen first). Safe to call twice; a fatal signal or exit() also gives the tty back.
    void stop(bool leaveReadable);
    // Give the terminal to another program for a while (a shell, an editor) and take it back.
    void suspend();
    void resume();

    // Draw the model when it changed since the last call (or after a resize): the cells that
    // changed, with the terminal scrolling a scroll window whose lines moved up.
    void render(const TextScreen& screen);
    // True when the next render must draw whatever the model says (a resize, a resume).
    bool redrawWanted() const;
    // How many cells were given to curses so far: a frame gives it only the ones that changed.
    std::uint64_t cellsDrawn() const;
    // One key as the DOS codes give it ("" never; nullopt when none is waiting). Never blocks.
    // Keys without a DOS code are dropped; see terminal_keys.h for the Esc forms of ALT + letter
    // and F1-F10.
    std::optional<std::string> readKey();
    // The descriptor to poll(2) for keys (-1 when not running). It is readable while keys are
    // typed or already decoded and waiting, when a lone Esc has waited long enough to count, and
    // after a resize; call readKey() whenever it is readable.
    int inputDescriptor() const;

    // The Unicode text for one code page 437 byte.
    static const char* unicodeFor(unsigned char cp437);
    // The plain text of a screen (code page 437 shown as Unicode), for leaving it readable.
    static std::string screenAsUtf8(const TextScreen& screen);

private:
    struct State;
    State* state_;
};

// SIGTERM and SIGHUP as a request to stop: the first of them only notes it (and wakes a wait
// on the terminal); a second one, the program still running, ends it at once as the signal
// would, the tty given back first. Installed once for the process.
void installStopSignals();
// True once SIGTERM or SIGHUP has come.
bool stopSignalReceived();
// Readable once SIGTERM or SIGHUP has come (-1 before installStopSignals): a wait watches it,
// so a signal that comes just before the wait still ends it. takeStopSignalWake() empties it
// again, so that later waits (the stop held off while a message is stored) still sleep.
int stopSignalDescriptor();
void takeStopSignalWake();

}  // namespace meridian::linuxhost
