// MERIDIAN's entry routine. The start-up, TNC link and main loop are being built; until then it
// says so and ends.
#include "console/meridian.h"

#include "platform/control.h"

namespace meridian {

void runMeridian(Machine& machine, HandoverBlock& /*block*/) {
    TextScreen& screen = machine.screen();
    screen.setColours(15, 0);
    screen.clearAll();
    screen.printLine("MERIDIAN: the console start-up is not built yet.");
    throw EndProgram{1};
}

}  // namespace meridian
