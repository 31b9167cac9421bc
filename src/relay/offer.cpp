// One listed message, step by step: prepare, offer, answer, subject, body, end, bookkeeping.
#include "relay/offer.h"

#include "common/text_rules.h"
#include "relay/exchange.h"
#include "relay/kill.h"
#include "relay/link.h"
#include "relay/outgoing.h"
#include "store/store.h"
#include "store/store_logs.h"

namespace meridian {

namespace {

constexpr int kStatusRow = 25, kStatusCol = 55;
constexpr std::size_t kShortLineChars = 3;

enum class WaitEnd { Seen, Aborted };

// How a pass of a wait for the neighbour checks the key and the clock. The first pass, and a
// pass after bytes were heard, checks without an empty poll: the pass ends in the wait for the
// link anyway, and each check waiting an idle step first would only wake the station again
// for nothing. A pass after a wait for the link that brought nothing checks as any poll does,
// an idle step at most, so that a wait that ends at once can never make the loop spin.
enum class Checks { NoWait, Polling };

Checks nextChecks(bool heard) {
    return heard ? Checks::NoWait : Checks::Polling;
}

// The abort tests every wait of a message shares; true when the wait must end.
bool abortWait(Relay& relay, std::string_view text, SilenceWatch& silence, Checks checks) {
    const bool key =
        checks == Checks::NoWait ? relay.link.keyPressedOrStoppingNoWait() : relay.link.keyPressedOrStopping();
    const bool expired = key ? false : (checks == Checks::NoWait ? silence.expiredNoWait() : silence.expired());
    if (key || relay.block.abortFlag == 1 || contains(text, "CMD:") || expired || silence.talkedOut()) {
        if (expired) showLine(relay, "No answer from the neighbour for six minutes.", relaycolour::kLightRed);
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
    Checks checks = Checks::NoWait;
    for (;;) {
        std::string text;
        bool heard = false;
        if (relay.link.waitingBytesNoWait() > 0) {
            heard = true;
            relay.machine.sleepSeconds(1);
            std::size_t taken = 0;
            text = upperCase(relay.link.takeWaiting(1, &taken));
            silence.heard(taken);
            if (!text.empty()) showLine(relay, text, static_cast<int>(relay.block.textColour));
        }
        if (abortWait(relay, text, silence, heard ? Checks::NoWait : checks)) return WaitEnd::Aborted;
        if (!text.empty() && seen(text)) return WaitEnd::Seen;
        checks = nextChecks(heard);
        if (text.empty()) relay.link.waitForLinkOrKey(silence);
    }
}

bool asksForSubject(std::string_view text) {
    for (std::string_view word : {"SUBJ", "SBJ", "TITLE", "SJ", ":"}) {
        if (contains(text, word)) return true;
    }
    return false;
}

// The answer wait. nullopt when it was aborted (`abortFlag` 1).
std::optional<Answer> waitForAnswer(Relay& relay) {
    SilenceWatch silence(relay.machine);
    std::string answer;
    bool refused = false;
    Checks checks = Checks::NoWait;
    for (;;) {
        bool heard = false;
        if (relay.link.waitingBytesNoWait() > 0) {
            heard = true;
            relay.machine.sleepSeconds(1);
            std::size_t taken = 0;
            answer = upperCase(relay.link.takeWaiting(1, &taken));
            silence.heard(taken);
            showLine(relay, answer, static_cast<int>(relay.block.textColour));
        }
        if (abortWait(relay, answer, silence, heard ? Checks::NoWait : checks)) return std::nullopt;
        const Answer said = readAnswer(answer, refused);
        switch (said) {
            case Answer::Waiting: break;
            case Answer::Refused: refused = true; break;
            case Answer::Accepted:
            case Answer::RefusalDone:
            case Answer::Unknown:
            case Answer::SubjectAsked:
            case Answer::NotUnderstood: return said;
        }
        checks = nextChecks(heard);
        if (!heard) relay.link.waitForLinkOrKey(silence);
    }
}

struct BodyRules {
    bool subjectDialogue = false;
    bool mailbox = false;
    bool dropStoredRLines = false;
};

bool storedHeaderLine(std::string_view line) {
    return contains(line, "### ") || line == "      ";
}

// The body of the message file read when it was prepared. False when the body was
// broken off (`abortFlag` 1).
bool sendBody(Relay& relay, std::string_view content, const BodyRules& rules) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    bool rBlockOpen = !rules.subjectDialogue;
    for (const std::string& stored : splitLines(content)) {
        if (contains(stored, "\x03")) continue;
        if (stored.empty() && rules.mailbox) continue;
        if (storedHeaderLine(stored)) continue;
        const bool isRLine = startsWith(stored, "R:");
        if (isRLine && (rules.subjectDialogue || rules.dropStoredRLines)) continue;
        if (isRLine) {
            rBlockOpen = true;
        } else if (rBlockOpen) {
            if (stored.size() >= kShortLineChars) {
                relay.link.sendLine(" ");
                showEmptyLine(relay);
            }
            rBlockOpen = false;
        }
        const std::string line = bodyLineForLink(stored);
        relay.link.sendLine(line);
        showLine(relay, line, contains(line, "Signed:") ? relaycolour::kLightRed : relaycolour::kYellow);
        // The tone paces the lines, so the checks after it never wait an idle step more.
        m.tone(19000, kBodyPacingTicks);
        if (++b.lineCounter > kBodyLinesBeforePause) {
            b.lineCounter = 0;
            m.sleepSeconds(kBodyPauseSeconds);
        }
        if (relay.link.waitingBytesNoWait() > 0) {
            m.tone(9000, 1);
            waitForXon(relay);
        }
        if (relay.link.keyPressedOrStoppingNoWait() || b.abortFlag == 1) {
            b.abortFlag = 1;
            m.tone(500, 1);
            return false;
        }
    }
    return true;
}

// Recorded as soon as the prompt acknowledged the message, the list first: killed after
// any write from here on, the station never offers the message again. Then the sent log, and
// delivered personal mail is killed at once rather than at the disconnect.
void recordDelivery(Relay& relay, const OutgoingMessage& message, int position) {
    HandoverBlock& b = relay.block;
    relay.neighbourList[static_cast<std::size_t>(position - 1)].clear();
    writeNeighbourList(relay);
    if (message.to == "SYSOP") return;
    countedStep(relay, [&] {
        RelayFiles files(relay);
        const LocalTime now = relay.machine.nowNoWait();
        const std::string date = Machine::dateTextOf(now);
        const std::string log = forwardpath::sentLog(date);
        std::string lines;
        if (!relay.sentLogHeadingWritten) {
            lines += sentLogHeading(b.partnerCall, date, Machine::timeTextOf(now)) + "\r\n";
        }
        lines += message.directoryLine + "\r\n";
        appendLines(*files, log, lines);
        relay.sentLogHeadingWritten = true;
    });
    ++relay.deliveredCount;
    if (!killedAfterDelivery(message)) return;
    relay.killList += std::to_string(message.number) + " ";
    const float quietMode = b.quietMode;
    killDelivered(relay, relay.killList);
    b.quietMode = quietMode;
    relay.killList.clear();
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
    if (refused) return contains(text, ">") ? Answer::RefusalDone : Answer::Refused;
    const std::size_t first = text.find_first_not_of(' ');
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
    if (startsWith(text, "O")) return Answer::Accepted;
    if (startsWith(text, "N") || startsWith(text, "I") || startsWith(text, "REJ")) {
        return contains(text, ">") ? Answer::RefusalDone : Answer::Refused;
    }
    if (startsWith(text, "U")) return Answer::Unknown;
    if (asksForSubject(text)) return Answer::SubjectAsked;
    if (contains(text, ">")) return Answer::NotUnderstood;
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

    // The message prepared; one that cannot go is skipped.
    const OutgoingDecision decision = prepareMessage(relay, position);
    if (decision.skip) {
        result.keepListed = *decision.skip == SkipReason::Unreadable;
        return result;
    }
    const OutgoingMessage& message = decision.message;

    // The S line offered.
    m.screen().printAt(kStatusRow, kStatusCol, "Sending msg #" + std::to_string(message.number) + ".  ",
                       relaycolour::kLightGreen, relaycolour::kBlue);
    const std::string offer = offerLine(message);
    showLine(relay, offer, relaycolour::kYellow);
    relay.link.sendLine(offer);
    result.sLineSent = true;

    // The neighbour's answer: refused, not understood, unknown, or send it.
    const std::optional<Answer> answer = waitForAnswer(relay);
    if (!answer || *answer == Answer::RefusalDone) return result;
    if (*answer == Answer::NotUnderstood) {
        showLine(relay, "Answer not understood: msg #" + std::to_string(message.number) + " kept for the next run.",
                 relaycolour::kLightRed);
        result.keepListed = true;
        return result;
    }
    if (*answer == Answer::Unknown) {
        result.end = MessageEnd::Unknown;
        return result;
    }
    m.sleepSeconds(1);
    result.subjectDialogue = *answer == Answer::SubjectAsked;

    // The title, then the neighbour's ask for the text or our R line.
    showLine(relay, message.subject, relaycolour::kMagenta);
    relay.link.sendLine(message.subject);
    m.sleepSeconds(1);
    if (result.subjectDialogue) {
        const WaitEnd asked = waitForNeighbour(relay, [](const std::string& text) {
            return contains(text, "SEND") || contains(text, "ENTER") || contains(text, "MSG") || contains(text, ":");
        });
        if (asked == WaitEnd::Aborted) return result;
        m.sleepSeconds(1);
    } else {
        const LocalTime now = m.nowNoWait();
        const std::string routing =
            rLine(Machine::dateTextOf(now), Machine::timeTextOf(now), message.number, b);
        showLine(relay, routing, relaycolour::kYellow);
        relay.link.sendLine(routing);
        m.sleepSeconds(1);
    }

    // The body.
    BodyRules rules;
    rules.subjectDialogue = result.subjectDialogue;
    rules.mailbox = relay.partnerKind == "P";
    rules.dropStoredRLines = relay.settings.rLineMode == "N";
    if (!sendBody(relay, message.content, rules)) return result;

    // Ctrl-Z ends the message; the prompt acknowledges it.
    relay.link.sendLine(kCtrlZ);
    b.lineCounter = 0;
    if (waitForNeighbour(relay, [](const std::string& text) { return contains(text, ">"); }) == WaitEnd::Aborted) {
        return result;
    }

    // Acknowledged: the delivery recorded.
    if (b.abortFlag == 0) recordDelivery(relay, message, position);
    return result;
}

}  // namespace meridian
