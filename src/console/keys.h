// The operator's key commands: the hot keys F1-F10 and the keys read at the main loop's key
// step (End, Home, Insert, Delete, the cursor keys, the ALT letters and Esc), each acting only
// in the mode and connection state the key table allows.
#pragma once

#include <string>

#include "console/mainloop.h"

namespace meridian {

// What a key read at the main loop's key step leaves for the typed line: the key itself when
// it is no command, "\r" when an action leaves Enter pending, "" when nothing is left.
std::string dispatchKey(LoopState& state, const std::string& key);

// True for a key that only terminal mode reads (everything but F3, and Down and Up).
bool keyReadOnlyInTerminalMode(const std::string& key);

// The hot-key actions.
void downloadPathKey(LoopState& state);     // F1
void shellKey(LoopState& state);            // F2
void readFilesKey(LoopState& state);        // F5
void headerFilterKey(LoopState& state);     // F6
void editorKey(LoopState& state);           // F7
void whoKey(LoopState& state);              // F8
void hardDisconnectKey(LoopState& state);   // F9
void editForwardFileKey(LoopState& state);  // F10

// The keys of the key step.
void screenBufferKey(LoopState& state);     // End
void activeTncKey(LoopState& state);        // Home
void logoKey(LoopState& state);             // Insert
void exitKey(LoopState& state);             // Esc
void messageThiefKey(LoopState& state);     // ALT B
void clearBufferKey(LoopState& state);      // ALT C
void maintenanceKey(LoopState& state);      // ALT E
void clearForwardingKey(LoopState& state);  // ALT F
void helpKey(LoopState& state);             // ALT H
void editRoutingKey(LoopState& state);      // ALT J
void statisticsKey(LoopState& state);       // ALT X
void copyMessageKey(LoopState& state);      // ALT Z
void readMessagesKey(LoopState& state);     // ALT R

}  // namespace meridian
