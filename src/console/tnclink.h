// The console's side of the TNC link: auto-baud, opening and initialising one or two TNCs at
// every start, the named command groups other modules send, setting the TNC clock, the upload
// of TNCPARMS.SET and the transmit pacing wait.
#pragma once

#include <string_view>

#include "common/time_limits.h"
#include "console/console.h"

namespace meridian {

// Rounds of auto-baud before a TNC is given up.
constexpr int kAutoBaudRounds = 10'000;
// When, counted from the first failure, the try after `failedTries` failed ones is made.
Micros serialRetryAfterMicros(int failedTries);
// Auto-baud shows its round and looks for Esc once in this many rounds.
constexpr int kAutoBaudRoundsPerShow = 25;
// Rounds of the pacing wait before it gives up.
constexpr int kFlowRounds = 600;

// Cold start only: bring TNC 1 (and TNC 2) to the serial speed, a TNC left in host mode first
// brought out of it. Ends the program when a TNC never shows "cmd:" or the operator presses
// Esc; a device that cannot be opened is tried again for as long as it takes.
void autoBaud(Console& console);

// Every start: open the channels, initialise the TNCs (cold: reset, parameter list, clock),
// and leave TNC 1 active. A serial step that fails is shown and tried again on the retry
// schedule until it succeeds (a line that is gone is opened again first); Esc ends the program.
void openAndInitialiseTncs(Console& console);

// A TNC that restarted (power-cycled, its line back after a loss) has forgotten what the cold
// start told it: the same set-up once more on the open lines (reset, parameter list, MYC,
// clock), the start itself staying a warm one. Leaves TNC 1 active and the console in
// terminal mode.
void setUpTncsAgain(Console& console);

// Make TNC 1 or 2 the active one (channel 1) with the port command.
void makeTncActive(Console& console, int tnc);

// "DA YYMMDDHHMMSS" to the active TNC.
void setTncClock(Console& console);

// The drain with the console's mode; the second keeps the windows and colours as they are.
void drain(Console& console);
void drainKeepingWindows(Console& console);

// The named command groups.
void quietTncs(Console& console);
void wakeTncs(Console& console);
void quietSecondTnc(Console& console);
void wakeSecondTnc(Console& console);
void pbbsMonitorOn(Console& console);

// Send TNCPARMS.SET line by line to the TNC(s); lines beginning with "MONI" are not sent.
void uploadTncParms(Console& console);
// ALT L: save the screen, quiet the TNCs, upload TNCPARMS.SET, restore, "MONI ON".
void tncParmsKey(Console& console);

// Wait for the TNC's XON during an upload. `abortFlag` 0 when it came, 1 (and file channels
// 3 and 6 closed, `commandLine` cleared) for any other byte, a key, or no answer at all.
void transmitPacingWait(Console& console);

}  // namespace meridian
