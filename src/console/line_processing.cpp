// Line processing: one complete line from a TNC, tested in the order the station has always
// tested it (prompt, scroll-back, guard, download, colour, print, remote markers, connects and
// disconnects, the Message Thief's "R:" lines, the hand-over of a caller).
#include "console/mainloop.h"

#include <algorithm>

#include "common/drain.h"
#include "common/ring_tone.h"
#include "common/screen_guard.h"
#include "common/station_log.h"
#include "common/text_rules.h"
#include "common/tnc_switch.h"
#include "console/keys.h"
#include "console/loop_shared.h"
#include "console/scheduler.h"
#include "console/tnclink.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "store/store.h"

namespace meridian {

using namespace loop;

namespace {

// Whether a line from a TNC is its start-up banner, shown unasked after a power cycle.
bool isTncBanner(const Console& c, std::string_view line) {
    const std::string upper = upperCase(trimBlanks(line));
    return std::any_of(c.tncBanners.begin(), c.tncBanners.end(),
                       [&](const std::string& banner) { return !banner.empty() && startsWith(upper, banner); });
}

// A monitor header as the TNC shows it: source ">" destination and path, ": <", the frame
// type and ">" (with HEADERL OFF the frame's text follows on the same line).
bool isMonitorHeader(std::string_view line) {
    const std::size_t type = line.find(": <");
    if (type == std::string_view::npos) return false;
    const std::size_t arrow = line.find('>');
    return arrow != 0 && arrow < type && line.find('>', type + 3) != std::string_view::npos;
}

// Whether a line is part of a frame the TNC monitored from another station: the header line
// and the text after it, as far as a frame's text can reach and only while it can still be on
// its way. The rest is what the TNC says itself.
bool monitoredFrameText(LoopState& s, std::string_view line) {
    MonitoredFrame& frame = s.monitoredFrames[s.lineSource == 2 ? 2 : 1];
    if (isMonitorHeader(line)) {
        frame.textBytesLeft = kMonitoredTextBytes;
        frame.headerPassMicros = s.passMicros;
        return true;
    }
    if (frame.textBytesLeft == 0) return false;
    const Micros since = s.passMicros - frame.headerPassMicros;
    if (since < 0 || since > kMonitoredTextMicros) {
        frame.textBytesLeft = 0;
        return false;
    }
    frame.textBytesLeft -= std::min(frame.textBytesLeft, line.size());
    return true;
}

// A connect report on a TNC that is not the active one.
void followConnectReport(LoopState& s, const std::string& line) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (s.lineSource != 2) return;
    if (terminalMode(s)) {
        screen.setScrollWindow(2, 19);
        screen.setColours(kLightRed, kBlack);
        screen.locate(19, 1);
        screen.print(line);
        screen.setColours(textColour(c), kBlack);
        for (int rounds = 0; rounds < 60; ++rounds) {
            m.sleepSeconds(1);
            if (m.keyWaiting()) break;
            const std::string more = readAllOrNone(m, 2);
            if (more.empty()) break;
            screen.locate(19, 1);
            screen.print(more);
            appendToScreenBuffer(c.screenBuffer, more);
            m.sleepSeconds(1);
            if (m.keyWaiting()) break;
        }
    }
    makeTncActive(c, c.tnc1Active() ? 2 : 1);
}

}  // namespace

void appendToScreenBuffer(std::string& buffer, std::string_view line) {
    buffer += line;
    if (buffer.size() > kScreenBufferLimit) buffer.erase(0, buffer.size() - kScreenBufferKeep);
}

std::string buildConnectedText(std::string_view line) {
    std::string scanned;
    for (const char ch : line) {
        if (ch == '\r' || ch == '\x07') break;
        scanned += ch;
    }
    std::string rest;
    const std::size_t o = scanned.find('o');
    if (o != std::string::npos) {
        const std::size_t blank = scanned.find(' ', o + 1);
        if (blank != std::string::npos) rest = scanned.substr(blank + 1);
    }
    return "Connected to " + cutTo(rest, 20);
}

std::string lineForTests(std::string_view line, std::string_view connectText) {
    while (!line.empty() && line.front() == '\n') line.remove_prefix(1);
    const std::string upper = upperCase(line);
    if (!contains(upper, kPromptText)) return std::string(line);
    // The TNC's prompts, and nothing else, before a connect report: the report is the line.
    std::size_t at = 0;
    for (;;) {
        while (at < upper.size() && (upper[at] == ' ' || upper[at] == '\n')) ++at;
        if (!startsWith(std::string_view(upper).substr(at), kPromptText)) break;
        at += kPromptText.size();
    }
    if (at > 0 && lineBegins(std::string_view(upper).substr(at), connectText)) return std::string(line.substr(at));
    return {};
}

void processLine(LoopState& s, std::string line) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = c.block;

    const bool monitored = monitoredFrameText(s, line);

    // A TNC that shows its start-up banner unasked has restarted and forgotten its set-up.
    if (!monitored && isTncBanner(c, line) && s.passMicros - s.lastTncSetUpMicros >= kTncSetUpQuietMicros) {
        const std::string tnc = "TNC " + std::to_string(tncOnChannel(c, s.lineSource == 2 ? 2 : 1));
        m.debug("console: " + tnc + " restarted: " + trimBlanks(line));
        logEvent(m, "MERIDIAN: " + tnc + " restarted; set-up sent again");
        s.tncSetUpNotice = tnc + " restarted at " + m.timeText() + ": set-up sent again";
        s.tncSetUpDue = true;
    }

    // The prompt emptied and the port tag set; the capture writes the line as it came.
    const std::string received = line;
    line = lineForTests(line, b.connectText);
    std::string upper = upperCase(line);
    if (contains(upper, "/V: <") || contains(upper, "/2: <")) s.portTag = "|A";
    if (contains(upper, "/H: <") || contains(upper, "/1: <")) s.portTag = "~A";

    // Into the scroll-back, unless it is a TNC's "MONITOR " answer.
    if (!startsWith(upper, "MONITOR ")) appendToScreenBuffer(c.screenBuffer, line);

    // A line takes the screen guard down.
    if (s.guardActive) stopGuard(s);
    s.idleCount = -5;

    // A download takes the line (a disconnect report ends it).
    if (c.downloadActive) {
        if (lineHolds(upper, b.disconnectText)) {
            skipOnError([&] { c.captureFile.close(); });
            c.downloadActive = false;
            screen.setScrollWindow(21, 24);
            screen.clearWindow();
            screen.setScrollWindow(2, 20);
            screen.locate(19, 1);
        }
        if (c.downloadActive) {
            if (s.entries.captureLine) {
                s.entries.captureLine(c, received);
            } else {
                skipOnError([&] { c.captureFile.write(received); });
            }
            screen.setColours(kLightGreen, kBlack);
            screen.print(line);
            screen.setColours(textColour(c), kBlack);
            return;
        }
    }

    // The line's colour, and what a disconnect report or the own call sounds and sends.
    int colour = contains(upper, ">:") ? kLightGreen : textColour(c);
    if (s.lineSource == 1 && contains(upper, "/H: <")) colour = kYellow;
    if (connected(s) && (contains(upper, "ENTER MESSAGE") || contains(upper, "J,"))) {
        colour = kLightRed;
        attentionBeep(m);
    }
    if (lineHolds(upper, b.disconnectText)) {
        colour = kLightRed;
        attentionBeep(m);
        attentionBeep(m);
        drain(c);
        send(c, 1, "MONI");
        screen.setColours(kLightRed, kBlack);
        screen.print("*** DISCONNECTED");
        send(c, 1, "|A");
    }
    if (lineHolds(upper, b.ownCall)) {
        colour = kLightRed;
        attentionBeep(m);
    }
    screen.setColours(colour, kBlack);

    // Print it in the window of the channel it came from.
    const int row = std::clamp(static_cast<int>(b.cursorRow), 2, 19);
    const int col = std::clamp(static_cast<int>(b.cursorCol), 1, kScreenCols);
    if (split(s) && s.lineSource == 2) {
        screen.setScrollWindow(2, std::max(2, c.dividerRow - 1));
        screen.locate(std::max(2, c.dividerRow - 1), 1);
        screen.print(line);
    } else {
        if (split(s)) {
            screen.setScrollWindow(std::min(19, c.dividerRow + 1), 19);
            screen.locate(std::max(row, c.dividerRow + 1), col);
        } else {
            screen.locate(row, col);
        }
        screen.print(line);
        storeCursor(s);
    }
    screen.setScrollWindow(2, 19);
    screen.setColours(textColour(c), kBlack);

    // "###READY###" with the own call in terminal mode: back to PBBS-ready mode.
    if (terminalMode(s) && contains(upper, "###READY###") && lineHolds(upper, b.ownCall)) enterPbbsReadyMode(s);

    // Disconnected in terminal mode: the split screen and TNC 1 back, a capture started again.
    if (terminalMode(s) && lineHolds(upper, b.disconnectText)) {
        if (c.twoTncs()) {
            c.dualScreen = "Y";
            s.splitState = 1;
            c.dividerRow = 10;
        }
        m.sleepSeconds(1);
        s.connectedText.clear();
        b.linkUp = 0;
        c.downloadActive = false;
        skipOnError([&] { c.captureFile.close(); });
        wakeSecondTnc(c);
        makeTncActive(c, 1);
        drawTerminalKeyLine(s);
        drawTitleBar(s);
        if (s.captureRequested && s.entries.restartCapture) s.entries.restartCapture(c);
    }

    // "###RUN###" with the own call: restart.
    if (contains(upper, "###RUN###") && lineHolds(upper, b.ownCall)) throw Restart{};

    // "###CHANGE###" with the own call in PBBS-ready mode: the daily maintenance now.
    if (pbbsReady(s) && contains(upper, "###CHANGE###") && lineHolds(upper, b.ownCall)) scheduledMaintenance(s);

    // A connect report: the link is up (and in terminal mode the connected rows and the ring).
    const bool beginsWithConnect = lineBegins(upper, b.connectText);
    if (beginsWithConnect) {
        c.dualScreen = "N";
        s.splitState = 0;
        b.commandLine = line;
        b.linkUp = 1;
        c.downloadActive = false;
        skipOnError([&] { c.captureFile.close(); });
        if (terminalMode(s)) {
            b.quietMode = 0;
            quietSecondTnc(c);
            drawConnectedKeyLine(s);
            s.connectedText = buildConnectedText(line);
            if (c.soundOption == "SOUND=Y") ringTone(m, c.soundOption);
        }
    }

    // "R:" lines heard in PBBS-ready mode with the Message Thief on automatic: the Thief runs.
    if (!connected(s) && !c.downloadActive && pbbsReady(s) && c.mtAuto == "ON" && startsWith(upper, "R:")) {
        makeTncActive(c, s.lineSource == 2 ? (c.tnc1Active() ? 2 : 1) : (c.tnc1Active() ? 1 : 2));
        b.commandLine = std::string("Com:") + tncNumberText(c);
        if (s.entries.messageThief) s.entries.messageThief(c);
        c.mode = kTerminalMode;
        makeTncActive(c, 1);
        enterPbbsReadyMode(s);
    }

    // A connect report anywhere in the line: its TNC becomes the active one.
    const bool holdsConnect = lineHolds(upper, b.connectText);
    if (holdsConnect) followConnectReport(s, line);

    // Character 128 in PBBS-ready mode restarts: the character 128 a TNC sends itself, never one in a frame heard from the air.
    if (!holdsConnect && pbbsReady(s) && !monitored && contains(line, std::string(1, '\x80'))) throw Restart{};

    // A caller connected in PBBS-ready mode goes to the PBBS program.
    if (pbbsReady(s) && beginsWithConnect) handCallerToPbbs(s);

    // An ordinary line: the work line cleared, the screen kept as snapshot 1.
    if (!beginsWithConnect) b.commandLine.clear();
    s.guardShown = false;
    screen.saveSnapshot(1);
}

}  // namespace meridian
