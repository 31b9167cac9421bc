// A GATHER run from the start to the hand-back: the polls one after another, and the hand-back
// whatever happened on the way.
#include "gather/gather_steps.h"

#include "common/station_log.h"
#include "gather/gather.h"
#include "platform/control.h"

namespace meridian {

using namespace gathercolour;

namespace {

// The connects and the exchange of one poll.
PollEnd connectAndReceive(Gather& g) {
    g.nodeRequest = upperCase(ask(g, "If going thru a NODE type connect request now or just Enter key_"));
    if (!g.nodeRequest.empty() && !nodeConnect(g)) return PollEnd::AfterPoll;
    if (!standardConnect(g)) return PollEnd::AfterPoll;
    return receiveLoop(g);
}

[[noreturn]] void run(Gather& g) {
    start(g);
    // A start that failed hands back at once.
    if (g.block.abortFlag == 1) handBack(g);
    for (;;) {
        if (pollSetUp(g)) {
            if (connectAndReceive(g) == PollEnd::CleanUp) endOfPoll(g);
        }
        if (!afterPoll(g)) break;
    }
    handBack(g);
}

[[noreturn]] void runToHandBack(Gather& g) {
    Machine& machine = g.machine;
    g.ownRouteAtStart = g.block.ownRoute;
    try {
        run(g);
    } catch (const HandBackNow&) {
        machine.debug("GATHER: a channel is not open, handing straight back");
    } catch (const StopRequest&) {
        // The station is stopping: a poll under way ends as the operator's key ends it, with
        // the disconnect, and nothing is handed over.
        machine.debug("GATHER: stop requested");
        if (g.block.linkUp != 0) endOfPoll(g);
        if (g.ownRouteSaved) g.block.ownRoute = g.savedOwnRoute;
        g.block.partnerCall.clear();
        g.block.linkUp = 0;
        skipOnError([&] { machine.closeAllChannels(); });
        throw EndProgram{0};
    } catch (const std::exception& error) {
        // Whatever went wrong, the station must get back to MERIDIAN.
        machine.debug(std::string("GATHER: ") + error.what());
        logEvent(machine, std::string("GATHER: error: ") + error.what());
        TextScreen& screen = machine.screen();
        screen.setColours(kLightRed, kBlack);
        screen.printLine(std::string("GATHER stopped: ") + error.what());
    }
    finishHandBack(g);
}

}  // namespace

void runGather(Machine& machine, HandoverBlock& block) {
    Gather g(machine, block);
    runToHandBack(g);
}

void runGatherOnStore(Machine& machine, HandoverBlock& block, StoreFiles& storeFiles) {
    Gather g(machine, block);
    g.storeFiles = &storeFiles;
    runToHandBack(g);
}

}  // namespace meridian
