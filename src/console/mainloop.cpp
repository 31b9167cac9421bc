// The console's main loop. For now it shows the ready screen and waits for keys; Esc ends the
// program. The receive, mode, key and scheduler passes come in the next piece of work.
#include "console/mainloop.h"

#include "platform/control.h"
#include "platform/keys.h"

namespace meridian {

void runMainLoop(Console& c) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    screen.setScrollWindow(1, 25);
    screen.setColours(15, 4);
    screen.locate(1, 1);
    screen.print(std::string(80, '='));
    screen.locate(1, 33);
    screen.print(" " + c.block.ownCall + "'s PBBS ");
    screen.locate(20, 1);
    screen.print(m.dateText() + " / " + m.timeText() +
                 " ============== PBBS READY MODE ===========================");
    screen.locate(25, 1);
    screen.print(std::string(80, ' '));
    screen.locate(25, 1);
    screen.print(c.pbbsStatusText + "  MF=" + c.forwardMinutes.substr(0, 11));
    screen.setColours(static_cast<int>(c.block.textColour), 0);
    screen.setScrollWindow(2, 19);
    screen.locate(19, 1);
    for (;;) {
        if (m.waitKey() == std::string(1, keys::kEscape)) throw EndProgram{0};
    }
}

}  // namespace meridian
