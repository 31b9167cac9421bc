// The end of a poll and what follows it (the next BBS or not), and the hand-back to MERIDIAN.
#include "gather/gather_steps.h"

#include "common/station_log.h"
#include "common/text_rules.h"
#include "common/tnc_switch.h"
#include "platform/control.h"
#include "store/own_route.h"

namespace meridian {

using namespace gathercolour;

void endOfPoll(Gather& g) {
    HandoverBlock& b = g.block;
    logEvent(g.machine, "GATHER: poll of " + b.partnerCall + " ended, " + std::to_string(g.storedCount) + " received");
    g.link.disconnect();
    clearWorkingFields(g);
    b.commandLine.clear();
    b.partnerCall.clear();
    b.requesterCall.clear();
    b.abortFlag = 0;
    b.linkUp = 0;
    b.quietMode = 0;
    if (twoTncs(g.block)) {
        g.link.disconnectTwice(2);
    }
}

bool afterPoll(Gather& g) {
    Machine& m = g.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = g.block;
    if (g.ownRouteSaved) b.ownRoute = g.savedOwnRoute;
    b.partnerCall.clear();
    b.requesterCall.clear();
    // The poll is over however it ended, so the link is no longer up.
    b.linkUp = 0;
    g.link.disconnect();
    if (g.firstLineProcessed) {
        m.tone(900, 1);
        show(g, "*** DISCONNECTED", kBlinkingLightGreen);
        supplyOwnRoute(m.drive());
    }
    // Over a line that is gone no other BBS can be polled; MERIDIAN opens it again.
    if (g.lineLost) return false;
    if (b.ownRoute.empty() || g.severalBbsAnswer.empty() || g.severalBbsAnswer == "N") return false;
    screen.printLine("");
    screen.printLine("");
    setColour(g, kYellow);
    screen.locate(23, 1);
    return startsWith(upperCase(ask(g, "Connect to another? ")), "Y");
}

[[noreturn]] void finishHandBack(Gather& g) {
    HandoverBlock& b = g.block;
    b.ownRoute = g.ownRouteAtStart;
    b.partnerCall.clear();
    b.requesterCall.clear();
    b.commandLine.clear();
    b.linkUp = 0;
    b.warmStart = 1;
    skipOnError([&] { g.machine.closeAllChannels(); });
    throw HandOver{"MERIDIAN"};
}

[[noreturn]] void handBack(Gather& g) {
    HandoverBlock& b = g.block;
    g.handingBack = true;
    g.link.sendLine("|A");
    b.addressedTnc = b.tncNumber1;
    portSwitching(g);
    g.link.sendLine("|A");
    finishHandBack(g);
}

}  // namespace meridian
