// The S commands (S, SP, SB, ST): the caller's S line made fit for the reception and handed to
// it in user mode, so the message is stored, counted and routed as forwarded mail is. The
// reception itself is in reception/.
#pragma once

#include <string>
#include <string_view>

#include "pbbs/pbbs_state.h"

namespace meridian {

struct CallerSLine {
    std::string line;            // what the reception gets
    bool senderDropped = false;  // the caller named a sender ("<" field)
    bool bidDropped = false;     // the caller gave a BID ("$" field)
};

// The S line without what a caller may not give: a "<" field (the sender is always the
// caller) and a "$" field (the station gives its own BID), nor the TNC's stream-switch
// characters; blanks tidied.
CallerSLine callerSLine(std::string_view line);

// Runs the reception for the caller's S line with `partnerCall` the caller's base call and
// `forwardMode` 0; the fields it uses are restored afterwards.
void sendMessage(Pbbs& pbbs, std::string_view line);

}  // namespace meridian
