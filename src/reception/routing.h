// The routing step: after a message is stored, put its number on the list of every
// neighbour BBS whose RELAY.BBS line covers the message's address, or on the default route,
// or into the hold log; then raise the mail flag. The forwarder's reading of the lists is not here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reception/reception_io.h"

namespace meridian {

// One line of RELAY.BBS as the routing step sees it.
struct RoutingLine {
    std::string line;  // upper-cased
    std::string call;  // columns 1-6, blanks trimmed
};

std::vector<RoutingLine> parseRoutingFile(std::string_view content);

// The pure decision: the neighbour calls to list the message for (in file order, a call once
// per line that takes it), or, when none takes it, the default route's call. `routed` tells
// whether the message counts as routed (a bulletin from a forwarding BBS that nothing takes
// counts as routed without a list).
struct RoutingDecision {
    std::vector<std::string> listFor;
    bool routed = false;
};
RoutingDecision decideRoute(const std::vector<RoutingLine>& lines, std::string_view receivedRLines,
                            std::string_view atBbs, std::string_view hierAddress, std::string_view partnerCall,
                            bool forwardMode);

// The routing step. The message number is `block.counterText`; `atBbs`, `partnerCall` and
// `forwardMode` come from the block. Failures set abortFlag to 1. True when the message's
// routing is on the disk: its list lines, its hold-log line and the mail flag were written (a
// message nothing routes needs none of them); false when a write failed or the step could not
// be made at all (RELAY.BBS or STATES.ABB unreadable).
bool routeMessage(ReceptionContext& context, std::string_view receivedRLines, char msgType, std::string hierAddress);

}  // namespace meridian
