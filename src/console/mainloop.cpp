// The console's main loop, pass by pass in the order the station has always run it: raw
// display, announcement, first pass, banner, memory, hot keys, key step, clock checks, screen
// guard, protected hour, then the receive step and line processing. Also the mode switch,
// the typed line and the rows the loop draws.
#include "console/mainloop.h"

#include <algorithm>

#include "common/basic.h"
#include "common/tnc_switch.h"
#include "common/drain.h"
#include "common/guard.h"
#include "common/station_log.h"
#include "common/store.h"
#include "console/keys.h"
#include "console/scheduler.h"
#include "console/tnclink.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "maintenance/daily_run.h"
#include "thief/message_thief.h"
#include "transfer/transfer.h"

namespace meridian {

namespace {

constexpr int kBlack = 0, kBlue = 1, kRed = 4, kMagenta = 5, kLightGreen = 10;
constexpr int kLightRed = 12, kYellow = 14, kWhite = 15;

const std::string kCtrlC(1, '\x03');
const std::string kXon(1, '\x11');
const std::string kXoff(1, '\x13');
const std::string kEnterKey(1, keys::kEnter);
// The TNC's command-mode prompt, as the line tests compare it (in upper case).
constexpr std::string_view kPromptText = "CMD:";

void send(Console& c, int channel, std::string_view line) {
    skipOnError([&] { c.machine.writeLine(channel, line); });
}

void sendBoth(Console& c, std::string_view line) {
    send(c, 1, line);
    if (c.twoTncs()) send(c, 2, line);
}

std::string readAllOrNone(Machine& m, int channel) {
    std::string bytes;
    skipOnError([&] { bytes = m.readAll(channel); });
    return bytes;
}

void beep(Machine& m, double hertz) { m.tone(hertz, 1); }

int textColour(const Console& c) { return static_cast<int>(c.block.textColour); }

bool terminalMode(const LoopState& s) { return s.c.mode == kTerminalMode; }
bool pbbsReady(const LoopState& s) { return s.c.mode == kPbbsReadyMode; }
bool connected(const LoopState& s) { return s.c.block.linkUp != 0; }
bool split(const LoopState& s) { return s.c.dualScreen == "Y"; }

// True when the line holds the text, both compared in upper case; an empty text never matches.
bool lineHolds(std::string_view upperLine, std::string_view text) {
    return !text.empty() && holds(upperLine, upperCase(text));
}
bool lineBegins(std::string_view upperLine, std::string_view text) {
    return !text.empty() && beginsWith(upperLine, upperCase(text));
}

// Print a row only when it differs from what the screen shows, so an idle loop that redraws
// its banner on every pass does not make the terminal redraw.
void drawRow(TextScreen& screen, int row, int col, std::string_view text, int foreground, int background) {
    bool same = true;
    for (std::size_t i = 0; i < text.size() && same; ++i) {
        const int column = col + static_cast<int>(i);
        if (column > kScreenCols) break;
        const Cell& cell = screen.cell(row, column);
        same = cell.ch == static_cast<unsigned char>(text[i]) && cell.foreground == foreground &&
               cell.background == background;
    }
    if (!same) screen.printAt(row, col, text, foreground, background);
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text.substr(0, width);
}

std::string tncNumberText(const Console& c) { return basicNumberText(c.block.addressedTnc); }

void storeCursor(LoopState& s) {
    s.c.block.cursorRow = static_cast<float>(s.c.machine.screen().cursorRow());
    s.c.block.cursorCol = static_cast<float>(s.c.machine.screen().cursorCol());
}

// Steps 2-4: the bytes waiting shown raw at row 19.
void rawDisplay(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (!terminalMode(s)) return;
    if (!connected(s) && split(s) && bytesWaitingOrNone(m, 1) > 0) {
        screen.setScrollWindow(s.c.dividerRow + 1, 19);
    }
    auto showRaw = [&](const std::string& bytes) {
        if (bytes.empty() || bytes == "\r") return;
        screen.locate(19, std::clamp(static_cast<int>(c.block.cursorCol), 1, kScreenCols));
        screen.print(bytes);
        storeCursor(s);
    };
    if (connected(s) && !c.downloadActive) {
        if (++s.rawCount > 2 && bytesWaitingOrNone(m, 1) > 0) {
            showRaw(readAllOrNone(m, 1));
            s.rawCount = 0;
        }
    } else if (!connected(s)) {
        if (++s.rawCount > 1 && bytesWaitingOrNone(m, 1) > 0) {
            m.sleepSeconds(1);
            showRaw(readAllOrNone(m, 1));
        }
    }
}

// Step 6: the announcement when PBBS-ready mode has just begun.
void announce(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (!s.announcePending || s.protHourNow) return;
    screen.setColours(kYellow, kBlack);
    send(c, 1, kCtrlC + "CONOK ON");
    if (c.twoTncs()) send(c, 2, kCtrlC + "CONOK ON");
    if (c.mtAuto != "ON") {
        if (c.twoTncs()) {
            send(c, 2, "CONVERS");
            m.sleepSeconds(1);
            send(c, 2, c.announceText);
            m.sleepSeconds(1);
            send(c, 2, kCtrlC);
        }
        s.announcePending = false;
        send(c, 1, "CONVERS");
        m.sleepSeconds(1);
        send(c, 1, c.announceText);
        screen.locate(18, 1);
        screen.print(c.announceText);
        send(c, 1, kCtrlC);
        if (c.soundOn()) beep(m, 300);
    } else if (s.announcePending) {
        screen.locate(19, 1);
        screen.setColours(kLightRed, kBlack);
        screen.print("MESSAGE THIEF is ACTIVE!");
    }
    s.announcePending = false;
    screen.setColours(textColour(c), kBlack);
}

void keepDividerInRange(LoopState& s) {
    if (!split(s)) return;
    if (s.c.dividerRow < 5) s.c.dividerRow = 4;
    if (s.c.dividerRow > 17) s.c.dividerRow = 17;
}

// Step 11: which hot keys a connected station leaves on (the handlers are bound at the top).
void bindForConnection(LoopState& s) {
    if (!connected(s)) return;
    for (int n : {2, 4, 5, 6, 7, 8, 10}) s.c.machine.setHotKey(n, HotKeyState::Off);
}

// Step 12: read and dispatch a key. Returns true when a key was read.
bool keyStep(LoopState& s) {
    Machine& m = s.c.machine;
    std::string key = m.inkey();
    for (;;) {
        if (key.empty()) return false;
        if (!connected(s)) {
            if (key == keys::extended(keys::kEnd) && terminalMode(s)) {
                typedLine(s, dispatchKey(s, key));  // the Enter it leaves gets a fresh prompt
                return true;
            }
            if (key == keys::extended(keys::kDown) || key == keys::extended(keys::kUp)) {
                if (split(s)) s.c.dividerRow += key == keys::extended(keys::kDown) ? 1 : -1;
                keepDividerInRange(s);
                key = m.inkey();
                continue;
            }
        }
        break;
    }
    if (!terminalMode(s)) {
        // PBBS-ready mode reads no key: everything waiting is thrown away.
        while (!key.empty()) key = m.inkey();
        return true;
    }
    std::string rest = dispatchKey(s, key);
    keepDividerInRange(s);
    if (rest.empty()) return true;
    if (rest == std::string(1, keys::kEscape)) {
        exitKey(s);
        return true;
    }
    typedLine(s, rest);
    return true;
}

// Step 15: the screen guard after idle passes in PBBS-ready mode.
void screenGuardStep(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (!pbbsReady(s) || connected(s)) return;
    if (s.guardActive) {
        // The guard is drawn and stays: the pass sleeps until its next second, a key or a
        // byte from the TNC, instead of polling.
        m.waitForByteOrKey(m.clockMicros() + kGuardPassMicros, {1});
        return;
    }
    ++s.idleCount;
    m.sleepSeconds(1);
    if (s.idleCount <= kGuardIdlePasses) return;
    screen.saveSnapshot(1);
    s.idleCount = -5;
    s.guardActive = true;
    screen.setScrollWindow(1, kScreenRows);
    m.debug("console: screen guard");
    runScreenGuard(m, c.block);
    screen.setColours(textColour(c), kBlack);
    s.guardShown = true;
}

// Steps 1-16 of a pass.
void passTop(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();

    // Setting the colours counts as a change of the screen: an idle pass that changed nothing
    // must not make the terminal redraw.
    if (screen.foreground() != textColour(c) || screen.background() != kBlack) screen.setColours(textColour(c), kBlack);
    m.setHotKey(3, HotKeyState::On);

    rawDisplay(s);

    s.protHourNow = m.now().hour == c.protHour;
    c.block.warmStart = 1;

    announce(s);

    if (terminalMode(s)) m.setAllHotKeys(HotKeyState::On);

    if (!s.firstPassDone) {
        s.firstPassDone = true;
        modeSwitch(s);
    }

    drawBanner(s);
    if (split(s) && (terminalMode(s) || (pbbsReady(s) && !s.guardActive))) drawDivider(s);
    if (terminalMode(s)) m.sleepSeconds(1);

    // The memory figures cost a system file read on Linux: once per clock second is enough.
    const Micros nowMicros = m.clockMicros();
    s.passMicros = nowMicros;
    if (nowMicros - s.lastMemoryCheckMicros >= 1'000'000 || nowMicros < s.lastMemoryCheckMicros) {
        s.lastMemoryCheckMicros = nowMicros;
        if (m.freeStackBytes() < kLowStackBytes || m.freeStringBytes() < kLowStringBytes) throw Restart{};
    }

    bindForConnection(s);
    if (terminalMode(s) && connected(s)) {
        for (int n : {2, 4, 5, 6, 7, 8, 10}) m.setHotKey(n, HotKeyState::Off);
    }

    const bool keyRead = keyStep(s);
    if (!keyRead) runClockChecks(s);
    resetMinuteLatch(s);

    screenGuardStep(s);
    protectedHour(s);
}

// Takes a line from channel 2's waiting bytes; "" while its end has not arrived.
std::string takeChannel2Line(LoopState& s) {
    Machine& m = s.c.machine;
    while (bytesWaitingOrNone(m, 2) > 0) {
        std::string byte;
        skipOnError([&] { byte = m.readBytes(2, 1); });
        if (byte.empty()) break;
        if (std::optional<std::string> line = s.partialLine2.feed(byte[0])) return std::move(*line);
    }
    return {};
}

void stopGuard(LoopState& s);

// The TNC a channel talks to: channel 1 the active one, channel 2 the other.
int tncOnChannel(const Console& c, int channel) { return (channel == 1) == c.tnc1Active() ? 1 : 2; }

// What happened to a TNC's line, on row 25 until the next mode switch draws the row again.
void showTncNotice(LoopState& s, const std::string& text, int foreground) {
    if (s.guardActive) stopGuard(s);
    s.idleCount = -5;
    drawRow(s.c.machine.screen(), kScreenRows, 1, padded(cutTo(text, kScreenCols), kScreenCols), foreground, kBlack);
}

// Whether a line from a TNC is its start-up banner, shown unasked after a power cycle.
bool isTncBanner(const Console& c, std::string_view line) {
    const std::string upper = upperCase(trimBlanks(line));
    return std::any_of(c.tncBanners.begin(), c.tncBanners.end(),
                       [&](const std::string& banner) { return !banner.empty() && beginsWith(upper, banner); });
}

// A TNC that came back or restarted gets the cold-start set-up again, and the console goes back
// to the mode it was in. Waits while a link or a download is up: the TNC may have kept it.
void setUpRestartedTncs(LoopState& s) {
    Console& c = s.c;
    if (!s.tncSetUpDue || connected(s) || c.downloadActive) return;
    s.tncSetUpDue = false;
    const int mode = c.mode;
    c.machine.debug("console: sending the TNC set-up again");
    setUpTncsAgain(c);
    s.lastTncSetUpMicros = c.machine.clockMicros();
    s.lostLines = {};
    s.partialLine.clear();
    s.partialLine2.clear();
    s.guardActive = false;
    s.guardShown = false;
    // The mode switch goes from the other mode to the one the console was in.
    c.mode = mode == kPbbsReadyMode ? kTerminalMode : kPbbsReadyMode;
    try {
        modeSwitch(s);
    } catch (const BackToTop&) {
        showTncNotice(s, s.tncSetUpNotice, kLightGreen);
        throw;
    }
    showTncNotice(s, s.tncSetUpNotice, kLightGreen);
    throw BackToTop{};
}

// A line to a TNC that is gone (a serial server restarted, an adapter replugged) is opened
// again every few seconds until it opens; the TNC behind it may have restarted, so it then
// gets its set-up again and the station goes on where it was.
void reopenLostLines(LoopState& s) {
    Machine& m = s.c.machine;
    const Micros now = m.clockMicros();
    if (now - s.lastLineCheckMicros < kLostLineRetryMicros) return;
    s.lastLineCheckMicros = now;
    for (int channel = 1; channel <= 2; ++channel) {
        std::string& lost = s.lostLines[static_cast<std::size_t>(channel)];
        // Opened meanwhile by someone else (the switch of the active TNC): theirs is the line.
        if (!lost.empty() && m.channelOpen(channel) && m.channelOpenText(channel) != lost) lost.clear();
        if (lost.empty()) {
            if (!m.channelOpen(channel)) continue;
            if (skipOnError([&] { m.bytesWaiting(channel); }) != kDeviceIoError) continue;
            lost = m.channelOpenText(channel);
            m.debug("console: the line of channel " + std::to_string(channel) + " is gone; opening it again");
            const std::string tnc = "TNC " + std::to_string(tncOnChannel(s.c, channel));
            logEvent(m, "MERIDIAN: " + tnc + " lost (" + lost + ")");
            showTncNotice(s, tnc + " lost: its line is opened again every " +
                                 std::to_string(kLostLineRetryMicros / 1'000'000) + " seconds",
                          kLightRed);
        }
        if (skipOnError([&] { m.openChannel(channel, lost); }) == 0) {
            m.debug("console: channel " + std::to_string(channel) + " is open again");
            const std::string tnc = "TNC " + std::to_string(tncOnChannel(s.c, channel));
            logEvent(m, "MERIDIAN: " + tnc + " back (" + lost + "); set-up sent again");
            showTncNotice(s, tnc + " back at " + m.timeText() + ": set-up sent again", kLightGreen);
            s.tncSetUpNotice = tnc + " back at " + m.timeText() + ": set-up sent again";
            s.tncSetUpDue = true;
            lost.clear();
        }
    }
}

// Steps 17-19 and line processing, until nothing waits.
void receiveStep(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    reopenLostLines(s);
    setUpRestartedTncs(s);
    for (;;) {
        m.setHotKey(3, HotKeyState::On);
        if (!split(s)) c.dividerRow = 1;

        const std::size_t waiting1 = bytesWaitingOrNone(m, 1);
        if (waiting1 == 0 && !connected(s) && !c.downloadActive && c.twoTncs() && bytesWaitingOrNone(m, 2) > 12) {
            std::string line = takeChannel2Line(s);
            if (!line.empty()) {
                s.lineSource = 2;
                processLine(s, std::move(line));
                continue;
            }
        }
        if (waiting1 == 0) return;
        // One byte at a time, so a line is complete at its carriage return; a long burst is
        // taken the same way, up to the bound of the partial line.
        std::string byte;
        skipOnError([&] { byte = m.readBytes(1, 1); });
        if (byte.empty()) return;
        std::optional<std::string> line = s.partialLine.feed(byte[0]);
        s.lineSource = 1;

        const bool channel1Empty = bytesWaitingOrNone(m, 1) == 0;
        if (terminalMode(s) && !connected(s) && channel1Empty && s.partialLine.partial() == "cmd:") {
            screen.setScrollWindow(21, 24);
            screen.locate(24, 1);
            screen.setColours(kMagenta, kBlack);
            screen.print(s.partialLine.partial());
            beep(m, 900);
            s.partialLine.clear();
            screen.setScrollWindow(2, 19);
            screen.locate(19, 1);
            screen.setColours(textColour(c), kBlack);
            throw BackToTop{};
        }
        if (!line && terminalMode(s) && !c.downloadActive && channel1Empty) line = s.partialLine.takePartial();
        if (!line) continue;
        processLine(s, std::move(*line));
    }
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

void stopGuard(LoopState& s) {
    TextScreen& screen = s.c.machine.screen();
    screen.restoreSnapshot(1);
    s.guardActive = false;
    screen.locate(19, 1);
}

// Line processing step 13: a connect report on a TNC that is not the active one.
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

std::string buildHoldText(const Console& c) {
    if (c.mailHold == "Y") return " Mail on HOLD ";
    return c.holdLogExists ? "* Mail NOT on HOLD " : " Mail NOT on HOLD ";
}

void drawTitleBar(LoopState& s) {
    TextScreen& screen = s.c.machine.screen();
    const int background = pbbsReady(s) ? kRed : kBlue;
    drawRow(screen, 1, 1, std::string(kScreenCols, '='), kWhite, background);
    drawRow(screen, 1, 33, " " + s.c.block.ownCall + "'s PBBS ", kWhite, background);
}

void drawTerminalKeyLine(LoopState& s) {
    drawRow(s.c.machine.screen(), 25, 1,
            padded("F1-path,F2-shell,F3-bbsr,F4-bbs,F5-read,F6-hfil,F7-edit,F8-who,F9-disc,F10-m.fwd", 80), kWhite,
            kBlue);
}

void drawConnectedKeyLine(LoopState& s) {
    drawRow(s.c.machine.screen(), 25, 1,
            padded("F1-path,        ,       ,      , pg-up , pg-dn ,       ,      ,F9-disc,         ", 80), kWhite,
            kBlue);
}

void drawPbbsStatusLine(LoopState& s) {
    const std::string left = s.c.pbbsStatusText + "  MF=" + cutTo(s.c.forwardMinutes, 11);
    std::string row = padded(left, 59) + padded(s.holdText.empty() ? buildHoldText(s.c) : s.holdText, 21);
    drawRow(s.c.machine.screen(), 25, 1, row, kWhite, kRed);
}

void drawBanner(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    if (c.downloadActive) return;
    const std::string stamp = m.dateText() + " / " + m.timeText();
    const bool mail = c.block.sysopMail == "Y" && !connected(s);
    if (pbbsReady(s)) {
        if (s.guardActive) return;
        if (mail) {
            drawRow(m.screen(), 20, 1, padded(stamp + " ============== YOU HAVE MAIL ============================", 80),
                    kYellow, kRed);
        } else {
            drawRow(m.screen(), 20, 1,
                    padded(stamp + " ============== PBBS READY MODE ===========================", 80), kWhite, kRed);
        }
        return;
    }
    if (!terminalMode(s)) return;
    if (mail) {
        drawRow(m.screen(), 20, 1, padded(stamp + " ============== YOU HAVE MAIL ============================", 80),
                kYellow, kBlue);
    } else if (connected(s)) {
        drawRow(m.screen(), 20, 1, padded(stamp + " ============== TERMINAL MODE =============================", 80),
                kWhite, kBlue);
        drawRow(m.screen(), 20, 38, s.connectedText, kYellow, kBlue);
    } else {
        drawRow(m.screen(), 20, 1, padded(stamp + " ============== TERMINAL MODE ====== ALT H for HELP =======", 80),
                kWhite, kBlue);
    }
}

void drawDivider(LoopState& s) {
    const std::string label = "COM:" + tncNumberText(s.c) + " now active:  " + std::string(1, '\x18') + " " +
                              std::string(1, '\x19') + " =========================================================";
    drawRow(s.c.machine.screen(), s.c.dividerRow, 1, padded(label, 80), kWhite, pbbsReady(s) ? kRed : kBlue);
}

void toggleSplitScreen(LoopState& s) {
    Console& c = s.c;
    if (!c.twoTncs()) return;
    if (c.soundOn()) beep(c.machine, 300);
    s.splitState = s.splitState == 0 ? 1 : 0;
    if (s.splitState == 1) {
        c.dualScreen = "Y";
        c.dividerRow = 10;
    } else {
        const int row = c.dividerRow;
        c.dualScreen = "N";
        if (row >= 2 && row <= 19) drawRow(c.machine.screen(), row, 1, std::string(80, ' '), textColour(c), kBlack);
    }
}

void bindHotKeys(LoopState& s) {
    Machine& m = s.c.machine;
    m.bindHotKey(1, [&s] { downloadPathKey(s); });
    m.bindHotKey(2, [&s] { shellKey(s); });
    m.bindHotKey(3, [&s] { modeSwitch(s); });
    m.bindHotKey(4, [&s] { localPbbsKey(s); });
    m.bindHotKey(5, [&s] { readFilesKey(s); });
    m.bindHotKey(6, [&s] { headerFilterKey(s); });
    m.bindHotKey(7, [&s] { editorKey(s); });
    m.bindHotKey(8, [&s] { whoKey(s); });
    m.bindHotKey(9, [&s] { hardDisconnectKey(s); });
    m.bindHotKey(10, [&s] { editForwardFileKey(s); });
}

void setMinuteLatch(LoopState& s) {
    const LocalTime now = s.c.machine.now();
    s.minuteLatch = true;
    s.latchMinuteOfDay = now.hour * 60 + now.minute;
}

void modeSwitch(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = c.block;

    if (b.abortFlag == 1) b.abortFlag = 0;
    if (s.guardShown) {
        s.guardShown = false;
        screen.restoreSnapshot(1);
        s.guardActive = false;
        return;
    }

    screen.setColours(textColour(c), kBlack);
    screen.setScrollWindow(1, kScreenRows);
    screen.clearAll();
    skipOnError([&] { m.drive().changeDirectory("\\MERIDIAN"); });
    if (s.guardActive) {
        s.guardActive = false;
        s.idleCount = -5;
        throw BackToTop{};
    }

    setMinuteLatch(s);
    b.commandLine.clear();
    if (connected(s) || c.downloadActive) throw BackToTop{};

    screen.showCursor(false);
    quietTncs(c);
    send(c, 1, kCtrlC);
    send(c, 1, kXoff);
    drawTerminalKeyLine(s);
    drawTitleBar(s);
    c.downloadActive = false;

    if (c.soundOn()) {
        m.tone(200, 1);
        if (b.addressedTnc != 1) {
            send(c, 1, "|A");
            makeTncActive(c, 2);
            send(c, 1, "|A");
            makeTncActive(c, 1);
            send(c, 1, "|A");
        }
    }

    s.holdText = buildHoldText(c);
    screen.setScrollWindow(2, 24);

    ++c.mode;
    if (c.mode == kPbbsReadyMode) {
        drawPbbsStatusLine(s);
        m.setAllHotKeys(HotKeyState::Off);
        m.setHotKey(3, HotKeyState::On);
        s.announcePending = true;
    } else {
        drawTerminalKeyLine(s);
        drawTitleBar(s);
    }

    sendBoth(c, kXon);
    if (c.mode != kPbbsReadyMode) {
        c.mode = kTerminalMode;
        sendBoth(c, c.portCommand);
    }

    if (c.twoTncs() && s.splitState == 0) toggleSplitScreen(s);

    if (pbbsReady(s)) drawTitleBar(s);

    sendBoth(c, "MONI ON");
    if (pbbsReady(s)) {
        sendBoth(c, "STREAMSW $7E/$7C");
        sendBoth(c, c.setupCommand2);
    } else {
        sendBoth(c, "STREAMSW $00");
        sendBoth(c, "CT Hi!  de: " + b.ownCall + ".>");
    }

    m.sleepSeconds(1);
    drain(c);
    if (!s.protHourNow) sendBoth(c, "MONI");

    screen.setScrollWindow(2, 19);
    screen.locate(19, 1);
    m.debug(pbbsReady(s) ? "console: PBBS-ready mode" : "console: terminal mode");
    if (pbbsReady(s)) {
        m.setAllHotKeys(HotKeyState::Off);
        m.setHotKey(3, HotKeyState::On);
    }
    throw BackToTop{};
}

std::string lineForTests(std::string_view line, std::string_view connectText) {
    while (!line.empty() && line.front() == '\n') line.remove_prefix(1);
    const std::string upper = upperCase(line);
    if (!holds(upper, kPromptText)) return std::string(line);
    // The TNC's prompts, and nothing else, before a connect report: the report is the line.
    std::size_t at = 0;
    for (;;) {
        while (at < upper.size() && (upper[at] == ' ' || upper[at] == '\n')) ++at;
        if (!beginsWith(std::string_view(upper).substr(at), kPromptText)) break;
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

    // Step 1. The capture writes the line as it came.
    const std::string received = line;
    line = lineForTests(line, b.connectText);
    std::string upper = upperCase(line);
    if (holds(upper, "/V: <") || holds(upper, "/2: <")) s.portTag = "|A";
    if (holds(upper, "/H: <") || holds(upper, "/1: <")) s.portTag = "~A";

    // Step 2.
    if (!beginsWith(upper, "MONITOR ")) appendToScreenBuffer(c.screenBuffer, line);

    // Step 3.
    if (s.guardActive) stopGuard(s);
    s.idleCount = -5;

    // Step 4.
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

    // Step 5.
    int colour = holds(upper, ">:") ? kLightGreen : textColour(c);
    if (s.lineSource == 1 && holds(upper, "/H: <")) colour = kYellow;
    if (connected(s) && (holds(upper, "ENTER MESSAGE") || holds(upper, "J,"))) {
        colour = kLightRed;
        beep(m, 300);
    }
    if (lineHolds(upper, b.disconnectText)) {
        colour = kLightRed;
        beep(m, 300);
        beep(m, 300);
        drain(c);
        send(c, 1, "MONI");
        screen.setColours(kLightRed, kBlack);
        screen.print("*** DISCONNECTED");
        send(c, 1, "|A");
    }
    if (lineHolds(upper, b.ownCall)) {
        colour = kLightRed;
        beep(m, 300);
    }
    screen.setColours(colour, kBlack);

    // Step 6.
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

    // Step 7.
    if (terminalMode(s) && holds(upper, "###READY###") && lineHolds(upper, b.ownCall)) modeSwitch(s);

    // Step 8.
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

    // Step 9.
    if (holds(upper, "###RUN###") && lineHolds(upper, b.ownCall)) throw Restart{};

    // Step 10.
    if (pbbsReady(s) && holds(upper, "###CHANGE###") && lineHolds(upper, b.ownCall)) scheduledMaintenance(s);

    // Step 11.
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

    // Step 12.
    if (!connected(s) && !c.downloadActive && pbbsReady(s) && c.mtAuto == "ON" && beginsWith(upper, "R:")) {
        makeTncActive(c, s.lineSource == 2 ? (c.tnc1Active() ? 2 : 1) : (c.tnc1Active() ? 1 : 2));
        b.commandLine = std::string("Com:") + tncNumberText(c);
        if (s.entries.messageThief) s.entries.messageThief(c);
        c.mode = kTerminalMode;
        makeTncActive(c, 1);
        modeSwitch(s);
    }

    // Step 13.
    const bool holdsConnect = lineHolds(upper, b.connectText);
    if (holdsConnect) followConnectReport(s, line);

    // Step 14: the character 128 a TNC sends itself, never one in a frame heard from the air.
    if (!holdsConnect && pbbsReady(s) && !monitored && holds(line, std::string(1, '\x80'))) throw Restart{};

    // Step 15.
    if (pbbsReady(s) && beginsWithConnect) handCallerToPbbs(s);

    // Step 16.
    if (!beginsWithConnect) b.commandLine.clear();
    s.guardShown = false;
    screen.saveSnapshot(1);
}

void typedLine(LoopState& s, std::string key) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    for (;;) {
        // Extended keys (cursor keys, ALT letters) are no text for the TNC.
        if (!key.empty() && key[0] != '\0') {
            skipOnError([&] { m.write(1, key); });
            s.typedText += key;
            if (++s.typedColumns > kTypedLineColumns) {
                beep(m, 300);
                s.typedColumns = 0;
            }
            screen.setScrollWindow(21, 24);
            const bool enter = key == kEnterKey;
            if (!connected(s) && !enter && s.typedText.size() == key.size()) {
                screen.locate(24, 1);
                screen.setColours(kMagenta, kBlack);
                screen.print("cmd:");
                c.typingRow = 24;
                c.typingCol = 5;
            }
            screen.locate(std::clamp(c.typingRow, 21, 24), std::clamp(c.typingCol, 1, kScreenCols));
            screen.setColours(kYellow, kBlack);
            if (key[0] == keys::kBackspace) {
                screen.print("\x08 \x08");
            } else if (enter) {
                screen.print("\r");
            } else {
                screen.print(key);
            }
            c.typingRow = screen.cursorRow();
            c.typingCol = screen.cursorCol();
            screen.setColours(textColour(c), kBlack);
            if (enter) {
                s.typedText.clear();
                s.typedColumns = 0;
                c.typingRow = 24;
                c.typingCol = 1;
                screen.showCursor(false);
                screen.setScrollWindow(2, 19);
                c.block.cursorRow = 19;
                c.block.cursorCol = 1;
                screen.locate(19, 1);
                return;
            }
        }
        screen.showCursor(true);
        key = m.waitKey();
    }
}

void installStationEntries(LoopState& state) {
    installThiefEntries(state);
    installTransferEntries(state);
    installMaintenanceEntries(state.entries);
    // The daily run rewrites the message base: a stop of the station waits for its end.
    if (state.entries.dailyMaintenance) {
        state.entries.dailyMaintenance = [run = std::move(state.entries.dailyMaintenance)](Console& c) {
            const Machine::StopHold hold(c.machine);
            run(c);
        };
    }
}

void runMainLoop(Console& console) {
    LoopState state(console);
    installStationEntries(state);
    runMainLoop(state);
}

void runMainLoop(LoopState& s) {
    Console& c = s.c;
    // A cold start goes straight to the receive step; a warm start begins at the top.
    bool atReceiveStep = c.coldStart();
    c.machine.debug(c.coldStart() ? "console: main loop after a cold start" : "console: main loop after a warm start");
    if (c.block.warmStart == kWarmStartPbbsNotStarted) {
        c.block.warmStart = 1;
        s.pbbsStartFailed = true;
    }
    for (;;) {
        try {
            // Bound at every top: a routine the loop called may have bound its own.
            bindHotKeys(s);
            if (s.pbbsStartFailed) {
                s.pbbsStartFailed = false;
                pbbsNotStarted(s, kFileNotFound);
            }
            if (!atReceiveStep) passTop(s);
            atReceiveStep = false;
            receiveStep(s);
        } catch (const BackToTop&) {
            atReceiveStep = false;
        } catch (const DosError& error) {
            // Errors in the loop skip the failing step.
            c.machine.debug(std::string("main loop: ERROR #") + std::to_string(error.number()) + " " + error.what());
            atReceiveStep = false;
        }
    }
}

}  // namespace meridian
