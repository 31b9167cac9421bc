// MERIDIAN's entry routine: the console's state over the machine and the block, the start-up
// (which ends with the TNCs set up) and the main loop, and the end of a console asked to stop.
#include "console/meridian.h"

#include "console/console.h"
#include "console/mainloop.h"
#include "console/startup.h"
#include "platform/control.h"
#include "platform/errors.h"

namespace meridian {

namespace {

// Asked to stop (the Message Thief, when it ran, has left host mode by now): a link that is up
// is disconnected, open files closed, and the program ends with nothing handed over.
[[noreturn]] void stopConsole(Console& c) {
    Machine& m = c.machine;
    m.setAllHotKeys(HotKeyState::Off);
    skipOnError([&] { c.captureFile.close(); });
    skipOnError([&] { c.uploadFile.close(); });
    if (c.block.linkUp != 0 && m.channelOpen(1)) {
        skipOnError([&] { m.writeLine(1, std::string(1, '\x03') + "D"); });
        skipOnError([&] { m.writeLine(1, "D"); });
        m.pause(1'000'000);
        c.block.linkUp = 0;
    }
    m.debug("console: stopped on request");
    skipOnError([&] { m.closeAllChannels(); });
    throw EndProgram{0};
}

}  // namespace

void runMeridian(Machine& machine, HandoverBlock& block, const EntryWiring& wireEntries) {
    Console console(machine, block);
    LoopState loop(console);
    if (wireEntries) wireEntries(loop);
    try {
        runStartup(console);
        runMainLoop(loop);
    } catch (const StopRequest&) {
        stopConsole(console);
    }
}

}  // namespace meridian
