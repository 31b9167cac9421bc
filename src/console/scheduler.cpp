// The console's clock checks and hand-overs, in the order the station has always run them:
// maintenance at 00:45, 07:17 or when due; OPTION.BAT at 06:01; the check for mail in a
// forwarding minute with the hand-over to RELAY; the protected hour; the hold and forced
// forward of ALT M, GATHER on ALT N, the PBBS program on F4 and for a caller; ALT V protect.
#include "console/scheduler.h"

#include <cstdio>

#include "common/drain.h"
#include "common/ring_tone.h"
#include "common/sounds.h"
#include "common/station_log.h"
#include "common/text_rules.h"
#include "console/framed_window.h"
#include "console/tnclink.h"
#include "platform/colours.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/keys.h"

namespace meridian {

namespace {

using namespace colour;

const std::string kCtrlC(1, '\x03');

void send(Console& c, int channel, std::string_view line) {
    skipOnError([&] { c.machine.writeLine(channel, line); });
}

bool pbbsReady(const LoopState& s) {
    return s.c.mode == kPbbsReadyMode;
}
bool connected(const LoopState& s) {
    return s.c.block.linkUp != 0;
}
int textColour(const Console& c) {
    return static_cast<int>(c.block.textColour);
}

void at(TextScreen& screen, int row, int col, int fg, int bg, std::string_view text) {
    screen.setColours(fg, bg);
    screen.locate(row, col);
    screen.print(text);
}

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

// "Stop the screen guard and restore the screen".
void takeDownGuard(LoopState& s) {
    if (!s.guardActive) return;
    s.guardActive = false;
    s.c.machine.screen().restoreSnapshot(1);
}

// A number as the old PRINT showed it: a blank (or the minus sign) before it, a blank after it.
std::string printedNumber(int value) {
    return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}

void changeToHome(Console& c) {
    skipOnError([&] { c.machine.drive().changeDirectory("\\MERIDIAN"); });
}

}  // namespace

bool digitsOccurIn(std::string_view text, int value) {
    return contains(text, twoDigits(value));
}

void scheduledMaintenance(LoopState& s) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    takeDownGuard(s);
    drawWindow(c, window::kMaintenance);
    at(screen, 10, 11, kWhite, kRed, "Accessing CHANGE.");
    quietTncs(c);
    drain(c);
    c.screenBuffer.clear();
    if (s.entries.dailyMaintenance) s.entries.dailyMaintenance(c);
    c.block.abortFlag = 0;
    changeToHome(c);
    s.guardShown = false;
    c.maintenanceDue = false;
    enterPbbsReadyMode(s);
}

void runClockChecks(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (s.minuteLatch) return;
    const LocalTime now = m.now();

    // Maintenance.
    if (pbbsReady(s) && !connected(s)) {
        setMinuteLatch(s);
        if (c.maintenanceDue || (now.hour == 0 && now.minute == 45) || (now.hour == 7 && now.minute == 17)) {
            scheduledMaintenance(s);
        }
    }
    // The operator's daily command file.
    if (pbbsReady(s) && !connected(s)) {
        setMinuteLatch(s);
        if (now.hour == 6 && now.minute == 1) {
            takeDownGuard(s);
            if (!s.forwardDue) {
                attentionBeep(m);
                screen.setScrollWindow(1, kScreenRows);
                screen.clearAll();
                at(screen, 19, 1, kYellow, kBlack, "Accessing OPTION.BAT");
                quietTncs(c);
                drain(c);
                // The operator's daily command file is a script of the operator's own shell.
                int status = 0;
                const int error = skipOnError([&] { status = m.runOperatorLine("sh OPTION.BAT"); });
                logEvent(m,
                         error != 0 ? "MERIDIAN: OPTION.BAT not run, ERROR #" + std::to_string(error)
                                    : "MERIDIAN: OPTION.BAT run, status " + std::to_string(status));
                s.guardShown = false;
                try {
                    enterPbbsReadyMode(s);
                } catch (const BackToTop&) {
                    wakeTncs(c);
                    while (!m.inkey().empty()) {}
                    throw;
                }
            }
        }
    }
    // The check for mail in a forwarding minute.
    if (c.mailHold == "N" && pbbsReady(s) && digitsOccurIn(c.forwardMinutes, now.minute)) {
        setMinuteLatch(s);
        takeDownGuard(s);
        checkMailAndSettle(s);
        if (s.forwardDue) {
            s.forwardDue = false;
            c.block.abortFlag = 0;
            quietTncs(c);
            handOver(s, "RELAY");
        }
    }
}

void resetMinuteLatch(LoopState& s) {
    s.c.machine.setHotKey(3, HotKeyState::On);
    // A pass that takes a little over a second can step over the "00" second; a minute other
    // than the latched one clears the latch too, so no forwarding minute is missed.
    const LocalTime now = s.c.machine.now();
    if (now.second == 0 || now.hour * 60 + now.minute != s.latchMinuteOfDay) s.minuteLatch = false;
}

void protectedHour(LoopState& s) {
    Console& c = s.c;
    if (c.protFlag != 1 || !pbbsReady(s) || c.machine.now().hour != c.protHour) return;
    c.block.commandLine = "Com:" + basicNumberText(c.block.addressedTnc);
    if (s.entries.messageThief) s.entries.messageThief(c);
    s.guardShown = false;
    enterTerminalMode(s);
}

void checkMailAndSettle(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    int forwardNow = 0, notYet = 0, mailWaiting = 0;
    if (c.entries.checkMail) c.entries.checkMail(c, forwardNow, notYet, mailWaiting);
    s.forwardDue = forwardNow == 1;
    while (!m.inkey().empty()) {}
    if (pbbsReady(s)) {
        pbbsMonitorOn(c);
    } else {
        wakeTncs(c);
    }
    m.sleepSeconds(3);
    if (!s.forwardDue) m.screen().restoreSnapshot(1);
    m.screen().setColours(textColour(c), kBlack);
}

// RELAY or GATHER cannot be started: the error is ignored and the console carries on where it
// was. A notice for three seconds, the screen from before, and the TNCs as they were before
// they were quieted for the hand-over.
[[noreturn]] void programNotStarted(LoopState& s, const std::string& program, const std::string& why) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    m.debug("console: " + program + " cannot be started (" + why + "); the console carries on");
    std::string notice = cutTo("Can't start " + program + ": " + why, kScreenCols - 1);
    notice.resize(kScreenCols - 1, ' ');
    screen.printAt(kScreenRows, 1, notice, kLightRed, kBlack);
    m.sleepSeconds(3);
    screen.restoreSnapshot(1);
    if (pbbsReady(s)) {
        pbbsMonitorOn(c);
    } else {
        wakeTncs(c);
    }
    screen.setColours(textColour(c), kBlack);
    throw BackToTop{};
}

void handOver(LoopState& s, const std::string& program) {
    Console& c = s.c;
    if (program == "RELAY" || program == "GATHER") {
        const std::string why = c.machine.handOverObstacle(program);
        if (!why.empty()) programNotStarted(s, program, why);
    }
    skipOnError([&] { c.machine.drive().replaceFile("\\MERIDIAN\\SCRNDMP.TXT", c.screenBuffer); });
    c.machine.debug("console: hand-over to " + program);
    if (program == "RELAY") logEvent(c.machine, "MERIDIAN: mail to forward, hand-over to RELAY");
    if (program == "GATHER") logEvent(c.machine, "MERIDIAN: hand-over to GATHER");
    throw HandOver{program};
}

void pbbsNotStarted(LoopState& s, int errorNumber) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    m.debug("console: the PBBS program did not start");
    screen.setScrollWindow(2, 19);
    screen.locate(19, 1);
    screen.setColours(kLightRed, kBlack);
    screen.print("ERROR #" + printedNumber(errorNumber) + " , PBBS.EXE pgm. not found!");
    m.tone(200, 2);
    m.sleepSeconds(1);
    send(c, 1, kCtrlC + "D");
    send(c, 1, "D");
    send(c, 1, "MONI ON");
    c.block.linkUp = 0;
    c.block.commandLine.clear();
    c.downloadActive = false;
    if (c.mode == kTerminalMode) drawTerminalKeyLine(s);
    screen.setColours(textColour(c), kBlack);
}

void holdMailKey(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    screen.saveSnapshot(1);
    s.forwardDue = false;
    drawWindow(c, window::kMailBeacon);
    screen.setColours(kYellow, kRed);
    screen.locate(12, 10);
    std::string answer = upperCase(m.inputLine("Put mailfwd on HOLD? --- (Y/N). ", 1));
    if (answer.empty()) answer = "Y";
    c.mailHold = answer;
    if (answer == "Y") {
        at(screen, 13, 10, kBlack, kRed, "Mail now on HOLD!");
        skipOnError([&] { m.drive().replaceFile("\\MERIDIAN\\MAIL.HLD", "Y\r\n"); });
        send(c, 1, "MONI ON");
        drain(c);
        m.sleepSeconds(1);
        screen.restoreSnapshot(1);
        throw BackToTop{};
    }
    // Anything but "Y" releases the hold.
    c.mailHold = "N";
    skipOnError([&] { m.drive().remove("\\MERIDIAN\\MAIL.HLD"); });
    skipOnError([&] { m.drive().replaceFile("\\BBS\\MFR\\MAIL", "YES\r\n"); });
    if (c.block.ownRoute.empty()) {
        screen.setScrollWindow(2, 19);
        at(screen, 13, 10, kBlack, kRed, "Can't forward mail until BBS connection has taken place!");
        screen.locate(18, 1);
        drain(c);
        throw BackToTop{};
    }
    screen.setColours(kBlack, kRed);
    screen.locate(13, 10);
    const std::string force = upperCase(m.inputLine("Force a mail forward? -- (Y/N). ", 1));
    if (force != "Y") {
        screen.locate(18, 1);
        send(c, 1, "MONI ON");
        drain(c);
        m.sleepSeconds(1);
        screen.restoreSnapshot(1);
        throw BackToTop{};
    }
    attentionBeep(m);
    c.block.abortFlag = 0;
    checkMailAndSettle(s);
    if (s.forwardDue) {
        quietTncs(c);
        handOver(s, "RELAY");
    }
    throw BackToTop{};
}

void reverseForwardKey(LoopState& s) {
    Console& c = s.c;
    // Kept for the case that GATHER cannot be started.
    c.machine.screen().saveSnapshot(1);
    quietTncs(c);
    c.block.quietMode = 0;
    drawWindow(c, window::kReverseForward);
    at(c.machine.screen(), 10, 5, kLightGreen, 6, "Accessing GATHER");
    c.block.abortFlag = 0;
    handOver(s, "GATHER");
}

void localPbbsKey(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (connected(s) || c.downloadActive) return;
    quietTncs(c);
    if (c.soundOn()) attentionBeep(m);
    c.block.quietMode = 1;
    makeTncActive(c, 1);
    c.block.abortFlag = 1;
    drain(c);
    c.block.abortFlag = 0;
    c.block.commandLine.clear();
    screen.setScrollWindow(1, kScreenRows);
    screen.restoreSnapshot(3);
    at(screen, 23, 32, kLightRed, kBlack, " Accessing PBBS ");
    handOver(s, "PBBS");
}

void handCallerToPbbs(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    c.downloadActive = false;
    skipOnError([&] { c.captureFile.close(); });
    screen.setScrollWindow(1, kScreenRows);
    screen.restoreSnapshot(3);
    at(screen, 23, 13, kLightRed, kBlack, " " + c.block.connectText + ", accessing PBBS ");
    c.block.linkUp = 1;
    m.setAllHotKeys(HotKeyState::Off);
    c.block.quietMode = 0;
    skipOnError([&] { c.captureFile.close(); });
    quietSecondTnc(c);
    drain(c);
    c.block.linkUp = 0;
    c.block.abortFlag = 0;
    ringTone(m, c.soundOption);
    send(c, 1, kCtrlC + s.portTag);
    send(c, 1, "CONVERS");
    // The TNC's prompts in answer are taken here: bytes the console has read when it hands over
    // would be lost to the PBBS program, which would get the rest of a prompt as the caller's line.
    drain(c);
    handOver(s, "PBBS");
}

void protectKey(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    ++c.protFlag;
    screen.setColours(kYellow, kBlack);
    screen.setScrollWindow(17, 19);
    screen.locate(19, 1);
    if (c.protFlag == 1) {
        m.tone(900, 1);
        const std::string hour =
            m.inputLine("Enter hour to automatically switch to the TERMINAL mode, 2 numbers max_", 2);
        c.protHour = static_cast<int>(numberValue(hour, kValNumber));
        if (c.protHour <= 0 || c.protHour > 23) c.protHour = 25;  // hour 0 never matches, as at start-up
        skipOnError([&] {
            m.drive().replaceFile("\\MERIDIAN\\PROT.TIM",
                                  std::to_string(c.protHour) + "\r\n" + std::to_string(c.protFlag) + "\r\n");
        });
        screen.printLine("");
        screen.print("Protected!");
        m.tone(900, 1);
    } else {
        attentionBeep(m);
        c.protHour = 0;
        c.protFlag = 0;
        screen.printLine("");
        screen.print("Unprotected!");
        c.protHour = 25;
        skipOnError([&] { m.drive().remove("\\MERIDIAN\\PROT.TIM"); });
    }
    screen.setScrollWindow(2, 19);
    screen.setColours(textColour(c), kBlack);
}

}  // namespace meridian
