// The capture follower: the frame rules of the three phases.
#include "thief/capture.h"

#include "common/text_rules.h"
#include "thief/host_frames.h"

namespace meridian {

namespace {

std::string_view between(std::string_view text, char mark) {
    std::size_t first = text.find(mark);
    if (first == std::string_view::npos) return {};
    std::size_t second = text.find(mark, first + 1);
    return text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

std::string withoutDelimiters(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != kHostDelimiter) out += c;
    }
    return out;
}

// The packet's information text: what follows the monitor header line.
std::string_view informationTextOf(std::string_view frame) {
    const std::size_t headerEnd = frame.find('\r');
    return headerEnd == std::string_view::npos ? std::string_view{} : frame.substr(headerEnd + 1);
}

// An S command is the first thing a frame's information text says; "SB " or "SP " further on
// is text ("WASP SPRAY for sale", "DSP filter @ 20 dollars.").
bool beginsSCommand(std::string_view frame, std::string_view command) {
    return startsWith(informationTextOf(frame), command);
}
bool beginsSCommand(std::string_view frame) {
    return beginsSCommand(frame, "SB ") || beginsSCommand(frame, "SP ");
}

// A frame that ran into the next one on the line (its end byte lost) carries a second monitor
// header, "...: <" and a frame type, after its own first line: it is not one frame heard.
bool holdsSecondHeader(std::string_view frame) {
    std::size_t firstLineEnd = frame.find('\r');
    if (firstLineEnd == std::string_view::npos) return false;
    std::string_view rest = frame.substr(firstLineEnd);
    for (std::size_t at = rest.find(": <"); at != std::string_view::npos; at = rest.find(": <", at + 1)) {
        std::string_view type = rest.substr(at + 3, 6);
        const std::size_t close = type.find('>');
        if (close != std::string_view::npos && close > 0 && type[0] >= 'A' && type[0] <= 'Z') return true;
    }
    return false;
}

}  // namespace

int frameNumber(std::string_view frame) {
    std::size_t at = frame.find("<I");
    if (at == std::string_view::npos || at + 2 >= frame.size()) return 0;
    char c = frame[at + 2];
    return (c >= '0' && c <= '9') ? c - '0' : 0;
}

std::string senderAddressOf(std::string_view frame) {
    std::string_view text = frame.size() > 3 ? frame.substr(3) : std::string_view{};
    std::size_t end = text.find_first_of(":\r");
    if (end != std::string_view::npos && text[end] == ':') ++end;
    return cutTo(withoutDelimiters(text.substr(0, end)), kSenderAddressMaxChars);
}

std::string commandLineOf(std::string_view frame) {
    return withoutDelimiters(between(frame, '\r'));
}

void CaptureFollower::enter(CapturePhase phase) {
    phase_ = phase;
}

void CaptureFollower::reset() {
    received_ = expected_ = subjectNumber_ = 0;
    firstFrame_ = false;
    message_ = CapturedMessage{};
    takenFrames_.clear();
    appended_.clear();
    enter(CapturePhase::Watching);
}

CaptureStep CaptureFollower::restart(std::string reason, bool beginsMessage) {
    reason_ = std::move(reason);
    restartBeginsMessage_ = beginsMessage;
    reset();
    return CaptureStep::Restart;
}

void CaptureFollower::follow() {
    if (phase_ == CapturePhase::Watching && !message_.senderAddress.empty()) enter(CapturePhase::AwaitingSubject);
}

CaptureStep CaptureFollower::onFrame(std::string_view frame) {
    appended_.clear();
    switch (phase_) {
        case CapturePhase::Watching: return watching(frame);
        case CapturePhase::AwaitingSubject: return awaitingSubject(frame);
        case CapturePhase::CollectingText: return collecting(frame);
    }
    return CaptureStep::Nothing;
}

CaptureStep CaptureFollower::watching(std::string_view frame) {
    message_.badFrames = 0;
    if ((beginsSCommand(frame, "SB ") || beginsSCommand(frame, "SP SYSOP @ ")) && contains(frame, "$")) {
        message_.senderAddress = senderAddressOf(frame);
        message_.commandLine = commandLineOf(frame);
        received_ = frameNumber(frame);
        expected_ = received_ + 1;
        // A frame without a monitor header names no link to follow.
        const bool named = contains(message_.senderAddress, ":") && message_.senderAddress.size() > 1;
        if (named && (contains(message_.commandLine, " @ ") || contains(message_.commandLine, "SYSOP @ "))) {
            return CaptureStep::SCommand;
        }
    }
    message_ = CapturedMessage{};
    takenFrames_.clear();
    return CaptureStep::Nothing;
}

CaptureStep CaptureFollower::awaitingSubject(std::string_view frame) {
    const std::string& sender = message_.senderAddress;
    if (!contains(frame, sender) || holdsSecondHeader(frame)) return CaptureStep::Nothing;
    if (!contains(frame, "<I")) return CaptureStep::Nothing;
    received_ = frameNumber(frame);
    if (expected_ > 7) expected_ = 0;
    if (beginsSCommand(frame)) return CaptureStep::Nothing;  // the S command sent again
    if (expected_ + 2 < received_) return restart("frames missed before the subject");
    if (received_ != expected_) return CaptureStep::Nothing;
    std::size_t first = frame.find('\r');
    std::size_t second = first == std::string_view::npos ? first : frame.find('\r', first + 1);
    const std::string subject = first == std::string_view::npos
        ? std::string{}
        : withoutDelimiters(
              frame.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
    if (startsWith(subject, "SB ") || startsWith(subject, "F>")) return restart("the link went on without a message");
    if (subject.empty()) return restart("an empty subject");
    message_.subject = subject;
    subjectNumber_ = received_;
    expected_ = (received_ + 1) % 8;
    firstFrame_ = true;
    takenFrames_.clear();
    enter(CapturePhase::CollectingText);
    CaptureStep step = CaptureStep::SubjectAccepted;
    if (second != std::string_view::npos) {
        if (appendText(std::string(1, kHostDelimiter) + std::string(frame.substr(second))) == CaptureStep::EndOfMessage)
            step = CaptureStep::EndOfMessage;
    }
    return step;
}

CaptureStep CaptureFollower::collecting(std::string_view whole) {
    std::string_view frame = whole.size() > 3 ? whole.substr(3) : std::string_view{};
    frame = frame.substr(0, kShownFrameMaxChars);
    if (!contains(frame, message_.senderAddress) || holdsSecondHeader(frame)) return CaptureStep::Nothing;
    if (expected_ != received_ && beginsSCommand(frame) && contains(frame, " @ ")) {
        return restart("a new S command on the link", true);
    }
    const std::string& subject = message_.subject;
    if (subject.empty() || contains(subject, "F>") || contains(subject, "<D>") || contains(subject, "R:") ||
        contains(subject, "<UA>") || contains(subject, std::string(1, kHostDelimiter))) {
        return restart("not a subject");
    }
    // The subject frame again: its text under its own send number. A text frame that only
    // mentions the subject is text.
    if (firstFrame_ && contains(frame, subject) && frameNumber(frame) == subjectNumber_) return CaptureStep::Nothing;
    if (strict_ && contains(frame, "<I")) received_ = frameNumber(frame);
    if (contains(frame, "<D>") || contains(frame, "<C>") || contains(frame, "<UA"))
        return restart("the link was reset");
    if (!strict_) {
        firstFrame_ = true;
    } else if (message_.badFrames > badFrameLimit_) {
        return restart("too many bad frames");
    }
    const int previous = (expected_ + 7) % 8;
    if (!firstFrame_ && received_ != expected_) ++message_.badFrames;
    if (received_ == expected_ || received_ == previous) message_.badFrames = 0;
    const bool endsMessage = contains(frame, std::string(1, kEndOfMessageMark));
    if (!endsMessage && !firstFrame_ && received_ != expected_) {
        ++message_.badFrames;
        return CaptureStep::Nothing;
    }
    if (contains(frame, "<I")) expected_ = strict_ ? (frameNumber(frame) + 1) % 8 : 1;
    if (!strict_) {
        if (!takenFrames_.empty() && contains(takenFrames_, frame)) return CaptureStep::Nothing;
        if (takenFrames_.size() + frame.size() > 2 * kCaptureBodyMaxBytes) return restart("the message is too long");
        takenFrames_ += frame;
    } else {
        firstFrame_ = false;
    }
    CaptureStep step = appendText(std::string(1, kHostDelimiter) + std::string(frame));
    if (step == CaptureStep::TextTaken && strict_ && message_.badFrames < 5) message_.badFrames = 0;
    return step;
}

CaptureStep CaptureFollower::appendText(std::string_view text) {
    bool skipping = false;
    for (char c : text) {
        if (c == kHostDelimiter) {
            skipping = true;
        } else if (c == '\r' && skipping) {
            skipping = false;
        } else if (!skipping) {
            if (message_.body.size() >= kCaptureBodyMaxBytes) return restart("the message is too long");
            message_.body += c;
            appended_ += c;
            if (c == kEndOfMessageMark) return CaptureStep::EndOfMessage;
        }
    }
    return CaptureStep::TextTaken;
}

}  // namespace meridian
