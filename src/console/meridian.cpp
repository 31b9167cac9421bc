// MERIDIAN's entry routine: the console's state over the machine and the block, the start-up
// (which ends with the TNCs set up) and the main loop.
#include "console/meridian.h"

#include "console/console.h"
#include "console/mainloop.h"
#include "console/startup.h"

namespace meridian {

void runMeridian(Machine& machine, HandoverBlock& block) {
    Console console(machine, block);
    runStartup(console);
    runMainLoop(console);
}

}  // namespace meridian
