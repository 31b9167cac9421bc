// The framed windows: the window table, the drawing with its opening effect, shadow
// and title, and the help window that lists every key command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

struct Console;

struct WindowSpec {
    std::string_view selector;
    int top, left, bottom, right;
    int foreground, background;
    int openEffect;             // 1: column step (R-L)/(B-T); 2: column step 3
    std::string_view title;     // "" = none; the help window's title is built from ownCall
    bool blackShadow;           // shadow in black rather than dark grey
};

// The table entry for a selector; nullopt for a selector the table does not hold.
std::optional<WindowSpec> findWindow(std::string_view selector);

// The title a window shows: dropped when longer than right - left - 4.
std::string windowTitle(const WindowSpec& spec, std::string_view ownCall);

// Draws the window named by `commandLine`; for "H" writes the help text and waits for one key.
// A selector not in the table draws nothing. The window's colours stay set afterwards.
void drawWindow(Machine& machine, HandoverBlock& block, std::string_view soundOption);
void drawWindow(Console& console, std::string_view selector);

}  // namespace meridian
