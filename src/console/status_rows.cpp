// The rows the main loop draws: the title bar, the function-key and PBBS status lines, the
// banner with date, time and mode, the divider of the split screen and its ALT P toggle.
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

namespace loop {

// Print a row only when it differs from what the screen shows, so an idle loop that redraws
// its banner on every pass does not make the terminal redraw.
void drawRow(TextScreen& screen, int row, int col, std::string_view text, int foreground, int background) {
    bool same = true;
    for (std::size_t i = 0; i < text.size() && same; ++i) {
        const int column = col + static_cast<int>(i);
        if (column > kScreenCols) break;
        const Cell& cell = screen.cell(row, column);
        same = cell.ch == static_cast<unsigned char>(text[i]) && cell.foreground == foreground &&
            cell.background == background;
    }
    if (!same) screen.printAt(row, col, text, foreground, background);
}

}  // namespace loop

std::string buildHoldText(const Console& c) {
    if (c.mailHold == "Y") return " Mail on HOLD ";
    return c.holdLogExists ? "* Mail NOT on HOLD " : " Mail NOT on HOLD ";
}

void drawTitleBar(LoopState& s) {
    TextScreen& screen = s.c.machine.screen();
    const int background = pbbsReady(s) ? kRed : kBlue;
    drawRow(screen, 1, 1, std::string(kScreenCols, '='), kWhite, background);
    drawRow(screen, 1, 33, " " + s.c.block.ownCall + "'s PBBS ", kWhite, background);
}

void drawTerminalKeyLine(LoopState& s) {
    drawRow(s.c.machine.screen(), 25, 1,
            padded("F1-path,F2-shell,F3-bbsr,F4-bbs,F5-read,F6-hfil,F7-edit,F8-who,F9-disc,F10-m.fwd", 80), kWhite,
            kBlue);
}

void drawConnectedKeyLine(LoopState& s) {
    drawRow(s.c.machine.screen(), 25, 1,
            padded("F1-path,        ,       ,      , pg-up , pg-dn ,       ,      ,F9-disc,         ", 80), kWhite,
            kBlue);
}

void drawPbbsStatusLine(LoopState& s) {
    const std::string left = s.c.pbbsStatusText + "  MF=" + cutTo(s.c.forwardMinutes, 11);
    std::string row = padded(left, 59) + padded(s.holdText.empty() ? buildHoldText(s.c) : s.holdText, 21);
    drawRow(s.c.machine.screen(), 25, 1, row, kWhite, kRed);
}

void drawBanner(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    if (c.downloadActive) return;
    const std::string stamp = m.dateText() + " / " + m.timeText();
    const bool mail = c.block.sysopMail == "Y" && !connected(s);
    if (pbbsReady(s)) {
        if (s.guardActive) return;
        if (mail) {
            drawRow(m.screen(), 20, 1, padded(stamp + " ============== YOU HAVE MAIL ============================", 80),
                    kYellow, kRed);
        } else {
            drawRow(m.screen(), 20, 1,
                    padded(stamp + " ============== PBBS READY MODE ===========================", 80), kWhite, kRed);
        }
        return;
    }
    if (!terminalMode(s)) return;
    if (mail) {
        drawRow(m.screen(), 20, 1, padded(stamp + " ============== YOU HAVE MAIL ============================", 80),
                kYellow, kBlue);
    } else if (connected(s)) {
        drawRow(m.screen(), 20, 1, padded(stamp + " ============== TERMINAL MODE =============================", 80),
                kWhite, kBlue);
        drawRow(m.screen(), 20, 38, s.connectedText, kYellow, kBlue);
    } else {
        drawRow(m.screen(), 20, 1, padded(stamp + " ============== TERMINAL MODE ====== ALT H for HELP =======", 80),
                kWhite, kBlue);
    }
}

void drawDivider(LoopState& s) {
    const std::string label = "COM:" + tncNumberText(s.c) + " now active:  " + std::string(1, '\x18') + " " +
        std::string(1, '\x19') + " =========================================================";
    drawRow(s.c.machine.screen(), s.c.dividerRow, 1, padded(label, 80), kWhite, pbbsReady(s) ? kRed : kBlue);
}

void toggleSplitScreen(LoopState& s) {
    Console& c = s.c;
    if (!c.twoTncs()) return;
    if (c.soundOn()) attentionBeep(c.machine);
    s.splitState = s.splitState == 0 ? 1 : 0;
    if (s.splitState == 1) {
        c.dualScreen = "Y";
        c.dividerRow = 10;
    } else {
        const int row = c.dividerRow;
        c.dualScreen = "N";
        if (row >= 2 && row <= 19) drawRow(c.machine.screen(), row, 1, std::string(80, ' '), textColour(c), kBlack);
    }
}

}  // namespace meridian
