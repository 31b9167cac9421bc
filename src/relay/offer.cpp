// One listed message, step by step: prepare, offer, answer, subject, body, end, bookkeeping.
#include "relay/offer.h"

#include "common/basic.h"
#include "common/store.h"
#include "common/store_logs.h"
#include "relay/link.h"
#include "relay/outgoing.h"

namespace meridian {

namespace {

constexpr int kStatusRow = 25, kStatusCol = 55;
constexpr std::size_t kShortLineChars = 3;

enum class WaitEnd { Seen, Aborted };

// The abort tests every wait of a message shares; true when the wait must end.
bool abortWait(Relay& relay, std::string_view text, SilenceWatch& silence) {
    if (keyPressed(relay) || relay.block.abortFlag == 1 || holds(text, "CMD:") || silence.expired() ||
        silence.talkedOut()) {
        if (silence.expired()) showLine(relay, "No answer from the neighbour for six minutes.", relaycolour::kLightRed);
        if (silence.talkedOut()) showLine(relay, kTalkedOutText, relaycolour::kLightRed);
        relay.block.abortFlag = 1;
        relay.machine.tone(500, 1);
        return true;
    }
    return false;
}

// Waits until a text for which `seen` is true arrives; other text is forgotten.
template <typename Seen>
WaitEnd waitForNeighbour(Relay& relay, Seen&& seen) {
    SilenceWatch silence(relay.machine);
    for (;;) {
        std::string text;
        if (waitingBytes(relay) > 0) {
            relay.machine.sleepSeconds(1);
            std::size_t taken = 0;
            text = upperCase(takeWaiting(relay, 1, &taken));
            silence.heard(taken);
            if (!text.empty()) showLine(relay, text, static_cast<int>(relay.block.textColour));
        }
        if (abortWait(relay, text, silence)) return WaitEnd::Aborted;
        if (!text.empty() && seen(text)) return WaitEnd::Seen;
    }
}

bool asksForSubject(std::string_view text) {
    for (std::string_view word : {"SUBJ", "SBJ", "TITLE", "SJ", ":"}) {
        if (holds(text, word)) return true;
    }
    return false;
}

// Step 3: the answer wait. nullopt when it was aborted (`abortFlag` 1).
std::optional<Answer> waitForAnswer(Relay& relay) {
    SilenceWatch silence(relay.machine);
    std::string answer;
    bool refused = false;
    for (;;) {
        if (waitingBytes(relay) > 0) {
            relay.machine.sleepSeconds(1);
            std::size_t taken = 0;
            answer = upperCase(takeWaiting(relay, 1, &taken));
            silence.heard(taken);
            showLine(relay, answer, static_cast<int>(relay.block.textColour));
        }
        if (abortWait(relay, answer, silence)) return std::nullopt;
        const Answer said = readAnswer(answer, refused);
        switch (said) {
            case Answer::Waiting: break;
            case Answer::Refused: refused = true; break;
            case Answer::Accepted:
            case Answer::RefusalDone:
            case Answer::Unknown:
            case Answer::SubjectAsked: return said;
        }
    }
}

struct BodyRules {
    bool subjectDialogue = false;
    bool mailbox = false;
    bool dropStoredRLines = false;
};

bool storedHeaderLine(std::string_view line) { return holds(line, "### ") || line == "      "; }

// Step 5. False when the body was broken off (`abortFlag` 1).
bool sendBody(Relay& relay, long number, const BodyRules& rules) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    std::optional<std::string> content;
    countedStep(relay, [&] {
        DriveStoreFiles files(m.drive());
        content = files.read(storepath::messageFile(number));
    });
    bool rBlockOpen = !rules.subjectDialogue;
    for (const std::string& stored : splitLines(content.value_or(""))) {
        if (holds(stored, "\x03")) continue;
        if (stored.empty() && rules.mailbox) continue;
        if (storedHeaderLine(stored)) continue;
        const bool isRLine = beginsWith(stored, "R:");
        if (isRLine && (rules.subjectDialogue || rules.dropStoredRLines)) continue;
        if (isRLine) {
            rBlockOpen = true;
        } else if (rBlockOpen) {
            if (stored.size() >= kShortLineChars) {
                sendLine(relay, " ");
                showEmptyLine(relay);
            }
            rBlockOpen = false;
        }
        const std::string line = bodyLineForLink(stored);
        sendLine(relay, line);
        showLine(relay, line, holds(line, "Signed:") ? relaycolour::kLightRed : relaycolour::kYellow);
        m.tone(19000, kBodyPacingTicks);
        if (++b.lineCounter > kBodyLinesBeforePause) {
            b.lineCounter = 0;
            m.sleepSeconds(kBodyPauseSeconds);
        }
        if (waitingBytes(relay) > 0) {
            m.tone(9000, 1);
            waitForXon(relay);
        }
        if (keyPressed(relay) || b.abortFlag == 1) {
            b.abortFlag = 1;
            m.tone(500, 1);
            return false;
        }
    }
    return true;
}

// Step 7.
void recordDelivery(Relay& relay, const OutgoingMessage& message) {
    HandoverBlock& b = relay.block;
    countedStep(relay, [&] {
        DriveStoreFiles files(relay.machine.drive());
        const std::string log = forwardpath::sentLog(relay.machine.dateText());
        std::string lines;
        if (!relay.sentLogHeadingWritten) {
            lines += sentLogHeading(b.partnerCall, relay.machine.dateText(), relay.machine.timeText()) + "\r\n";
        }
        lines += message.directoryLine + "\r\n";
        appendLines(files, log, lines);
        relay.sentLogHeadingWritten = true;
    });
    ++relay.deliveredCount;
    if (killedAfterDelivery(message)) relay.killList += std::to_string(message.number) + " ";
}

}  // namespace

std::string rLine(std::string_view dateText, std::string_view timeText, long number, const HandoverBlock& block) {
    const std::string date(dateText);
    const std::string time(timeText);
    const std::string yymmdd = date.size() >= 10 ? date.substr(8, 2) + date.substr(0, 2) + date.substr(3, 2) : "";
    const std::string hhmm = time.size() >= 5 ? time.substr(0, 2) + time.substr(3, 2) : "";
    const std::string line = "R:" + yymmdd + "/" + hhmm + "z " + std::to_string(number) + "@" + block.ownCall + "." +
                             block.ownRoute + " [" + block.qthText + "]  Z:" + block.zipText + " [MD-109V].";
    return cutTo(line, kRLineMaxChars);
}

Answer readAnswer(std::string_view text, bool refused) {
    if (refused) return holds(text, ">") ? Answer::RefusalDone : Answer::Refused;
    if (beginsWith(text, "O")) return Answer::Accepted;
    if (beginsWith(text, "N") || beginsWith(text, "I")) return holds(text, ">") ? Answer::RefusalDone : Answer::Refused;
    if (beginsWith(text, "U")) return Answer::Unknown;
    if (asksForSubject(text)) return Answer::SubjectAsked;
    return Answer::Waiting;
}

std::string bodyLineForLink(std::string_view line) {
    std::string sent;
    for (char c : line) {
        if (c != '\x1A' && c != kXon && c != kXoff) sent += c;
    }
    return sent;
}

MessageResult offerMessage(Relay& relay, int position) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    MessageResult result;

    // 1.
    const OutgoingDecision decision = prepareMessage(relay, position);
    if (decision.skip) return result;
    const OutgoingMessage& message = decision.message;

    // 2.
    m.screen().printAt(kStatusRow, kStatusCol, "Sending msg #" + std::to_string(message.number) + ".  ",
                       relaycolour::kLightGreen, relaycolour::kBlue);
    const std::string offer = offerLine(message);
    showLine(relay, offer, relaycolour::kYellow);
    sendLine(relay, offer);
    result.sLineSent = true;

    // 3.
    const std::optional<Answer> answer = waitForAnswer(relay);
    if (!answer || *answer == Answer::RefusalDone) return result;
    if (*answer == Answer::Unknown) {
        result.end = MessageEnd::Unknown;
        return result;
    }
    m.sleepSeconds(1);
    result.subjectDialogue = *answer == Answer::SubjectAsked;

    // 4.
    showLine(relay, message.subject, relaycolour::kMagenta);
    sendLine(relay, message.subject);
    m.sleepSeconds(1);
    if (result.subjectDialogue) {
        const WaitEnd asked = waitForNeighbour(relay, [](const std::string& text) {
            return holds(text, "SEND") || holds(text, "ENTER") || holds(text, "MSG") || holds(text, ":");
        });
        if (asked == WaitEnd::Aborted) return result;
        m.sleepSeconds(1);
    } else {
        const std::string routing = rLine(m.dateText(), m.timeText(), message.number, b);
        showLine(relay, routing, relaycolour::kYellow);
        sendLine(relay, routing);
        m.sleepSeconds(1);
    }

    // 5.
    BodyRules rules;
    rules.subjectDialogue = result.subjectDialogue;
    rules.mailbox = relay.partnerKind == "P";
    rules.dropStoredRLines = relay.settings.rLineMode == "N";
    if (!sendBody(relay, message.number, rules)) return result;

    // 6.
    sendLine(relay, kCtrlZ);
    b.lineCounter = 0;
    if (waitForNeighbour(relay, [](const std::string& text) { return holds(text, ">"); }) == WaitEnd::Aborted) {
        return result;
    }

    // 7.
    if (b.abortFlag == 0 && message.to != "SYSOP") recordDelivery(relay, message);
    return result;
}

}  // namespace meridian
