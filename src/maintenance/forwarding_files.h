// The forwarding-file dialogue of ALT F: clearing every pending forward (the per-neighbour
// lists, the mail flag, MESSAGE.FWD) on request, the list of neighbours with mail and the
// forwarding times, and the operator's editor on FWD.TIM or on one neighbour's list, after
// which MESSAGE.FWD is made anew from MESSAGE.DAT. ALT J's editing of RELAY.BBS stays in the
// console's keys; the editor itself is the platform's stand-in for EDITOR.
#pragma once

#include <string>
#include <string_view>

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

// True when the typed text (upper-cased) may name a neighbour's list: 1 to 6 letters or
// digits. Anything else (a path, a dot, a blank) is never made into a file name.
bool acceptableListCallsign(std::string_view upperText);

enum class ListCommand { Nothing, EditTimes, ViewLists, EditList, NotACallsign };

// What the answer to the edit prompt asks for. "T" exactly edits FWD.TIM; "R" or "RECORD" in
// any case views the lists; an empty answer or one holding "-" (an SSID) asks for nothing.
ListCommand listCommandFor(std::string_view answer);

// The dialogue. `soundOption` is passed on to the framed window. Sets `warmStart` to 4 after an
// edit, so the console goes back to PBBS-ready mode.
void clearForwardingFiles(Machine& machine, HandoverBlock& block, std::string_view soundOption);

}  // namespace meridian
