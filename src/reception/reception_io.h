// What the reception, the address tables and the routing step share while one message is
// handled: the machine, the hand-over block, the store's files, and the small habits of
// showing a line in a colour, beeping, answering on the link and counting a failed step.
#pragma once

#include <string_view>

#include "common/handover.h"
#include "common/store.h"
#include "link/link.h"
#include "platform/errors.h"
#include "platform/machine.h"

namespace meridian {

constexpr int kColourLightBlue = 9;
constexpr int kColourLightGreen = 10;
constexpr int kColourLightRed = 12;
constexpr int kColourLightMagenta = 13;
constexpr int kColourYellow = 14;
constexpr int kColourWhite = 15;
constexpr int kColourBlinkingLightRed = 28;
constexpr int kColourBlinkingYellow = 30;

struct ReceptionContext {
    Machine& machine;
    HandoverBlock& block;
    StoreFiles& files;
};

// Show one line in a colour, then return to the normal text colour.
void showLine(ReceptionContext& context, std::string_view text, int colour);
// The standard attention sound: 300 Hz for 1 tick.
void attentionBeep(ReceptionContext& context);
// Add 1 to abortFlag for a failed step; lack of memory is also shown.
void countFailure(ReceptionContext& context, const DosError& error);
// Run one file or device step; a failure is counted and the step skipped. True when it succeeded.
template <typename Step>
bool countingStep(ReceptionContext& context, Step&& step) {
    try {
        step();
        return true;
    } catch (const DosError& error) {
        countFailure(context, error);
        return false;
    }
}
// The link to the sender under the reception's policy: a failed step is counted.
Link receptionLink(ReceptionContext& context);
// One line on the link (a failure is counted).
void sendOnLink(ReceptionContext& context, std::string_view text);
// Ctrl-C and "D" as one line: the TNC's disconnect command.
void sendDisconnect(ReceptionContext& context);

}  // namespace meridian
