// The start of a GATHER run, once: the curtain effect, which TNC, the sub port, stream A.
#include "gather/gather_steps.h"

#include "common/screen_guard.h"
#include "common/text_rules.h"
#include "platform/control.h"
#include "store/store.h"

namespace meridian {

using namespace gathercolour;

void start(Gather& g) {
    Machine& m = g.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = g.block;

    // GATHER has no function-key events; a handler left bound by the program before must not run.
    m.setAllHotKeys(HotKeyState::Off);
    skipOnError([&] { m.drive().changeDirectory("\\MERIDIAN"); });
    // What an interrupted run left half written: messages it was receiving, files it was replacing.
    removeStaleWorkFiles(m.drive());

    // The curtain effect, then a clear screen.
    b.abortFlag = 3;
    runScreenGuard(m, b);
    b.abortFlag = 0;
    setColour(g, kYellow);
    screen.clearAll();

    // Which TNC, with two.
    if (twoTncs(g.block)) {
        const double number = numberValue(ask(g, "Enter COM port number - (1/4)_"), kValNumber);
        b.addressedTnc = (number == b.tncNumber1 || number == b.tncNumber2) ? static_cast<float>(number) : b.tncNumber1;
    }

    // The sub port.
    g.subPortAnswer = upperCase(ask(g, "Sub port - (Y/N)_"));

    // Channel 1 to the addressed TNC.
    if (twoTncs(g.block)) portSwitching(g);

    // Stream A on the sub port or on the main port.
    g.link.selectStreamA([&] {
        portDrain(g);
        return g.subPortAnswer == "Y";
    });
}

}  // namespace meridian
