// RELAY's own uses of the link session.
#include "relay/link.h"

#include <algorithm>

#include "common/drain.h"
#include "common/text_rules.h"

namespace meridian {

namespace {

constexpr std::size_t kDrainLineAfterBytes = 8;
constexpr long kLowTextSpaceBytes = 100;

}  // namespace

void lineGone(Relay& relay) {
    if (!relay.lineLost) showLine(relay, "The line to the TNC is lost.", relaycolour::kLightRed);
    relay.lineLost = true;
    relay.block.abortFlag = 1;
}

void drainInput(Relay& relay) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    std::size_t drained = 0;
    for (;;) {
        relay.link.takeWaiting(1, &drained);
        if (relay.link.waitingBytes(1) > kDrainLineAfterBytes) {
            relay.link.takeWaiting(1, &drained);
        } else {
            m.sleepSeconds(1);
        }
        if (twoTncs(relay.block)) relay.link.takeWaiting(2, &drained);
        if (relay.link.keyPressedOrStopping() || b.abortFlag == 1 || drained > kMostUnansweredBytes) {
            b.abortFlag = 1;
            m.tone(500, 1);
            return;
        }
        if (m.freeStringBytes() < kLowTextSpaceBytes) {
            showLine(relay, "OUT OF MEMORY!!!", relaycolour::kLightRed);
            b.abortFlag = 1;
            return;
        }
        if (relay.link.waitingBytes(1) == 0 && (!twoTncs(relay.block) || relay.link.waitingBytes(2) == 0)) return;
    }
}

void waitForXon(Relay& relay) {
    Machine& m = relay.machine;
    const Micros deadline = m.clockMicros() + Micros{kFlowWaitSeconds} * 1'000'000;
    bool held = false;
    auto disconnect = [&] {
        relay.link.disconnect();
        relay.block.abortFlag = 1;
    };
    for (;;) {
        if (relay.link.keyPressedOrStopping()) {
            m.tone(500, 1);
            disconnect();
            return;
        }
        if (relay.link.waitingBytes(1) > 0) {
            std::string byte;
            relay.link.step(1, [&] { byte = m.readBytes(1, 1); });
            if (byte.empty()) continue;
            if (byte[0] == kXoff) {
                held = true;
            } else if (byte[0] == kXon) {
                return;
            } else if (byte[0] != '\r' && byte[0] != '\n') {
                // The link is lost, the TNC is back in command mode, or the neighbour talks in
                // the middle of the body: the message cannot go on.
                disconnect();
                return;
            }
            continue;
        }
        if (!held || relay.lineLost) return;  // only line ends came: nothing holds the sending
        if (m.clockMicros() >= deadline) {
            disconnect();
            return;
        }
    }
}

}  // namespace meridian
