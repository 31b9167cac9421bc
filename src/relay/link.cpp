// RELAY's side of the TNC channels.
#include "relay/link.h"

#include <algorithm>

#include "common/text_rules.h"
#include "common/drain.h"

namespace meridian {

namespace {

constexpr std::size_t kReadPieceBytes = 4096;
constexpr std::size_t kDrainLineAfterBytes = 8;
constexpr long kLowTextSpaceBytes = 100;

}  // namespace

void lineGone(Relay& relay) {
    if (!relay.lineLost) showLine(relay, "The line to the TNC is lost.", relaycolour::kLightRed);
    relay.lineLost = true;
    relay.block.abortFlag = 1;
}

void sendLine(Relay& relay, std::string_view line, int channel) {
    channelStep(relay, channel, [&] { relay.machine.writeLine(channel, line); });
}

void sendCommand(Relay& relay, std::string_view command, int channel) {
    sendLine(relay, kCtrlC + std::string(command), channel);
}

std::size_t waitingBytes(Relay& relay, int channel) {
    if (!relay.machine.channelOpen(channel)) return 0;
    std::size_t count = 0;
    channelStep(relay, channel, [&] { count = relay.machine.bytesWaiting(channel); });
    return count;
}

std::string takeWaiting(Relay& relay, int channel, std::size_t* taken) {
    std::string head;
    std::string tail;
    bool begun = false;
    while (waitingBytes(relay, channel) > 0) {
        std::string piece;
        if (!channelStep(relay, channel, [&] { piece = relay.machine.readBytes(channel, kReadPieceBytes); }) ||
            piece.empty()) {
            break;
        }
        if (taken != nullptr) *taken += piece.size();
        if (!begun) {
            const std::size_t first = piece.find_first_not_of("\r\n");
            if (first == std::string::npos) continue;
            piece.erase(0, first);
            begun = true;
        }
        if (head.size() < kTakenTextKeepBytes) {
            const std::size_t room = kTakenTextKeepBytes - head.size();
            head += piece.substr(0, room);
            piece.erase(0, std::min(room, piece.size()));
        }
        tail += piece;
        if (tail.size() > kTakenTextKeepBytes) tail.erase(0, tail.size() - kTakenTextKeepBytes);
    }
    return head + tail;
}

// A stop of the station reads as the operator's key: the exchange ends on its abort path.
bool keyPressed(Relay& relay) { return !relay.machine.inkey().empty() || relay.machine.stopRequested(); }

void waitForLinkOrKey(Relay& relay, const SilenceWatch& silence, const LinkLines* pending) {
    Micros deadline = silence.deadline();
    if (pending != nullptr && pending->partialIsPrompt()) {
        deadline = std::min(deadline, silence.lastHeard() + kUnendedPromptQuietMicros);
    }
    relay.machine.waitForByteOrKey(deadline, {1});
}

bool containsText(std::string_view received, std::string_view configured) {
    if (configured.empty()) return false;
    return contains(upperCase(received), upperCase(configured));
}

std::optional<std::string> takeLine(Relay& relay, LinkLines& lines, UnendedLine unended, std::size_t* taken) {
    bool arrived = false;
    while (waitingBytes(relay, 1) > 0) {
        std::string byte;
        if (!channelStep(relay, 1, [&] { byte = relay.machine.readBytes(1, 1); }) || byte.empty()) break;
        arrived = true;
        if (taken != nullptr) ++*taken;
        if (std::optional<std::string> line = lines.feed(byte[0])) return line;
    }
    if (arrived || lines.partial().empty()) return std::nullopt;
    if (unended == UnendedLine::Taken || contains(upperCase(lines.partial()), "CMD:")) return lines.takePartial();
    return std::nullopt;
}

std::optional<std::string> takeUnendedPrompt(LinkLines& lines, Micros quietMicros) {
    if (quietMicros < kUnendedPromptQuietMicros || !lines.partialIsPrompt()) return std::nullopt;
    return lines.takePartial();
}

void drainInput(Relay& relay) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    std::size_t drained = 0;
    for (;;) {
        takeWaiting(relay, 1, &drained);
        if (waitingBytes(relay, 1) > kDrainLineAfterBytes) {
            takeWaiting(relay, 1, &drained);
        } else {
            m.sleepSeconds(1);
        }
        if (twoTncs(relay)) takeWaiting(relay, 2, &drained);
        if (keyPressed(relay) || b.abortFlag == 1 || drained > kMostUnansweredBytes) {
            b.abortFlag = 1;
            m.tone(500, 1);
            return;
        }
        if (m.freeStringBytes() < kLowTextSpaceBytes) {
            showLine(relay, "OUT OF MEMORY!!!", relaycolour::kLightRed);
            b.abortFlag = 1;
            return;
        }
        if (waitingBytes(relay, 1) == 0 && (!twoTncs(relay) || waitingBytes(relay, 2) == 0)) return;
    }
}

void waitForXon(Relay& relay) {
    Machine& m = relay.machine;
    const Micros deadline = m.clockMicros() + Micros{kFlowWaitSeconds} * 1'000'000;
    bool held = false;
    auto disconnect = [&] {
        sendCommand(relay, "D");
        relay.block.abortFlag = 1;
    };
    for (;;) {
        if (keyPressed(relay)) {
            m.tone(500, 1);
            disconnect();
            return;
        }
        if (waitingBytes(relay, 1) > 0) {
            std::string byte;
            channelStep(relay, 1, [&] { byte = m.readBytes(1, 1); });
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
        if (!held || relay.lineLost) return;   // only line ends came: nothing holds the sending
        if (m.clockMicros() >= deadline) {
            disconnect();
            return;
        }
    }
}

}  // namespace meridian
