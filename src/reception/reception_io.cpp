// Screen, sound, link and failure-count habits of the reception modules.
#include "reception/reception_io.h"
#include "common/sounds.h"

#include <string>

namespace meridian {

void showLine(ReceptionContext& context, std::string_view text, int colour) {
    TextScreen& screen = context.machine.screen();
    screen.setColours(colour, screen.background());
    screen.printLine(text);
    screen.setColours(static_cast<int>(context.block.textColour), screen.background());
}

void countFailure(ReceptionContext& context, const DosError& error) {
    context.block.abortFlag += 1;
    context.machine.debug(std::string("reception: failed step, error ") + std::to_string(error.number()) + ": " +
                          error.what());
    if (error.number() == kOutOfStringSpace) {
        attentionBeep(context.machine);
        showLine(context, "Out of string space!", receptioncolour::kAlarm);
    }
}

Link receptionLink(ReceptionContext& context) {
    return Link(context.machine, [&context](const DosError& error) { countFailure(context, error); });
}

void sendOnLink(ReceptionContext& context, std::string_view text) {
    receptionLink(context).sendLine(text);
}

void sendDisconnect(ReceptionContext& context) {
    receptionLink(context).disconnect();
}

}  // namespace meridian
