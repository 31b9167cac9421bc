// The link session over the TNC channels.
#include "link/link.h"

#include <algorithm>

#include "platform/text.h"

namespace meridian {

namespace {

constexpr std::size_t kReadPieceBytes = 4096;
const std::string kTncPrompt = "CMD:";

bool endsWithTncPrompt(std::string_view partial) {
    return partial.size() >= kTncPrompt.size() &&
        upperCase(partial.substr(partial.size() - kTncPrompt.size())) == kTncPrompt;
}

}  // namespace

bool containsText(std::string_view received, std::string_view configured) {
    if (configured.empty()) return false;
    return upperCase(received).find(upperCase(configured)) != std::string::npos;
}

std::optional<std::string> takeUnendedPrompt(LineAssembler& lines, Micros quietMicros) {
    if (quietMicros < kUnendedPromptQuietMicros || !lines.partialIsPrompt()) return std::nullopt;
    return lines.takePartial();
}

void Link::sendLine(std::string_view line, int channel) {
    step(channel, [&] { machine_.writeLine(channel, line); });
}

void Link::sendCommand(std::string_view command, int channel) {
    sendLine(kCtrlC + std::string(command), channel);
}

void Link::disconnect(int channel) {
    sendCommand("D", channel);
}

void Link::disconnectTwice(int channel) {
    disconnect(channel);
    sendLine("D", channel);
}

void Link::selectStreamA(const std::function<bool()>& onSubPort) {
    sendLine("STREAMSW $7E/$7C");
    sendLine(onSubPort() ? "~A" : "|A");
}

std::size_t Link::waitingBytes(int channel) {
    if (closed_ == ClosedChannel::ReadsEmpty && !machine_.channelOpen(channel)) return 0;
    std::size_t count = 0;
    step(channel, [&] { count = machine_.bytesWaiting(channel); });
    return count;
}

std::size_t Link::waitingBytesNoWait(int channel) {
    if (closed_ == ClosedChannel::ReadsEmpty && !machine_.channelOpen(channel)) return 0;
    std::size_t count = 0;
    step(channel, [&] { count = machine_.bytesWaitingNoWait(channel); });
    return count;
}

std::string Link::takeWaiting(int channel, std::size_t* taken) {
    std::string head;
    std::string tail;
    bool begun = false;
    while (waitingBytes(channel) > 0) {
        std::string piece;
        if (!step(channel, [&] { piece = machine_.readBytes(channel, kReadPieceBytes); }) || piece.empty()) break;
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

std::string Link::takeAll(int channel) {
    std::string bytes;
    step(channel, [&] { bytes = machine_.readAll(channel); });
    return bytes;
}

std::optional<std::string> Link::takeLine(LineAssembler& lines, UnendedLine unended, std::size_t* taken) {
    bool arrived = false;
    while (waitingBytes(kLinkChannel) > 0) {
        std::string byte;
        if (!step(kLinkChannel, [&] { byte = machine_.readBytes(kLinkChannel, 1); }) || byte.empty()) break;
        arrived = true;
        if (taken != nullptr) ++*taken;
        if (std::optional<std::string> line = lines.feed(byte[0])) return line;
    }
    if (arrived || lines.partial().empty()) return std::nullopt;
    switch (unended) {
        case UnendedLine::Taken: return lines.takePartial();
        case UnendedLine::PromptOnly:
            if (upperCase(lines.partial()).find(kTncPrompt) != std::string::npos) return lines.takePartial();
            return std::nullopt;
        case UnendedLine::TncPromptAtEnd: {
            if (!endsWithTncPrompt(lines.partial())) return std::nullopt;
            const std::string begun = lines.takePartial();
            if (begun.size() > kTncPrompt.size()) machine_.debug("link: unfinished line dropped: " + begun);
            return begun.substr(begun.size() - kTncPrompt.size());
        }
    }
    return std::nullopt;
}

bool Link::keyPressed() {
    return !machine_.inkey().empty();
}

bool Link::keyPressedOrStopping() {
    return keyPressed() || machine_.stopRequested();
}

bool Link::keyPressedOrStoppingNoWait() {
    return !machine_.keyCheckNoWait().empty() || machine_.stopRequested();
}

void Link::waitForLinkOrKey(const SilenceWatch& silence, const LineAssembler* pending) {
    Micros deadline = silence.deadline();
    if (pending != nullptr && pending->partialIsPrompt()) {
        deadline = std::min(deadline, silence.lastHeard() + kUnendedPromptQuietMicros);
    }
    machine_.waitForByteOrKey(deadline, {kLinkChannel});
}

}  // namespace meridian
