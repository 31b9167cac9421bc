// What the main loop's files share (the pass, line processing, the mode switch, the status rows
// and the typed line): the colours, the control bytes, sending to the TNCs and the small tests
// on the console's mode and on received lines. Only the loop's own files include it.
#pragma once

#include <string>
#include <string_view>

#include "common/sounds.h"
#include "common/text_rules.h"
#include "console/mainloop.h"
#include "platform/colours.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace meridian::loop {

using namespace colour;

inline const std::string kCtrlC(1, '\x03');
inline const std::string kXon(1, '\x11');
inline const std::string kXoff(1, '\x13');
inline const std::string kEnterKey(1, keys::kEnter);
// The TNC's command-mode prompt, as the line tests compare it (in upper case).
constexpr std::string_view kPromptText = "CMD:";

inline void send(Console& c, int channel, std::string_view line) {
    skipOnError([&] { c.machine.writeLine(channel, line); });
}

inline void sendBoth(Console& c, std::string_view line) {
    send(c, 1, line);
    if (c.twoTncs()) send(c, 2, line);
}

inline std::string readAllOrNone(Machine& m, int channel) {
    std::string bytes;
    skipOnError([&] { bytes = m.readAll(channel); });
    return bytes;
}

inline void beep(Machine& m, double hertz) {
    m.tone(hertz, 1);
}

inline int textColour(const Console& c) {
    return static_cast<int>(c.block.textColour);
}

inline bool terminalMode(const LoopState& s) {
    return s.c.mode == kTerminalMode;
}
inline bool pbbsReady(const LoopState& s) {
    return s.c.mode == kPbbsReadyMode;
}
inline bool connected(const LoopState& s) {
    return s.c.block.linkUp != 0;
}
inline bool split(const LoopState& s) {
    return s.c.dualScreen == "Y";
}

// True when the line holds the text, both compared in upper case; an empty text never matches.
inline bool lineHolds(std::string_view upperLine, std::string_view text) {
    return !text.empty() && contains(upperLine, upperCase(text));
}
inline bool lineBegins(std::string_view upperLine, std::string_view text) {
    return !text.empty() && startsWith(upperLine, upperCase(text));
}

inline std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text.substr(0, width);
}

inline std::string tncNumberText(const Console& c) {
    return basicNumberText(c.block.addressedTnc);
}

inline void storeCursor(LoopState& s) {
    s.c.block.cursorRow = static_cast<float>(s.c.machine.screen().cursorRow());
    s.c.block.cursorCol = static_cast<float>(s.c.machine.screen().cursorCol());
}

// The TNC a channel talks to: channel 1 the active one, channel 2 the other.
inline int tncOnChannel(const Console& c, int channel) {
    return (channel == 1) == c.tnc1Active() ? 1 : 2;
}

// Print a row only when it differs from what the screen shows, so an idle loop that redraws
// its banner on every pass does not make the terminal redraw.
void drawRow(TextScreen& screen, int row, int col, std::string_view text, int foreground, int background);

// Takes the screen guard down: the screen it covered comes back.
void stopGuard(LoopState& state);

}  // namespace meridian::loop
