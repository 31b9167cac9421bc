// The station's time limits in one place: how long each wait may last, the paces and the retry
// intervals, each named with its unit. A limit a single routine owns alone and that no operator
// or neighbour would look for stays beside that routine.
#pragma once

#include "platform/machine.h"

namespace meridian {

// --- console -----------------------------------------------------------------------------------

// A pass with the screen guard up waits this long for news.
constexpr Micros kGuardPassMicros = 1'000'000;
// Time one column of a wipe takes to draw, so the wipe is seen rather than just its end.
constexpr Micros kWipeColumnMicros = 4'000;
// How long the drain waits for a next byte before it decides the TNC has finished.
constexpr Micros kDrainPauseMicros = 50'000;
// How often the loop tries to open again a line to a TNC that is gone.
constexpr Micros kLostLineRetryMicros = 5'000'000;
// A start-up banner this soon after the set-up was sent again is the answer to its own reset.
constexpr Micros kTncSetUpQuietMicros = 30'000'000;
// The text of a monitored frame follows its header line and is all there this long after it.
constexpr Micros kMonitoredTextMicros = 3'000'000;
// The retry schedule of a device that is absent or refuses, or a serial step that fails, at a
// cold start as at a warm one: a try about once a second for the first minute, then one every
// ten seconds, for as long as it takes. A TNC that is away for a while costs no CPU.
constexpr double kSerialRetrySeconds = 1;
constexpr double kSerialSlowRetrySeconds = 10;
constexpr Micros kSerialFastRetryMicros = 60'000'000;
// Auto-baud that hears nothing for this long sends the host-mode exit sequences (again), each
// followed by a pause (a TNC takes three Ctrl-C as its way out only with a quiet time around).
constexpr Micros kHostModeSilenceMicros = 5'000'000;
constexpr Micros kHostExitPauseMicros = 1'200'000;
// Longest wait for a TNC's first word after RESET or RESTART.
constexpr double kResetAnswerSeconds = 30;
// The logo screen stays this long unless a key is pressed.
constexpr double kLogoSeconds = 15;
// Seconds the F8 screen waits for a key before it goes back by itself.
constexpr double kWhoScreenSeconds = 30;
// Seconds an error of the message copy stays on the screen before the routine goes on.
constexpr double kCopyErrorSeconds = 3;

// --- file transfer -----------------------------------------------------------------------------

// A download that receives no byte for this long ends as incomplete.
constexpr double kDownloadSilenceSeconds = 60;
// Longest wait for the receiver's closing line after a binary upload.
constexpr double kUploadReplySeconds = 600;
// How long the download waits for the rest of a TNC report or abort line whose first bytes
// came with the last of the announced bytes, before it takes them as the file's own.
constexpr double kEndMarkRestSeconds = 2;
// One empty loop pass of the upload pacing, as time.
constexpr double kPacingMicrosPerPass = 1;

// --- Message Thief -----------------------------------------------------------------------------

// Seconds without a frame (one idle pass sleeps one) before the Thief leaves host mode.
inline constexpr int kThiefIdleLimitSeconds = 240;
// Longest wait for the TNC's "cmd:" prompt after a CR, when the Thief checks the TNC answers.
inline constexpr double kCommandPromptWaitSeconds = 3;

// --- forwarding and reception ------------------------------------------------------------------

// The body pacing: a 19000 Hz tone of 10 ticks after every line, 3 seconds after every 8th.
constexpr double kBodyPacingTicks = 10;
constexpr double kBodyPauseSeconds = 3;
// A user on the link (or the operator at the keyboard) who sends nothing for this long in the
// middle of a message has left it (the station's PBBS lets a silent caller go after the same
// time); the message is not stored.
constexpr Micros kUserSilenceMicros = 600'000'000;

// --- the station's PBBS program ----------------------------------------------------------------

// How long a caller (or the operator at the keyboard) may stay silent.
constexpr Micros kCallerSilenceMicros = 10 * 60'000'000LL;
// The goodbye is given time to leave the TNC before the disconnect command.
constexpr Micros kGoodbyeMicros = 2'000'000;
constexpr Micros kDisconnectMicros = 1'000'000;
// How long the TNC is given to show its prompt after a reception that did not store.
constexpr Micros kPromptWaitMicros = 1'000'000;

// --- the link to a neighbour -------------------------------------------------------------------

// A neighbour that says nothing for this long is gone: the wait for an S-line answer, a
// mailbox's prompt, the prompt after Ctrl-Z, a reverse turn, a poll, a forwarding session and
// a forwarded message's reception end when it runs out.
constexpr Micros kNeighbourSilenceMicros = 6 * 60 * 1'000'000LL;

}  // namespace meridian
