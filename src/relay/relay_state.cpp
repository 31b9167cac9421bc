// The habits RELAY's modules share: showing a line, counting a handled error, the hand-back.
#include "relay/relay_state.h"

#include "platform/control.h"
#include "platform/errors.h"
#include "relay/link.h"

namespace meridian {

Relay::Relay(Machine& m, HandoverBlock& b)
    : machine(m),
      block(b),
      link(
          m, [this](const DosError& error) { countError(*this, error); }, [this] { lineGone(*this); }) {}

void showLine(Relay& relay, std::string_view text, int colour) {
    TextScreen& screen = relay.machine.screen();
    screen.setColours(colour, screen.background());
    screen.printLine(text);
    screen.setColours(static_cast<int>(relay.block.textColour), screen.background());
}

RelayFiles::RelayFiles(Relay& relay) : files_(relay.storeFiles) {
    if (files_ == nullptr) files_ = &own_.emplace(relay.machine.drive());
}

void showEmptyLine(Relay& relay) {
    relay.machine.screen().printLine("");
}

void handBackToMeridian(Relay& relay) {
    HandoverBlock& block = relay.block;
    block.forwardMode = 0;
    block.partnerCall.clear();
    block.ownRoute = relay.savedOwnRoute;
    block.warmStart = 1;
    block.abortFlag = 0;
    if (relay.machine.stopRequested()) {
        // The station is stopping: nothing is handed over.
        relay.machine.debug("RELAY: stopped on request");
        skipOnError([&] { relay.machine.closeAllChannels(); });
        throw EndProgram{0};
    }
    throw HandOver{"MERIDIAN"};
}

void countError(Relay& relay, const DosError& error) {
    ++relay.handledErrors;
    relay.machine.debug("RELAY: ERROR #" + std::to_string(error.number()) + " " + error.what() + " (" +
                        std::to_string(relay.handledErrors) + " handled)");
    if (relay.handledErrors > kRelayErrorLimit) handBackToMeridian(relay);
}

}  // namespace meridian
