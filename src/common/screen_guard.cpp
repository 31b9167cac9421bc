// The screen guard: a wipe over the whole screen while the station waits for callers.
#include "common/screen_guard.h"

#include "common/sounds.h"
#include "platform/colours.h"
#include "platform/screen.h"

namespace meridian {

namespace {

using namespace colour;

// Write one character into every row 1-25 of a column, in the current colours.
void fillColumn(Machine& machine, int col, char ch) {
    TextScreen& screen = machine.screen();
    for (int row = 1; row <= kScreenRows; ++row) {
        screen.locate(row, col);
        screen.print(std::string_view(&ch, 1));
    }
    machine.pause(kWipeColumnMicros);
}

}  // namespace

void runScreenGuard(Machine& machine, HandoverBlock& block) {
    TextScreen& screen = machine.screen();
    int mode = static_cast<int>(block.abortFlag);
    if (mode < 0 || mode > 4 || mode != block.abortFlag) mode = 0;

    screen.setScrollWindow(1, 24);
    block.lineCounter = 1;
    screen.showCursor(false);
    switch (mode) {
        case 0: screen.setColours(kBlack, kGreen); break;
        case 1: screen.setColours(kBlack, kBlue); break;
        case 4: screen.setColours(kWhite, kBlue); break;
        default: screen.setColours(kBlack, kBlack); break;
    }

    if (mode == 0) {
        int right = kScreenCols + 1;
        int left = 0;
        for (;;) {
            --right;
            if (right == 40) break;
            fillColumn(machine, right, '|');
            ++left;
            fillColumn(machine, left, '|');
        }
    } else if (mode == 1 || mode == 4) {
        for (int col = 1; col <= kScreenCols; ++col) fillColumn(machine, col, ' ');
        return;
    } else {
        for (int col = kScreenCols; col >= 1; --col) fillColumn(machine, col, ' ');
    }

    attentionBeep(machine);
    block.lineCounter = 0;
    if (mode != 0) return;
    screen.setColours(kWhite + kBlink, kGreen);
    screen.locate(12, 34);
    screen.print("Screen Guard!");
    machine.sleepSeconds(2);
    screen.setColours(kBlack, kBlack);
    screen.setScrollWindow(1, 24);
    screen.clearAll();
}

}  // namespace meridian
