// RELAY as it stands until the forwarder is built: it says so and hands straight back.
#include "relay/relay.h"

#include "platform/control.h"

namespace meridian {

void runRelay(Machine& machine, HandoverBlock& block) {
    TextScreen& screen = machine.screen();
    screen.setColours(15, 1);
    screen.setScrollWindow(1, 25);
    screen.clearAll();
    screen.locate(12, 1);
    screen.printLine("RELAY: the forwarder is not built yet; handing control back to MERIDIAN.");
    machine.sleepSeconds(2);
    block.partnerCall.clear();
    block.forwardMode = 0;
    block.warmStart = 1;
    block.abortFlag = 0;
    throw HandOver{"MERIDIAN"};
}

}  // namespace meridian
