// The identification, pass by pass, in the order the station has always tested the texts.
#include "relay/identify.h"

#include "common/text_rules.h"
#include "relay/connect.h"
#include "relay/exchange.h"
#include "relay/link.h"

namespace meridian {

namespace {

constexpr std::size_t kLineReadOverBytes = 4;
constexpr int kCountdownRow = 25, kCountdownCol = 50;
constexpr std::size_t kCountdownClearChars = 29;

}  // namespace

bool identifierAsksForOurs(std::string_view text) {
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) return false;
    if (contains(text, "-H")) return true;
    const std::size_t close = text.find(']', open);
    if (close == std::string_view::npos) return false;
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    const std::size_t dash = inside.rfind('-');
    return dash != std::string_view::npos && contains(inside.substr(dash + 1), "H");
}

void identifyPartner(Relay& relay, std::string_view call) {
    Machine& m = relay.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = relay.block;
    IdentifyState state = IdentifyState::WaitingForIdentifier;
    int countdown = kConnectCountdown;
    std::string current;
    LineAssembler lines(kNeighbourLines);
    // The countdown runs only in passes without waiting bytes: a neighbour that sends without
    // end is ended by what it has sent instead.
    std::size_t heardBytes = 0;
    Micros lastHeardMicros = m.clockMicros();
    showEmptyLine(relay);
    showEmptyLine(relay);

    for (;;) {
        // What the neighbour sent: a whole line, what a short burst holds, or an unended prompt.
        const std::size_t heardBefore = heardBytes;
        const std::size_t waiting = relay.link.waitingBytes();
        if (waiting > kLineReadOverBytes) {
            if (std::optional<std::string> line = relay.link.takeLine(lines, UnendedLine::Taken, &heardBytes)) {
                current = upperCase(*line);
            }
            if (!current.empty()) showLine(relay, current, static_cast<int>(b.textColour));
        } else if (waiting > 0) {
            m.sleepSeconds(2);
            current = upperCase(lines.takePartial() + relay.link.takeWaiting(1, &heardBytes));
            if (!current.empty()) showLine(relay, current, static_cast<int>(b.textColour));
        } else if (std::optional<std::string> prompt = takeUnendedPrompt(lines, m.clockMicros() - lastHeardMicros)) {
            current = upperCase(*prompt);
            showLine(relay, current, static_cast<int>(b.textColour));
        }
        if (heardBytes != heardBefore) lastHeardMicros = m.clockMicros();
        // A key, a lost line or the neighbour's disconnect: the identification is abandoned.
        if (relay.link.keyPressedOrStopping() || relay.lineLost || contains(current, "CMD:") ||
            containsText(current, relay.settings.connectFailTexts[2]) || containsText(current, b.disconnectText) ||
            contains(current, "*** D")) {
            b.abortFlag = 1;
            m.tone(500, 1);
            relay.link.disconnect();
            return;
        }
        // A neighbour that talks without end is disconnected; a silent one after the countdown.
        if (heardBytes > kMostUnansweredBytes) {
            showLine(relay, kTalkedOutText, relaycolour::kLightRed);
            relay.link.disconnect();
            m.sleepSeconds(1);
            relay.link.sendLine("D");
            return;
        }
        --countdown;
        if (relay.link.waitingBytes() == 0) {
            m.sleepSeconds(1);
            m.tone(9000, 1);
            screen.printAt(kCountdownRow, kCountdownCol, "Timeout in " + std::to_string(countdown) + " seconds...  ",
                           relaycolour::kLightGreen, relaycolour::kBlue);
            if (countdown < 1) {
                relay.link.disconnect();
                m.sleepSeconds(1);
                relay.link.sendLine("D");
                return;
            }
        }
        // A question mark stands for a prompt; an empty line waits for the next pass.
        if (startsWith(current, "?")) current = ">";
        if (current.empty()) continue;
        // The identifier, our own and the prompt (or a mailbox's), in this order in the same pass.
        if (state == IdentifyState::WaitingForIdentifier && identifierAsksForOurs(current)) {
            state = IdentifyState::IdentifierSeen;
        }
        if (state == IdentifyState::IdentifierSeen && contains(current, ">")) {
            showLine(relay, kOwnSystemId, relaycolour::kLightRed);
            relay.link.sendLine(kOwnSystemId);
            state = IdentifyState::OursSent;
            current.clear();
        }
        if (state == IdentifyState::OursSent && contains(current, ">")) {
            current.clear();
            relay.partnerKind.clear();
            break;
        }
        if (state == IdentifyState::WaitingForIdentifier &&
            (contains(current, "BYTES AVAIL") || contains(current, "B,"))) {
            state = IdentifyState::Mailbox;
        }
        if (state == IdentifyState::Mailbox && contains(current, ">")) {
            current.clear();
            relay.partnerKind = "P";
            break;
        }
    }
    // The countdown cleared, then the exchange.
    screen.printAt(kCountdownRow, kCountdownCol, std::string(kCountdownClearChars, ' '), relaycolour::kBlue,
                   relaycolour::kBlue);
    exchangeMessages(relay, call);
}

}  // namespace meridian
