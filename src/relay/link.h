// RELAY's own uses of the link session (link/link.h): the line to the TNC lost, the input
// drain, and the flow-control wait while a body is sent. What is sent when is the dialogue's.
#pragma once

#include "link/link.h"
#include "relay/relay_state.h"

namespace meridian {

constexpr char kXon = 17;
constexpr char kXoff = 19;

// Longest the flow-control wait waits for the TNC's XON.
constexpr int kFlowWaitSeconds = 600;

// The line to the TNC is gone (error 57 on channel 1): `lineLost` and `abortFlag` are set, so
// the wait or exchange in progress ends at once by its abort path.
void lineGone(Relay& relay);

// The input drain: what the TNC(s) still send is read and thrown away until nothing more comes.
// A key or `abortFlag` 1 ends it with `abortFlag` 1; so does a TNC that keeps sending past
// kMostUnansweredBytes (a neighbour that talks without end: the exchange cannot go on).
void drainInput(Relay& relay);

// Entered when bytes arrive while a body is sent: XOFF holds the sending until XON, carriage
// returns and line feeds are passed over; any other byte, a key, or no XON within
// kFlowWaitSeconds disconnects (Ctrl-C, "D") with `abortFlag` 1.
void waitForXon(Relay& relay);

}  // namespace meridian
