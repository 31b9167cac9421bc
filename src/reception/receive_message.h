// Receive one message that another station announces with an S command, into the message
// store. RELAY (reverse turn), GATHER (poll) and the PBBS program's forwarding partner call it in
// forward mode; the PBBS program's callers (user mode) and its operator (quiet keyboard mode)
// send mail through it. The S line arrives in `commandLine`; the outcome is the result below
// (and `abortFlag`, the count of failed steps).
#pragma once

#include "common/handover.h"
#include "platform/machine.h"
#include "store/store.h"

namespace meridian {

constexpr std::size_t kSLineMaxBytes = 255;  // an S line is cut to this before it is read
constexpr std::size_t kSubjectMaxChars = 50;

// How one reception ended: what its caller may say next on the link. A caller gives the
// prompt that tells the sender its message was taken (GATHER's "F>") only after Stored.
enum class ReceptionResult {
    // Taken and stored whole (message file, directory line, routing): the exchange goes on.
    Stored,
    // Not taken, and the sender knew before it sent the message (a refusal answer, or no answer
    // at all to a line without a blank); nothing stored: the exchange goes on.
    Refused,
    // Everything else: a message taken but not stored whole (abandoned, cut off, the link lost,
    // a failed write, a failed routing step), a store that could not take a number, or a link
    // the reception dropped itself (the received-message limit). The caller ends the exchange
    // at once without acknowledging, so the sender keeps the message and offers it again.
    NotStored,
};

// Receives one message on the station's drive. `abortFlag` still carries the count of failed
// steps (1 after an abandoned body); the result says whether the message is stored whole.
ReceptionResult receiveMessage(Machine& machine, HandoverBlock& block);
// The same with the store's files given (tests pass files that fail or cut off a write).
ReceptionResult receiveMessage(Machine& machine, HandoverBlock& block, StoreFiles& files);

}  // namespace meridian
