// The console's main loop, pass by pass in the order the station has always run it: raw
// display, announcement, first pass, banner, memory, hot keys, key step, clock checks, screen
// guard, protected hour, then the receive step that hands complete lines to line processing;
// also the TNC lines that are lost or restarted. Line processing, the mode switch, the typed
// line and the status rows have files of their own.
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

// The bytes waiting shown raw at row 19.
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

// The announcement when PBBS-ready mode has just begun.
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
        if (c.soundOn()) attentionBeep(m);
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

// Which hot keys a connected station leaves on (the handlers are bound at the top).
void bindForConnection(LoopState& s) {
    if (!connected(s)) return;
    for (int n : {2, 4, 5, 6, 7, 8, 10}) s.c.machine.setHotKey(n, HotKeyState::Off);
}

// Read and dispatch a key. Returns true when a key was read.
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

// The screen guard after idle passes in PBBS-ready mode.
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

// A pass up to the TNC's input: the screen, the mode, the schedule, the keys.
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
        switchToOtherMode(s);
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

// What happened to a TNC's line, on row 25 until the next mode switch draws the row again.
void showTncNotice(LoopState& s, const std::string& text, int foreground) {
    if (s.guardActive) stopGuard(s);
    s.idleCount = -5;
    drawRow(s.c.machine.screen(), kScreenRows, 1, padded(cutTo(text, kScreenCols), kScreenCols), foreground, kBlack);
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
    // Back to the mode the console was in.
    try {
        if (mode == kPbbsReadyMode) {
            enterPbbsReadyMode(s);
        } else {
            enterTerminalMode(s);
        }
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
            showTncNotice(s,
                          tnc + " lost: its line is opened again every " +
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

// The TNCs' input and line processing, until nothing waits.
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

}  // namespace

namespace loop {

void stopGuard(LoopState& s) {
    TextScreen& screen = s.c.machine.screen();
    screen.restoreSnapshot(1);
    s.guardActive = false;
    screen.locate(19, 1);
}

}  // namespace loop

void bindHotKeys(LoopState& s) {
    Machine& m = s.c.machine;
    m.bindHotKey(1, [&s] { downloadPathKey(s); });
    m.bindHotKey(2, [&s] { shellKey(s); });
    m.bindHotKey(3, [&s] { switchToOtherMode(s); });
    m.bindHotKey(4, [&s] { localPbbsKey(s); });
    m.bindHotKey(5, [&s] { readFilesKey(s); });
    m.bindHotKey(6, [&s] { headerFilterKey(s); });
    m.bindHotKey(7, [&s] { editorKey(s); });
    m.bindHotKey(8, [&s] { whoKey(s); });
    m.bindHotKey(9, [&s] { hardDisconnectKey(s); });
    m.bindHotKey(10, [&s] { editForwardFileKey(s); });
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
