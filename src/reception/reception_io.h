// What the reception, the address tables and the routing step share while one message is
// handled: the machine, the hand-over block, the store's files, and the small habits of
// showing a line in a colour, answering on the link and counting a failed step.
#pragma once

#include <string_view>

#include "common/handover.h"
#include "common/store.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "platform/machine.h"

namespace meridian {

constexpr int kLinkChannel = 1;

struct ReceptionContext {
    Machine& machine;
    HandoverBlock& block;
    StoreFiles& files;
};

// Show one line in a colour, then return to the normal text colour.
void showLine(ReceptionContext& context, std::string_view text, int colour);
// Add 1 to abortFlag for a failed step; lack of memory is also shown.
void countFailure(ReceptionContext& context, const DosError& error);
// Run one file or device step; a failure is counted and the step skipped. True when it succeeded.
template <typename Step>
bool countingStep(ReceptionContext& context, Step&& step) {
    return stepUnderPolicy(step, [&](const DosError& error) { countFailure(context, error); });
}
// One line on the link (a failure is counted).
void sendOnLink(ReceptionContext& context, std::string_view text);
// Ctrl-C and "D" as one line: the TNC's disconnect command.
void sendDisconnect(ReceptionContext& context);

}  // namespace meridian
