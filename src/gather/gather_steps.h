// GATHER's steps in the order the run takes them, each in its own file: the start of the run
// (start.cpp), the set-up of a poll (poll_setup.cpp), the node and standard connects
// (connect.cpp), the poll exchange with the identification (exchange.cpp), the hand-off of an
// S line to the reception (reception_handoff.cpp), the end of a poll and the hand-back
// (hand_back.cpp). The run that strings them together is run.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gather/gather_state.h"

namespace meridian {

// The start, once per run: the curtain, the COM port, the sub port, stream A.
void start(Gather& g);

// The poll set-up. False when the station did not prepare the run (no warm start, no own route).
bool pollSetUp(Gather& g);

// The node connect: true when the node answered (or failed with a report); false when the
// operator aborted.
bool nodeConnect(Gather& g);
// The standard connect: false when the request is not a connect command.
bool standardConnect(Gather& g);

// One-second passes until a key, the silence limit or a line ends the poll.
PollEnd receiveLoop(Gather& g);

// One S line through the reception routine. False when the message is not stored whole: the
// exchange then ends without "F>", so the BBS keeps the message for the next poll.
bool receiveAnnouncedMessage(Gather& g, std::string_view line);

// The end of a poll that went through its clean-up: the disconnects, the fields cleared.
void endOfPoll(Gather& g);
// What follows the poll. True when the operator wants the next BBS.
bool afterPoll(Gather& g);
// The block as MERIDIAN must find it, the channels closed, and control to MERIDIAN.
[[noreturn]] void finishHandBack(Gather& g);
// The hand-back: stream A on the main port of the first TNC, then finishHandBack.
[[noreturn]] void handBack(Gather& g);

}  // namespace meridian
