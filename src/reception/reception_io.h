// What the reception, the address tables and the routing step share while one message is
// handled: the machine, the hand-over block, the store's files, and the small habits of
// showing a line in a colour, answering on the link and counting a failed step.
#pragma once

#include <string_view>

#include "common/handover.h"
#include "link/link.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "store/store.h"

namespace meridian {

// The reception's screen colours by role, over the one palette.
namespace receptioncolour {
inline constexpr int kNotice = colour::kLightRed;                      // what the station does or cannot do
inline constexpr int kAlarm = colour::kLightRed + colour::kBlink;      // out of string space
inline constexpr int kFileCreated = colour::kYellow + colour::kBlink;  // a missing rules file made anew
inline constexpr int kRefusal = colour::kLightBlue;                    // an answer refusing the offer, as sent
inline constexpr int kRoutingLine = colour::kLightBlue;                // an R: line of the message received
inline constexpr int kPrompt = colour::kYellow;                        // the prompt for the title or the text
inline constexpr int kTitle = colour::kLightMagenta;                   // the title received
inline constexpr int kStored = colour::kLightGreen;                    // the directory line of the stored message
inline constexpr int kStatusFigures = colour::kWhite;                  // the free-memory figures on row 25
}  // namespace receptioncolour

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
// The link to the sender under the reception's policy: a failed step is counted.
Link receptionLink(ReceptionContext& context);
// One line on the link (a failure is counted).
void sendOnLink(ReceptionContext& context, std::string_view text);
// Ctrl-C and "D" as one line: the TNC's disconnect command.
void sendDisconnect(ReceptionContext& context);

}  // namespace meridian
