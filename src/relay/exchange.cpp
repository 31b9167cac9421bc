// The exchange with one identified neighbour, phase by phase; every change of phase goes
// through the loop at the bottom of exchangeMessages.
#include "relay/exchange.h"

#include "common/sounds.h"
#include "common/station_log.h"
#include "common/text_rules.h"
#include "reception/receive_message.h"
#include "relay/kill.h"
#include "relay/link.h"
#include "relay/offer.h"
#include "relay/outgoing.h"
#include "store/store.h"
#include "store/store_logs.h"

namespace meridian {

namespace {

constexpr std::size_t kShownListEntries = 50;
constexpr int kCountdownRow = 25, kCountdownCol = 50;
constexpr std::size_t kCountdownClearChars = 29;

bool isHole(std::string_view entry) {
    return entry.empty() || entry == "0";
}

void showListEntries(Relay& relay, std::size_t upTo) {
    std::string shown;
    for (std::size_t i = 0; i < relay.neighbourList.size() && i < upTo; ++i) {
        if (!isHole(relay.neighbourList[i])) shown += relay.neighbourList[i] + " ";
    }
    showLine(relay, shown, relaycolour::kLightBlue);
}

// False when the list could not be read (the failure is counted): then it says nothing.
bool loadNeighbourList(Relay& relay, std::string_view call) {
    relay.neighbourList.clear();
    relay.listOverflow.clear();
    std::optional<std::string> content;
    const bool read = countedStep(relay, [&] {
        RelayFiles files(relay);
        content = files->read(forwardpath::neighbourList(call));
    });
    relay.listAtStart = content;
    relay.listRewritten = false;
    for (std::string& line : splitLines(content.value_or(""))) {
        std::string entry = trimBlanks(line);
        if (relay.neighbourList.size() < kListEntriesPerExchange) {
            relay.neighbourList.push_back(std::move(entry));
        } else if (!entry.empty()) {
            relay.listOverflow.push_back(std::move(entry));
        }
    }
    relay.listAsLoaded = relay.neighbourList;
    return read;
}

// The TNC and the list made ready for the exchange. The phase that follows.
ExchangePhase setUp(Relay& relay, std::string_view call, int& position) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    // The TNC set for forwarding, then into converse mode.
    relay.link.sendCommand("RETRY 10");
    m.sleepSeconds(1);
    relay.link.sendLine("BT [Forwarding MAIL].");
    relay.link.sendLine("CONOK OFF");
    drainInput(relay);
    // No stream switching while the link is in converse mode: a "|" or "~" in a forwarded line
    // then reaches the neighbour as text instead of switching streams.
    relay.link.sendLine("STREAMSW $00");
    drainInput(relay);
    relay.link.sendLine("CONVERS");
    // Only a list and a directory table that were read can say what is to go and what is
    // gone: without them nothing is offered this time and the list stays as it is.
    const bool tableRead = loadDirectoryTable(relay);
    const bool listRead = loadNeighbourList(relay, call);
    if (!tableRead || !listRead) {
        showLine(relay,
                 std::string(tableRead ? "The list" : "MESSAGE.FWD") + " cannot be read now; nothing is sent to " +
                     std::string(call) + " this time.",
                 relaycolour::kLightRed);
        return ExchangePhase::Disconnect;
    }
    showListEntries(relay, relay.neighbourList.size());
    // A "cmd:" waiting: the link is gone, the list is updated and the exchange ends.
    if (relay.link.waitingBytes() > 0) {
        m.sleepSeconds(1);
        if (contains(relay.link.takeWaiting(), "cmd:")) {
            b.abortFlag = 1;
            return ExchangePhase::ListUpdate;
        }
    }
    // The offers start from the end of the list.
    b.forwardMode = 0;
    position = static_cast<int>(relay.neighbourList.size());
    return ExchangePhase::Messages;
}

// The answer "U" leaves the list as the exchange found it, though the acknowledged messages
// were taken off it as they went.
void putBackListAtStart(Relay& relay) {
    if (!relay.listRewritten) return;
    countedStep(relay, [&] {
        RelayFiles files(relay);
        const std::string list = forwardpath::neighbourList(relay.exchangeCall);
        if (relay.listAtStart) {
            files->replace(list, *relay.listAtStart);
        } else if (files->length(list)) {
            files->remove(list);
        }
    });
}

// The offers: the messages from `position` down.
ExchangePhase messages(Relay& relay, int& position, bool& lastUsedSubjectDialogue) {
    HandoverBlock& b = relay.block;
    while (b.abortFlag == 0 && position > 0) {
        const MessageResult result = offerMessage(relay, position);
        if (result.end == MessageEnd::Unknown) {
            putBackListAtStart(relay);
            return ExchangePhase::Disconnect;
        }
        lastUsedSubjectDialogue = result.subjectDialogue;
        if (b.abortFlag == 0) {
            if (!result.keepListed) relay.neighbourList[static_cast<std::size_t>(position - 1)].clear();
            --position;
            if (result.sLineSent) {
                showListEntries(relay, kShownListEntries);
                showEmptyLine(relay);
            }
        }
    }
    return ExchangePhase::ListUpdate;
}

// The list rewritten when anything was handled; then the reverse turn, unless the exchange ends.
ExchangePhase listUpdate(Relay& relay, bool lastUsedSubjectDialogue) {
    // A list of which nothing was handled stays as it was, byte for byte.
    if (relay.neighbourList != relay.listAsLoaded) writeNeighbourList(relay);
    if (relay.block.abortFlag == 1 || lastUsedSubjectDialogue) return ExchangePhase::Disconnect;
    return ExchangePhase::ReverseTurn;
}

// The reverse turn: the neighbour's S lines, each handed to the reception in forward mode.
ExchangePhase reverseTurn(Relay& relay) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    // Our turn handed over: "F>" sent, the reception in forward mode.
    relay.neighbourList.clear();
    relay.listOverflow.clear();
    b.commandLine.clear();
    relay.link.sendLine("F>");
    showLine(relay, "F>", relaycolour::kYellow);
    b.quietMode = 0;
    b.forwardMode = 1;
    m.screen().printAt(kCountdownRow, kCountdownCol, std::string(kCountdownClearChars, ' '), relaycolour::kBlue,
                       relaycolour::kBlue);
    // The neighbour's lines until its prompt, a disconnect, a key or silence ends the turn.
    LineAssembler lines(kNeighbourLines);
    SilenceWatch silence(m);
    for (;;) {
        if (relay.link.waitingBytes() > 0) {
            silence.heard();
            m.sleepSeconds(1);
        }
        std::size_t taken = 0;
        if (std::optional<std::string> line = relay.link.takeLine(lines, UnendedLine::PromptOnly, &taken)) {
            b.commandLine = upperCase(*line);
        }
        if (taken > 0) {
            silence.heard(taken);
        } else if (std::optional<std::string> prompt = takeUnendedPrompt(lines, silence.quietMicros())) {
            b.commandLine = upperCase(*prompt);
        }
        if (!b.commandLine.empty()) showLine(relay, b.commandLine, static_cast<int>(b.textColour));
        const std::string& text = b.commandLine;
        if (relay.link.keyPressedOrStopping() || b.abortFlag == 1 || contains(text, "CMD:") || contains(text, "R:") ||
            contains(text, "*** D") || contains(text, ">") || silence.expired() || silence.talkedOut()) {
            attentionBeep(m);
            b.abortFlag = 1;
            return ExchangePhase::Disconnect;
        }
        if (startsWith(text, "S")) {
            // The S line ended at its CR. The line feed of a neighbour that ends its lines in
            // CR LF still belongs to it; any other byte is the start of the next line (a
            // neighbour that sends its title at once) and stays for the reception.
            std::string next;
            if (relay.link.waitingBytes() > 0) countedStep(relay, [&] { next = m.peekBytes(1, 1); });
            if (next == "\n") countedStep(relay, [&] { m.readBytes(1, 1); });
            const ReceptionResult result =
                relay.storeFiles ? receiveMessage(m, b, *relay.storeFiles) : receiveMessage(m, b);
            silence.restart();
            if (result == ReceptionResult::Stored) ++relay.storedCount;
            // A message the reception did not store whole is never acknowledged: the exchange
            // ends and the neighbour keeps it for the next run. A refusal is answered and the
            // turn goes on.
            if (result == ReceptionResult::NotStored) {
                b.abortFlag = 0;
                return ExchangePhase::Disconnect;
            }
            relay.link.sendLine("F>");
            showLine(relay, "F>", relaycolour::kYellow);
        }
        b.commandLine.clear();
        if (taken == 0) relay.link.waitForLinkOrKey(silence, &lines);
    }
}

// The disconnect and what the exchange leaves behind.
void disconnect(Relay& relay, std::string_view call) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    // The disconnect shown.
    b.commandLine.clear();
    m.tone(500, 1);
    showLine(relay, "*** Disconnected " + std::string(call) + ".", relaycolour::kLightRed);
    showEmptyLine(relay);
    // The link taken down.
    relay.link.disconnect();
    m.sleepSeconds(1);
    drainInput(relay);
    relay.link.sendLine("D");
    m.sleepSeconds(1);
    // An emptied list file removed.
    countedStep(relay, [&] {
        const std::string list = forwardpath::neighbourList(call);
        RelayFiles files(relay);
        if (files->length(list) == 0) files->remove(list);
    });
    // The status row cleared.
    m.screen().printAt(25, 1, std::string(kScreenCols, ' '), relaycolour::kBlue, relaycolour::kBlue);
    // The delivered messages killed.
    if (wholeNumber(relay.killList, kCounterNumber) > 0) killDelivered(relay, relay.killList);
    relay.killList.clear();
    // The work files of the exchange removed.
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

void writeNeighbourList(Relay& relay) {
    countedStep(relay, [&] {
        RelayFiles files(relay);
        files->replace(forwardpath::neighbourList(relay.exchangeCall),
                       rewrittenList(relay.neighbourList, relay.listOverflow));
        relay.listRewritten = true;
    });
}

void exchangeMessages(Relay& relay, std::string_view call) {
    relay.exchangeCall = call;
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
            case ExchangePhase::ListUpdate: phase = listUpdate(relay, lastUsedSubjectDialogue); break;
            case ExchangePhase::ReverseTurn: phase = reverseTurn(relay); break;
            case ExchangePhase::Disconnect:
                disconnect(relay, call);
                logEvent(relay.machine,
                         "RELAY: forward session with " + std::string(call) + " ended, " +
                             std::to_string(relay.deliveredCount) + " sent, " + std::to_string(relay.storedCount) +
                             " received");
                return;
        }
    }
}

}  // namespace meridian
