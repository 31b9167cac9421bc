// Receive one message that another station announces with an S command, into the
// message store. RELAY (reverse turn) and GATHER (poll) call it in forward mode; user and quiet
// keyboard modes serve an outside PBBS program. The S line arrives in `commandLine`; the
// outcome leaves in `abortFlag` (the count of failed steps; 1 after an abandoned body).
#pragma once

#include "common/handover.h"
#include "common/store.h"
#include "platform/machine.h"

namespace meridian {

constexpr std::size_t kSLineMaxBytes = 255;       // an S line is cut to this before it is read
constexpr std::size_t kSubjectMaxChars = 50;

// Receives one message on the station's drive.
void receiveMessage(Machine& machine, HandoverBlock& block);
// The same with the store's files given (tests pass files that fail or cut off a write).
void receiveMessage(Machine& machine, HandoverBlock& block, StoreFiles& files);

}  // namespace meridian
