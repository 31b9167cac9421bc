// The caller's lines: from the link (the TNC's own prompts taken off the front, control bytes
// out, a line longer than the bound dropped whole) or typed at the keyboard by the operator,
// each wait ending at a deadline. The commands are read elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "common/time_limits.h"
#include "pbbs/pbbs_state.h"

namespace meridian {

// Longest line taken from a caller; a longer one is dropped up to its line end.
constexpr std::size_t kCallerLineMaxBytes = 255;

enum class InputEvent {
    Line,      // `text` holds the line, cleaned
    TooLong,   // a line over the bound was dropped whole
    Deadline,  // nothing came before the deadline
    LinkDown,  // the disconnect notice came, or the line failed
};

struct CallerInput {
    InputEvent event = InputEvent::Deadline;
    std::string text;
};

// A line from the link without the TNC's own prompts in front of it: after the hand-over the
// TNC still shows the "cmd:" of the console's last commands, and those are not the caller's.
std::string withoutTncPrompts(std::string_view line);

// A raw line from the link as the commands see it: line feeds, leading TNC prompts and every
// control byte (below 32, and 127) taken out, blanks trimmed at the end.
std::string cleanCallerLine(std::string_view raw);

// When the wait for the caller ends: 10 minutes after the caller was last heard (`lastHeard`),
// or at the end of the call's time, whichever comes first.
Micros callerDeadline(const Pbbs& pbbs);

// The caller's next non-empty line, waiting at most until the deadline. On the link: the
// disconnect notice (`disconnectText`) or a failed line reports LinkDown; lines that held only
// the TNC's prompts are passed over; a key pressed at the console meanwhile is taken and
// ignored. At the keyboard: the operator's line, Enter ending it and Backspace editing it;
// every key counts as heard. `lastHeard` is moved on with what the caller sends.
CallerInput readCallerLine(Pbbs& pbbs);

}  // namespace meridian
