// The typed line of terminal mode: each key sent to the TNC as it is typed, echoed in the
// typing window, until Enter.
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

void typedLine(LoopState& s, std::string key) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    for (;;) {
        // Extended keys (cursor keys, ALT letters) are no text for the TNC.
        if (!key.empty() && key[0] != '\0') {
            skipOnError([&] { m.write(1, key); });
            s.typedText += key;
            if (++s.typedColumns > kTypedLineColumns) {
                attentionBeep(m);
                s.typedColumns = 0;
            }
            screen.setScrollWindow(21, 24);
            const bool enter = key == kEnterKey;
            if (!connected(s) && !enter && s.typedText.size() == key.size()) {
                screen.locate(24, 1);
                screen.setColours(kMagenta, kBlack);
                screen.print("cmd:");
                c.typingRow = 24;
                c.typingCol = 5;
            }
            screen.locate(std::clamp(c.typingRow, 21, 24), std::clamp(c.typingCol, 1, kScreenCols));
            screen.setColours(kYellow, kBlack);
            if (key[0] == keys::kBackspace) {
                screen.print("\x08 \x08");
            } else if (enter) {
                screen.print("\r");
            } else {
                screen.print(key);
            }
            c.typingRow = screen.cursorRow();
            c.typingCol = screen.cursorCol();
            screen.setColours(textColour(c), kBlack);
            if (enter) {
                s.typedText.clear();
                s.typedColumns = 0;
                c.typingRow = 24;
                c.typingCol = 1;
                screen.showCursor(false);
                screen.setScrollWindow(2, 19);
                c.block.cursorRow = 19;
                c.block.cursorCol = 1;
                screen.locate(19, 1);
                return;
            }
        }
        screen.showCursor(true);
        key = m.waitKey();
    }
}

}  // namespace meridian
