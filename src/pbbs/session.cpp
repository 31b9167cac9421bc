// The PBBS session: greets the caller on channel 1 (or, with `quietMode` 1, the operator), talks
// until the caller says B (bye), disconnects or goes quiet, logs the call in WHO.CON, and hands
// control back to MERIDIAN by name with `warmStart` 1. A neighbour BBS that sends its system
// identifier is served as a forwarding partner. The TNC's own prompts are not taken for lines of
// the caller.
#include "pbbs/pbbs.h"

#include <string>
#include <string_view>

#include "common/basic.h"
#include "common/store.h"
#include "pbbs/forward_in.h"
#include "pbbs/pbbs_state.h"
#include "platform/control.h"
#include "platform/errors.h"

namespace meridian {

namespace {


// How long a caller may stay silent, and how long a whole call may last.
constexpr Micros kSilenceMicros = 120'000'000;
constexpr Micros kCallMicros = 15 * 60'000'000LL;
// How long the operator's screen waits for a key.
constexpr double kOperatorSeconds = 60;
// Longest line taken from a caller.
constexpr std::size_t kLineLimit = 255;

// The TNC's command prompt: it ends no line, so what follows comes on the same one.
constexpr std::string_view kTncPrompt = "CMD:";

// A line from the link without the TNC's own prompts in front of it: after the hand-over the
// TNC still shows the "cmd:" of the console's last commands, and those are not the caller's.
std::string withoutTncPrompts(std::string line) {
    while (beginsWith(upperCase(line), kTncPrompt)) line.erase(0, kTncPrompt.size());
    return line;
}

// A command for the TNC itself, the one text that goes out with a control byte in it.
void sendCommand(Machine& m, const std::string& command) {
    skipOnError([&] { m.writeLine(1, command); });
}

void logCall(Machine& m, const std::string& who) {
    skipOnError([&] {
        DosFile log = m.drive().open("\\MERIDIAN\\WHO.CON", FileMode::Append);
        log.writeLine(m.dateText() + " " + m.timeText() + " " + who);
    });
}

// Talks with the caller until B, a disconnect report, silence or the call limit.
void serveCaller(Pbbs& pbbs, TextScreen& screen) {
    Machine& m = pbbs.machine;
    HandoverBlock& b = pbbs.block;
    const std::string caller = pbbs.caller;
    screen.printLine("Caller " + caller + " on channel 1.");
    sendToCaller(pbbs, "Welcome to " + b.ownCall + "'s PBBS, " + caller + ".");
    sendToCaller(pbbs, "This is the station's stand-in PBBS. Type B to leave.");
    sendToCaller(pbbs, b.ownCall + ">");
    const Micros start = m.clockMicros();
    Micros lastHeard = start;
    std::string line;
    bool disconnected = false;
    while (!disconnected) {
        const Micros now = m.clockMicros();
        if (now - lastHeard > kSilenceMicros || now - start > kCallMicros) break;
        std::string bytes;
        if (skipOnError([&] { bytes = m.readAll(1); }) != 0) return;  // the line is gone
        if (bytes.empty()) {
            m.pause(20'000);
            continue;
        }
        lastHeard = now;
        bool bye = false;
        for (char ch : bytes) {
            if (ch == '\n') continue;
            if (ch != '\r' && line.size() < kLineLimit) {
                line += ch;
                continue;
            }
            if (ch != '\r') continue;
            line = withoutTncPrompts(std::move(line));
            const std::string upper = upperCase(line);
            if (!line.empty()) screen.printLine(caller + ": " + line);
            if (!b.disconnectText.empty() && holds(upper, upperCase(b.disconnectText))) {
                disconnected = true;
            } else if (isSystemIdentifier(line)) {
                serveForwardingPartner(pbbs, line);
                return;
            } else if (upper == "B" || upper == "BYE") {
                bye = true;
            } else if (!upper.empty()) {
                sendToCaller(pbbs, "Noted: " + line);
                sendToCaller(pbbs, b.ownCall + ">");
            }
            line.clear();
        }
        if (bye) {
            sendToCaller(pbbs, "73 de " + b.ownCall + ", thanks for the call.");
            m.pause(2'000'000);
            break;
        }
    }
    if (!disconnected) {
        sendCommand(m, std::string(1, '\x03') + "D");
        m.pause(1'000'000);
    }
    logCall(m, caller);
}

void serveOperator(Machine& m, HandoverBlock& b, TextScreen& screen) {
    screen.printLine("Welcome to " + b.ownCall + "'s PBBS, operator.");
    screen.printLine("This is the station's stand-in PBBS. Press any key to go back to MERIDIAN.");
    m.sleepSeconds(kOperatorSeconds);
    if (m.keyWaiting()) m.inkey();
    logCall(m, b.ownCall + " (operator)");
}

}  // namespace

void runPbbs(Machine& m, HandoverBlock& b) {
    TextScreen& screen = m.screen();
    screen.setScrollWindow(1, 25);
    screen.setColours(15, 1);
    screen.clearAll();
    screen.printLine("PBBS (stand-in) for " + b.ownCall);
    screen.setColours(11, 0);
    screen.setScrollWindow(3, 24);
    screen.locate(3, 1);
    Pbbs pbbs(m, b);
    pbbs.atKeyboard = b.quietMode == 1;
    pbbs.caller = pbbs.atKeyboard ? upperCase(b.ownCall) : callerInConnectReport(b);
    if (pbbs.caller.empty()) pbbs.caller = "UNKNOWN";
    pbbs.callerBase = baseCall(pbbs.caller);
    try {
        if (pbbs.atKeyboard) {
            serveOperator(m, b, screen);
        } else {
            serveCaller(pbbs, screen);
        }
    } catch (const DosError& error) {
        screen.printLine("ERROR #" + std::to_string(error.number()) + " " + error.what());
    }
    b.warmStart = 1;
    b.abortFlag = 0;
    b.linkUp = 0;
    b.quietMode = 0;
    b.commandLine.clear();
    throw HandOver{"MERIDIAN"};
}

}  // namespace meridian
