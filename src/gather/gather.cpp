// GATHER as it stands until the reverse forwarder is built: it says so and hands straight back.
#include "gather/gather.h"

#include "platform/control.h"

namespace meridian {

void runGather(Machine& machine, HandoverBlock& block) {
    TextScreen& screen = machine.screen();
    screen.setColours(15, 1);
    screen.setScrollWindow(1, 25);
    screen.clearAll();
    screen.locate(12, 1);
    screen.printLine("GATHER: the reverse forwarder is not built yet; handing control back to MERIDIAN.");
    machine.sleepSeconds(2);
    machine.closeAllChannels();
    block.partnerCall.clear();
    block.warmStart = 1;
    throw HandOver{"MERIDIAN"};
}

}  // namespace meridian
