// The stand-in for the station's outside PBBS program: MERIDIAN hands a caller (or, with
// `quietMode` 1, the operator) to it by name with the block and the open channels. It greets
// the caller on channel 1, talks until the caller says B (bye), disconnects or goes quiet,
// logs the call in WHO.CON, and hands control back to MERIDIAN by name with `warmStart` 1.
// Nothing it sends to the TNC holds a byte the TNC would take as a command, and the TNC's own
// prompts are not taken for lines of the caller.
#include "pbbs/pbbs.h"

#include <string>
#include <string_view>

#include "common/basic.h"
#include "platform/control.h"
#include "platform/errors.h"

namespace pbbs {

namespace {

using meridian::DosError;
using meridian::HandoverBlock;
using meridian::Machine;
using meridian::Micros;
using meridian::TextScreen;

// How long a caller may stay silent, and how long a whole call may last.
constexpr Micros kSilenceMicros = 120'000'000;
constexpr Micros kCallMicros = 15 * 60'000'000LL;
// How long the operator's screen waits for a key.
constexpr double kOperatorSeconds = 60;
// Longest line taken from a caller.
constexpr std::size_t kLineLimit = 255;

std::string callerOf(const HandoverBlock& block) {
    std::string line = block.commandLine;
    const std::string prefix = meridian::upperCase(block.connectText);
    if (!prefix.empty() && meridian::beginsWith(meridian::upperCase(line), prefix)) line = line.substr(prefix.size());
    std::string call;
    for (char ch : line) {
        if (ch == '\r' || ch == ' ' || ch == '\x07') {
            if (call.empty()) continue;
            break;
        }
        call += ch;
    }
    return call.empty() ? std::string("UNKNOWN") : meridian::cutTo(call, 9);
}

// The stream-switch characters the console sets in PBBS-ready mode ("STREAMSW $7E/$7C"): with
// a letter after them the TNC sends the rest to another stream, in converse mode too.
constexpr std::string_view kStreamSwitchCharacters = "~|";
// The TNC's command prompt: it ends no line, so what follows comes on the same one.
constexpr std::string_view kTncPrompt = "CMD:";

// Text for the TNC with nothing in it that the TNC would take as a command: no control bytes
// (a Ctrl-C puts it into command mode, and the rest would run as commands) and no stream
// switch. Every text the program sends may hold what a caller typed.
std::string textForTnc(std::string_view text) {
    std::string safe;
    for (const char ch : text) {
        const auto code = static_cast<unsigned char>(ch);
        if (code < 32 || code == 127 || kStreamSwitchCharacters.find(ch) != std::string_view::npos) continue;
        safe += ch;
    }
    return safe;
}

// A line from the link without the TNC's own prompts in front of it: after the hand-over the
// TNC still shows the "cmd:" of the console's last commands, and those are not the caller's.
std::string withoutTncPrompts(std::string line) {
    while (meridian::beginsWith(meridian::upperCase(line), kTncPrompt)) line.erase(0, kTncPrompt.size());
    return line;
}

void send(Machine& m, const std::string& line) {
    const std::string safe = textForTnc(line);
    meridian::skipOnError([&] { m.writeLine(1, safe); });
}

// A command for the TNC itself, the one text that goes out with a control byte in it.
void sendCommand(Machine& m, const std::string& command) {
    meridian::skipOnError([&] { m.writeLine(1, command); });
}

void logCall(Machine& m, const std::string& who) {
    meridian::skipOnError([&] {
        meridian::DosFile log = m.drive().open("\\MERIDIAN\\WHO.CON", meridian::FileMode::Append);
        log.writeLine(m.dateText() + " " + m.timeText() + " " + who);
    });
}

// Talks with the caller until B, a disconnect report, silence or the call limit.
void serveCaller(Machine& m, HandoverBlock& b, TextScreen& screen) {
    const std::string caller = callerOf(b);
    screen.printLine("Caller " + caller + " on channel 1.");
    send(m, "Welcome to " + b.ownCall + "'s PBBS, " + caller + ".");
    send(m, "This is the station's stand-in PBBS. Type B to leave.");
    send(m, b.ownCall + ">");
    const Micros start = m.clockMicros();
    Micros lastHeard = start;
    std::string line;
    bool disconnected = false;
    while (!disconnected) {
        const Micros now = m.clockMicros();
        if (now - lastHeard > kSilenceMicros || now - start > kCallMicros) break;
        std::string bytes;
        if (meridian::skipOnError([&] { bytes = m.readAll(1); }) != 0) return;  // the line is gone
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
            const std::string upper = meridian::upperCase(line);
            if (!line.empty()) screen.printLine(caller + ": " + line);
            if (!b.disconnectText.empty() && meridian::holds(upper, meridian::upperCase(b.disconnectText))) {
                disconnected = true;
            } else if (upper == "B" || upper == "BYE") {
                bye = true;
            } else if (!upper.empty()) {
                send(m, "Noted: " + line);
                send(m, b.ownCall + ">");
            }
            line.clear();
        }
        if (bye) {
            send(m, "73 de " + b.ownCall + ", thanks for the call.");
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
    try {
        if (b.quietMode == 1) {
            serveOperator(m, b, screen);
        } else {
            serveCaller(m, b, screen);
        }
    } catch (const DosError& error) {
        screen.printLine("ERROR #" + std::to_string(error.number()) + " " + error.what());
    }
    b.warmStart = 1;
    b.abortFlag = 0;
    b.linkUp = 0;
    b.quietMode = 0;
    b.commandLine.clear();
    throw meridian::HandOver{"MERIDIAN"};
}

}  // namespace pbbs
