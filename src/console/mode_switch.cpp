// The mode switch between terminal mode and PBBS-ready mode: the TNCs told what the new mode
// wants, the rows drawn for it, and back to the top of the loop.
#include "console/mainloop.h"

#include <algorithm>

#include "common/drain.h"
#include "common/ring_tone.h"
#include "common/screen_guard.h"
#include "common/station_log.h"
#include "common/text_rules.h"
#include "common/tnc_switch.h"
#include "console/keys.h"
#include "console/loop_shared.h"
#include "console/scheduler.h"
#include "console/tnclink.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "store/store.h"

namespace meridian {

using namespace loop;

void setMinuteLatch(LoopState& s) {
    const LocalTime now = s.c.machine.now();
    s.minuteLatch = true;
    s.latchMinuteOfDay = now.hour * 60 + now.minute;
}

namespace {

// The switch's steps, from the mode being left (`mode` holds it) to `newMode`. Throws
// BackToTop, except when it only takes down the screen guard.
void switchMode(LoopState& s, int newMode) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = c.block;

    if (b.abortFlag == 1) b.abortFlag = 0;
    if (s.guardShown) {
        s.guardShown = false;
        screen.restoreSnapshot(1);
        s.guardActive = false;
        return;
    }

    screen.setColours(textColour(c), kBlack);
    screen.setScrollWindow(1, kScreenRows);
    screen.clearAll();
    skipOnError([&] { m.drive().changeDirectory("\\MERIDIAN"); });
    if (s.guardActive) {
        s.guardActive = false;
        s.idleCount = -5;
        throw BackToTop{};
    }

    setMinuteLatch(s);
    b.commandLine.clear();
    if (connected(s) || c.downloadActive) throw BackToTop{};

    screen.showCursor(false);
    quietTncs(c);
    send(c, 1, kCtrlC);
    send(c, 1, kXoff);
    drawTerminalKeyLine(s);
    drawTitleBar(s);
    c.downloadActive = false;

    if (c.soundOn()) {
        m.tone(200, 1);
        if (b.addressedTnc != 1) {
            send(c, 1, "|A");
            makeTncActive(c, 2);
            send(c, 1, "|A");
            makeTncActive(c, 1);
            send(c, 1, "|A");
        }
    }

    s.holdText = buildHoldText(c);
    screen.setScrollWindow(2, 24);

    c.mode = newMode;
    if (c.mode == kPbbsReadyMode) {
        drawPbbsStatusLine(s);
        m.setAllHotKeys(HotKeyState::Off);
        m.setHotKey(3, HotKeyState::On);
        s.announcePending = true;
    } else {
        drawTerminalKeyLine(s);
        drawTitleBar(s);
    }

    sendBoth(c, kXon);
    if (c.mode != kPbbsReadyMode) sendBoth(c, c.portCommand);

    if (c.twoTncs() && s.splitState == 0) toggleSplitScreen(s);

    if (pbbsReady(s)) drawTitleBar(s);

    sendBoth(c, "MONI ON");
    if (pbbsReady(s)) {
        sendBoth(c, "STREAMSW $7E/$7C");
        sendBoth(c, c.setupCommand2);
    } else {
        sendBoth(c, "STREAMSW $00");
        sendBoth(c, "CT Hi!  de: " + b.ownCall + ".>");
    }

    m.sleepSeconds(1);
    drain(c);
    if (!s.protHourNow) sendBoth(c, "MONI");

    screen.setScrollWindow(2, 19);
    screen.locate(19, 1);
    m.debug(pbbsReady(s) ? "console: PBBS-ready mode" : "console: terminal mode");
    if (pbbsReady(s)) {
        m.setAllHotKeys(HotKeyState::Off);
        m.setHotKey(3, HotKeyState::On);
    }
    throw BackToTop{};
}

}  // namespace

// A switch that stops early (the guard taken down, a link or a download up) leaves `mode` as the
// mode being left, which each of these sets first.
void enterTerminalMode(LoopState& s) {
    s.c.mode = kPbbsReadyMode;
    switchMode(s, kTerminalMode);
}

void enterPbbsReadyMode(LoopState& s) {
    s.c.mode = kTerminalMode;
    switchMode(s, kPbbsReadyMode);
}

// From terminal mode to PBBS-ready mode; from any other (PBBS-ready, or still initialising) to
// terminal mode.
void switchToOtherMode(LoopState& s) {
    switchMode(s, s.c.mode == kTerminalMode ? kPbbsReadyMode : kTerminalMode);
}

}  // namespace meridian
