// The exchange with one identified neighbour, phase by phase; every change of phase goes
// through the loop at the bottom of exchangeMessages.
#include "relay/exchange.h"

#include "common/basic.h"
#include "common/store.h"
#include "common/station_log.h"
#include "common/store_logs.h"
#include "reception/receive_message.h"
#include "relay/kill.h"
#include "relay/link.h"
#include "relay/offer.h"
#include "relay/outgoing.h"

namespace meridian {

namespace {

constexpr std::size_t kShownListEntries = 50;
constexpr int kCountdownRow = 25, kCountdownCol = 50;
constexpr std::size_t kCountdownClearChars = 29;

bool isHole(std::string_view entry) { return entry.empty() || entry == "0"; }

void showListEntries(Relay& relay, std::size_t upTo) {
    std::string shown;
    for (std::size_t i = 0; i < relay.neighbourList.size() && i < upTo; ++i) {
        if (!isHole(relay.neighbourList[i])) shown += relay.neighbourList[i] + " ";
    }
    showLine(relay, shown, relaycolour::kLightBlue);
}

void loadNeighbourList(Relay& relay, std::string_view call) {
    relay.neighbourList.clear();
    relay.listOverflow.clear();
    std::optional<std::string> content;
    countedStep(relay, [&] {
        DriveStoreFiles files(relay.machine.drive());
        content = files.read(forwardpath::neighbourList(call));
    });
    for (std::string& line : splitLines(content.value_or(""))) {
        std::string entry = trimBlanks(line);
        if (relay.neighbourList.size() < kListEntriesPerExchange) {
            relay.neighbourList.push_back(std::move(entry));
        } else if (!entry.empty()) {
            relay.listOverflow.push_back(std::move(entry));
        }
    }
}

// Phase C. The phase that follows.
ExchangePhase setUp(Relay& relay, std::string_view call, int& position) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    // 1.
    sendCommand(relay, "RETRY 10");
    m.sleepSeconds(1);
    sendLine(relay, "BT [Forwarding MAIL].");
    sendLine(relay, "CONOK OFF");
    drainInput(relay);
    // No stream switching while the link is in converse mode: a "|" or "~" in a forwarded line
    // then reaches the neighbour as text instead of switching streams.
    sendLine(relay, "STREAMSW $00");
    drainInput(relay);
    sendLine(relay, "CONVERS");
    // 2.
    loadDirectoryTable(relay);
    loadNeighbourList(relay, call);
    showListEntries(relay, relay.neighbourList.size());
    // 3.
    if (waitingBytes(relay) > 0) {
        m.sleepSeconds(1);
        if (holds(takeWaiting(relay), "cmd:")) {
            b.abortFlag = 1;
            return ExchangePhase::ListUpdate;
        }
    }
    // 4.
    b.forwardMode = 0;
    position = static_cast<int>(relay.neighbourList.size());
    return ExchangePhase::Messages;
}

// Phases D and E step 1: the messages from `position` down.
ExchangePhase messages(Relay& relay, int& position, bool& lastUsedSubjectDialogue) {
    HandoverBlock& b = relay.block;
    while (b.abortFlag == 0 && position > 0) {
        const MessageResult result = offerMessage(relay, position);
        if (result.end == MessageEnd::Unknown) return ExchangePhase::Disconnect;
        lastUsedSubjectDialogue = result.subjectDialogue;
        if (b.abortFlag == 0) {
            relay.neighbourList[static_cast<std::size_t>(position - 1)].clear();
            --position;
            if (result.sLineSent) {
                showListEntries(relay, kShownListEntries);
                showEmptyLine(relay);
            }
        }
    }
    return ExchangePhase::ListUpdate;
}

// Phase E steps 2 and 3.
ExchangePhase listUpdate(Relay& relay, std::string_view call, bool lastUsedSubjectDialogue) {
    countedStep(relay, [&] {
        DriveStoreFiles files(relay.machine.drive());
        files.replace(forwardpath::neighbourList(call), rewrittenList(relay.neighbourList, relay.listOverflow));
    });
    if (relay.block.abortFlag == 1 || lastUsedSubjectDialogue) return ExchangePhase::Disconnect;
    return ExchangePhase::ReverseTurn;
}

// The reverse turn: the neighbour's S lines, each handed to the reception in forward mode.
ExchangePhase reverseTurn(Relay& relay) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    // 1.
    relay.neighbourList.clear();
    relay.listOverflow.clear();
    b.commandLine.clear();
    sendLine(relay, "F>");
    showLine(relay, "F>", relaycolour::kYellow);
    b.quietMode = 0;
    b.forwardMode = 1;
    m.screen().printAt(kCountdownRow, kCountdownCol, std::string(kCountdownClearChars, ' '), relaycolour::kBlue,
                       relaycolour::kBlue);
    // 2.
    LinkLines lines;
    SilenceWatch silence(m);
    for (;;) {
        if (waitingBytes(relay) > 0) {
            silence.heard();
            m.sleepSeconds(1);
        }
        std::size_t taken = 0;
        if (std::optional<std::string> line = takeLine(relay, lines, UnendedLine::PromptOnly, &taken)) {
            b.commandLine = upperCase(*line);
        }
        if (taken > 0) silence.heard(taken);
        if (!b.commandLine.empty()) showLine(relay, b.commandLine, static_cast<int>(b.textColour));
        const std::string& text = b.commandLine;
        if (keyPressed(relay) || b.abortFlag == 1 || holds(text, "CMD:") || holds(text, "R:") || holds(text, "*** D") ||
            holds(text, ">") || silence.expired() || silence.talkedOut()) {
            m.tone(300, 1);
            b.abortFlag = 1;
            return ExchangePhase::Disconnect;
        }
        if (beginsWith(text, "S")) {
            // The line feed of a neighbour that ends its lines in CR LF belongs to the S line;
            // nothing else comes before the answer.
            if (waitingBytes(relay) > 0) {
                std::string next;
                countedStep(relay, [&] { next = m.readBytes(1, 1); });
                if (next != "\n") b.commandLine += upperCase(next);
            }
            const ReceptionResult result = receiveMessage(m, b);
            silence.restart();
            if (result == ReceptionResult::Stored) ++relay.storedCount;
            // A message the reception did not store whole is never acknowledged: the exchange
            // ends and the neighbour keeps it for the next run. A refusal is answered and the
            // turn goes on.
            if (result == ReceptionResult::NotStored) {
                b.abortFlag = 0;
                return ExchangePhase::Disconnect;
            }
            sendLine(relay, "F>");
            showLine(relay, "F>", relaycolour::kYellow);
        }
        b.commandLine.clear();
    }
}

// Phase F.
void disconnect(Relay& relay, std::string_view call) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    // 1.
    b.commandLine.clear();
    m.tone(500, 1);
    showLine(relay, "*** Disconnected " + std::string(call) + ".", relaycolour::kLightRed);
    showEmptyLine(relay);
    // 2.
    sendCommand(relay, "D");
    m.sleepSeconds(1);
    drainInput(relay);
    sendLine(relay, "D");
    m.sleepSeconds(1);
    // 3.
    countedStep(relay, [&] {
        const std::string list = forwardpath::neighbourList(call);
        if (m.drive().exists(list) && m.drive().fileLength(list) == 0) m.drive().remove(list);
    });
    // 4.
    m.screen().printAt(25, 1, std::string(kScreenCols, ' '), relaycolour::kBlue, relaycolour::kBlue);
    // 5.
    if (textValue(relay.killList) > 0) {
        b.quietMode = 1;
        const std::string partner = b.partnerCall;
        b.partnerCall = b.ownCall;
        b.commandLine = "K " + relay.killList;
        killMessages(relay);
        b.partnerCall = partner;
        b.commandLine.clear();
    }
    relay.killList.clear();
    // 6.
    countedStep(relay, [&] { m.drive().remove("\\MSG\\*.TMP"); });
    drainInput(relay);
}

}  // namespace

std::string rewrittenList(const std::vector<std::string>& positions, const std::vector<std::string>& overflow) {
    std::string content;
    for (const std::string& entry : overflow) content += entry + "\r\n";
    for (auto entry = positions.rbegin(); entry != positions.rend(); ++entry) {
        if (!entry->empty()) content += *entry + "\r\n";
    }
    return content;
}

void exchangeMessages(Relay& relay, std::string_view call) {
    relay.killList.clear();
    relay.sentLogHeadingWritten = false;
    relay.deliveredCount = 0;
    relay.storedCount = 0;
    logEvent(relay.machine, "RELAY: forward session with " + std::string(call) + " begins");
    int position = 0;
    bool lastUsedSubjectDialogue = false;
    ExchangePhase phase = ExchangePhase::SetUp;
    for (;;) {
        switch (phase) {
            case ExchangePhase::SetUp: phase = setUp(relay, call, position); break;
            case ExchangePhase::Messages: phase = messages(relay, position, lastUsedSubjectDialogue); break;
            case ExchangePhase::ListUpdate: phase = listUpdate(relay, call, lastUsedSubjectDialogue); break;
            case ExchangePhase::ReverseTurn: phase = reverseTurn(relay); break;
            case ExchangePhase::Disconnect:
                disconnect(relay, call);
                logEvent(relay.machine, "RELAY: forward session with " + std::string(call) + " ended, " +
                                            std::to_string(relay.deliveredCount) + " sent, " +
                                            std::to_string(relay.storedCount) + " received");
                return;
        }
    }
}

}  // namespace meridian
