// Connecting to one neighbour, step by step: stream and port, then each script line with its
// wait passes, in the order the station has always run them.
#include "relay/connect.h"

#include "common/text_rules.h"
#include "relay/link.h"
#include "store/store.h"

namespace meridian {

namespace {

constexpr std::size_t kScriptLineMaxBytes = 255;
constexpr std::size_t kScriptMaxLines = 50;
constexpr std::size_t kEchoBytes = 4;
constexpr int kCountdownRow = 25, kCountdownCol = 50;

std::string readWholeFile(Relay& relay, std::string_view path) {
    std::string text;
    countedStep(relay, [&] {
        if (!relay.machine.drive().exists(path)) return;
        RelayFiles files(relay);
        text = files->read(path).value_or("");
    });
    return text;
}

void showCountdown(Relay& relay, int countdown, int colour) {
    relay.machine.screen().printAt(kCountdownRow, kCountdownCol,
                                   "Timeout in " + std::to_string(countdown) + " seconds...  ", colour,
                                   relaycolour::kBlue);
}

// The connected texts are tested in the order line 28, 29, 27; the fail texts 26, 25, 24.
std::optional<std::string> connectedTextIn(const Relay& relay, std::string_view current) {
    const auto& texts = relay.settings.connectedTexts;
    for (int index : {1, 2, 0}) {
        if (containsText(current, texts[static_cast<std::size_t>(index)]))
            return texts[static_cast<std::size_t>(index)];
    }
    return std::nullopt;
}
bool failTextIn(const Relay& relay, std::string_view current) {
    const auto& texts = relay.settings.connectFailTexts;
    return containsText(current, texts[2]) || containsText(current, texts[1]) || containsText(current, texts[0]);
}

}  // namespace

std::optional<std::vector<std::string>> readConnectScript(Relay& relay, std::string_view call) {
    const std::string path = "\\BBS\\MFR\\" + std::string(call) + ".CON";
    std::optional<std::string> text;
    countedStep(relay, [&] {
        RelayFiles files(relay);
        text = files->read(path);
    });
    if (!text) return std::nullopt;
    // An empty line is no step of the script: sent, it would wait for a connect that never
    // comes (a blank line after the last one would fail every connect that succeeded).
    std::vector<std::string> lines;
    for (std::string& line : splitLines(*text)) {
        if (!trimBlanks(line).empty()) lines.push_back(std::move(line));
    }
    if (lines.size() > kScriptMaxLines) lines.resize(kScriptMaxLines);
    // An over-long line would be refused by the TNC; it goes as far as a TNC line takes.
    for (std::string& line : lines) line = cutTo(line, kScriptLineMaxBytes);
    return lines;
}

ConnectOutcome connectToNeighbour(Relay& relay, std::string_view call, const std::vector<std::string>& script) {
    Machine& m = relay.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = relay.block;

    // Stream A on the neighbour's radio port.
    relay.link.selectStreamA([&] {
        const bool subPort = contains(readWholeFile(relay, kSubPortFile), call);
        showLine(relay, subPort ? "Port 2" : "Port 1", relaycolour::kWhite);
        return subPort;
    });
    relay.link.sendLine("RETRY 3");
    drainInput(relay);

    // A fresh countdown, the script from its first line.
    int countdown = kConnectCountdown;
    std::size_t nextLine = 0;
    std::string current;
    LineAssembler lines(kNeighbourLines);

    // One script line.
    auto sendScriptLine = [&]() -> std::optional<ConnectOutcome> {
        if (nextLine >= script.size()) return ConnectOutcome::Failed;
        const std::string& line = script[nextLine++];
        if (b.abortFlag == 1) return ConnectOutcome::Aborted;
        relay.link.sendLine(line);
        showLine(relay, line, relaycolour::kYellow);
        m.sleepSeconds(1);
        relay.link.step(1, [&] { current = m.readBytes(1, kEchoBytes); });
        lines.clear();
        return std::nullopt;
    };
    auto failed = [&] {
        relay.link.disconnectTwice();
        drainInput(relay);
        return ConnectOutcome::Failed;
    };

    if (std::optional<ConnectOutcome> end = sendScriptLine()) return *end;
    // The wait passes.
    for (;;) {
        // More than the echo waiting: take the TNC's line and start the countdown again.
        if (relay.link.waitingBytes() > kEchoBytes) {
            m.sleepSeconds(1);
            if (std::optional<std::string> line = relay.link.takeLine(lines, UnendedLine::Taken)) {
                countdown = kConnectCountdown;
                current = upperCase(*line);
                if (current != "CMD:") showLine(relay, current, static_cast<int>(b.textColour));
            }
        }
        // One second of the countdown, with its tick.
        --countdown;
        m.sleepSeconds(1);
        m.tone(9000, 1);
        showCountdown(relay, countdown, relaycolour::kYellow);
        // Out of time: a countdown that runs out is a failed connect, whatever the fail texts are.
        if (countdown < 1) {
            showLine(relay, "BUSY", static_cast<int>(b.textColour));
            return failed();
        }
        // The connect text heard: shown.
        const bool confirmed = containsText(current, b.connectText);
        if (confirmed) {
            showLine(relay, std::string(1, '\x1E') + current, relaycolour::kLightRed);
            m.tone(9000, 1);
        }
        // Connected to a node with script lines left: the next one.
        if (nextLine < script.size() && confirmed) {
            current.clear();
            if (std::optional<ConnectOutcome> end = sendScriptLine()) return *end;
            continue;
        }
        // The last script line answered with a connected text: connected.
        if (nextLine >= script.size()) {
            if (std::optional<std::string> text = connectedTextIn(relay, current)) {
                screen.printAt(25, 1, current.substr(0, kScreenCols), relaycolour::kWhite, relaycolour::kBlue);
                return ConnectOutcome::Connected;
            }
        }
        // A key: the operator stops the run.
        if (relay.link.keyPressedOrStopping()) {
            b.abortFlag = 1;
            m.tone(500, 1);
            return ConnectOutcome::Aborted;
        }
        // Stopped from elsewhere.
        if (b.abortFlag == 1) return ConnectOutcome::Aborted;
        // A fail text: the connect failed.
        if (failTextIn(relay, current)) return failed();
    }
}

}  // namespace meridian
