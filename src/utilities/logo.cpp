// The logo screen. Its text is the operator's file LOGO.TXT, not built in.
#include "utilities/logo.h"

#include "common/screen_guard.h"
#include "common/sounds.h"
#include "common/text_rules.h"
#include "console/framed_window.h"
#include "platform/errors.h"

namespace meridian {

constexpr int kFirstRow = 4, kColumn = 4;

void showLogo(Machine& machine, HandoverBlock& block) {
    TextScreen& screen = machine.screen();
    auto step = [&](auto&& body) {
        if (skipOnError(body) != 0) block.abortFlag = 1;
    };
    screen.setColours(1, 1);
    block.abortFlag = 1;
    runScreenGuard(machine, block);
    block.abortFlag = 0;

    block.commandLine = std::string(window::kLogo);
    drawWindow(machine, block, "");
    block.commandLine.clear();
    screen.setColours(15, 4);

    DosFile logo;
    step([&] { logo = machine.drive().open("LOGO.TXT", FileMode::Input); });
    if (logo.isOpen()) {
        int row = kFirstRow;
        step([&] {
            while (!logo.eof()) {
                const std::string line = cutTo(logo.readLine(), kMaxLineLength);
                // A line longer than the row wraps; the next one starts below where it ended.
                screen.locate(row, kColumn);
                screen.printLine(line);
                row = screen.cursorRow();
                machine.stepBoundary();
            }
        });
        step([&] { logo.close(); });
    }
    attentionBeep(machine);
    screen.setColours(14, 0);
}

}  // namespace meridian
