// Who connected: WHO.CON line by line with the free memory figures, and the F8 screen
// that adds the forwarding hold state and waits for the operator.
#include "utilities/connected_callers.h"

#include <array>

#include "common/sounds.h"
#include "common/text_rules.h"
#include "platform/colours.h"
#include "platform/errors.h"

namespace meridian {

namespace {

using namespace colour;
// WHO.CON lines shown at most, so a runaway log cannot hold the console.
constexpr int kWhoLineLimit = 2000;

std::string blankedNumber(long value) {
    return " " + std::to_string(value) + " ";
}

// Prints a text where the cursor is, or from the start of the next row when it would not fit
// in what is left of this one, so no text is broken at column 80.
void printWhole(TextScreen& screen, std::string_view text) {
    const int left = kScreenCols - screen.cursorCol() + 1;
    if (screen.cursorCol() > 1 && static_cast<int>(text.size()) > left) screen.printLine("");
    screen.print(text);
}

}  // namespace

void whoConnected(Console& c) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    screen.setScrollWindow(1, 24);
    screen.setColours(kWhite, kBlue);
    screen.clearWindow();
    screen.locate(2, 1);
    for (const std::string& piece : {"Stack =" + blankedNumber(m.freeStackBytes()) + "bytes.     ",
                                     "Data =" + blankedNumber(m.freeStringBytes()) + "bytes.   "}) {
        printWhole(screen, piece);
    }
    screen.setColours(kYellow, kBlue);
    printWhole(screen, "Checking to see WHO connected to the PBBS...");
    screen.printLine("");
    screen.setColours(static_cast<int>(c.block.textColour), kBlue);
    screen.printLine("");
    skipOnError([&] {
        DosFile who = m.drive().open("WHO.CON", FileMode::Input);
        for (int shown = 0; !who.eof() && shown < kWhoLineLimit; ++shown) {
            if (m.keyWaiting()) break;
            const std::string line = cutTo(who.readLine(), kMaxLineLength);
            screen.printLine(line);
            if (!line.empty()) m.sleepSeconds(1);
        }
    });
}

void whoConnectedKey(Console& c) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (c.block.linkUp != 0 || c.downloadActive) return;
    std::array<HotKeyState, 11> held{};
    for (int n = 1; n <= 10; ++n) {
        held[static_cast<std::size_t>(n)] = m.hotKeyState(n);
        if (held[static_cast<std::size_t>(n)] == HotKeyState::On) m.setHotKey(n, HotKeyState::Stop);
    }
    if (c.soundOn()) attentionBeep(m);
    whoConnected(c);
    screen.setColours(kRed, kBlue);
    printWhole(screen, "*** EOF ***");
    screen.setColours(kYellow, kBlue);
    printWhole(screen, c.mailHold == "Y" ? "  Mail on HOLD!" : "  Mail NOT on HOLD!");
    screen.setColours(kBlack, kBlue);
    screen.printLine("");
    screen.printLine("");
    screen.print("Enter to continue...");
    // A key that ended the listing ends the wait too; it is the operator's answer.
    m.sleepSeconds(kWhoScreenSeconds);
    if (m.keyWaiting()) m.inkey();
    for (int n = 1; n <= 10; ++n) m.setHotKey(n, held[static_cast<std::size_t>(n)]);
    screen.setColours(static_cast<int>(c.block.textColour), kBlack);
}

}  // namespace meridian
