// The console's side of the TNC link (start-up set-up, active-TNC helpers, TNCPARMS.SET upload and transmit pacing). Every
// line to a TNC ends in a carriage return only; Ctrl-C puts a TNC into command mode.
#include "console/tnclink.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/drain.h"
#include "common/sounds.h"
#include "common/text_rules.h"
#include "common/tnc_switch.h"
#include "platform/colours.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "store/store.h"

namespace meridian {

namespace {

constexpr char kCtrlC = '\x03';
const std::string kXon(1, '\x11');
const std::string kXoff(1, '\x13');

using namespace colour;

std::string ctrlC(std::string_view text) {
    return std::string(1, kCtrlC) + std::string(text);
}

// A step under the general handler: a failure skips it.
void send(Console& c, int channel, std::string_view line) {
    skipOnError([&] { c.machine.writeLine(channel, line); });
}

// The operator's way out of a wait for a TNC: Esc. Other keys pressed meanwhile are taken
// and dropped, so none is left to end the next wait at once. True when Esc was among them.
bool escPressed(Machine& m) {
    bool esc = false;
    while (m.keyWaiting()) {
        if (m.inkey() == std::string(1, keys::kEscape)) esc = true;
    }
    return esc;
}

// One row of the serial-error notice, padded so that a shorter text covers a longer one.
void noticeRow(TextScreen& screen, int row, int foreground, int background, std::string_view text) {
    std::string shown = cutTo(text, kScreenCols - 1);
    shown.resize(kScreenCols - 1, ' ');
    screen.setColours(foreground, background);
    screen.locate(row, 1);
    screen.print(shown);
}

// The wait before the next try of a failed serial step, on the retry schedule counted from the
// first failure. Waits in slices of a second, so that Esc (`giveUp`, which does not return) is
// seen at once; other keys are dropped.
template <typename GiveUp>
void serialRetryWait(Machine& m, Micros firstFailure, int failedTries, GiveUp&& giveUp) {
    const Micros until = firstFailure + serialRetryAfterMicros(failedTries);
    for (;;) {
        const Micros left = until - m.clockMicros();
        if (left <= 0) return;
        m.sleepSeconds(std::min(kSerialRetrySeconds, static_cast<double>(left) / 1e6));
        if (escPressed(m)) giveUp();
    }
}

std::string retryText(int failedTries) {
    const Micros gap = serialRetryAfterMicros(failedTries) - serialRetryAfterMicros(failedTries - 1);
    return gap <= static_cast<Micros>(kSerialRetrySeconds * 1'000'000)
        ? std::string("each second")
        : "every " + std::to_string(static_cast<int>(kSerialSlowRetrySeconds)) + " seconds";
}

// The serial-error handler of the opening: the message, what the system said and how long it
// has been trying, the wait of the retry schedule, and the same step again, for as long as it
// takes (a serial server restarting, an adapter replugged). A channel whose line is gone is
// opened again before the retry. Esc ends the program.
template <typename GiveUp>
void serialErrorPause(Console& c, int channel, const std::string& openText, const DosError& error, int tries,
                      Micros firstFailure, GiveUp&& giveUp) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (tries == 1) m.debug("console: serial error, trying again each second: " + std::string(error.what()));
    noticeRow(screen, 4, kLightRed, 0, "COM port ERROR, TNC may be overloaded with data!");
    noticeRow(screen, 5, kLightRed, 0, error.what());
    noticeRow(screen, 6, kLightRed, 0,
              "Trying again " + retryText(tries) + ", try " + std::to_string(tries) + ". Esc ends MERIDIAN.");
    serialRetryWait(m, firstFailure, tries, giveUp);
    const bool lineGone = error.number() == kDeviceIoError || error.number() == kBadFileNameOrNumber;
    if (channel != 0 && lineGone && !openText.empty()) {
        skipOnError([&] { m.openChannel(channel, openText); });
    }
}

[[noreturn]] void endOnEsc(Console& c) {
    c.machine.debug("console: Esc during the serial retry ends the program");
    skipOnError([&] { c.machine.closeAllChannels(); });
    throw EndProgram{1};
}

// A step under the serial-error handler; `channel` (0 = none) is the channel the step uses and
// `openText` what it is opened with; `giveUp` runs (and does not return) when Esc is pressed.
template <typename Step, typename GiveUp>
void serialStep(Console& c, int channel, const std::string& openText, Step&& step, GiveUp&& giveUp) {
    Micros firstFailure = 0;
    for (int tries = 0;;) {
        try {
            step();
            if (tries > 0) c.machine.debug("console: the TNC answered again after " + std::to_string(tries) + " tries");
            return;
        } catch (const DosError& error) {
            if (tries == 0) firstFailure = c.machine.clockMicros();
            serialErrorPause(c, channel, openText, error, ++tries, firstFailure, giveUp);
        }
    }
}

template <typename Step>
void serialStep(Console& c, int channel, const std::string& openText, Step&& step) {
    serialStep(c, channel, openText, step, [&] { endOnEsc(c); });
}

std::string openTextFor(const Console& c, const std::string& device) {
    return channelOpenTextFor(device, c.block.comParams);
}

// What the opening opens each channel with: channel 1 on TNC 1's device, channel 2 on TNC 2's.
std::string openingText(const Console& c, int channel) {
    return openTextFor(c, channel == 2 ? c.block.comDevice2 : c.block.comDevice1);
}

void sendSerial(Console& c, int channel, std::string_view line) {
    serialStep(c, channel, openingText(c, channel), [&] { c.machine.writeLine(channel, line); });
}

std::string twoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
    return buffer;
}

// The end of auto-baud for a TNC that never showed its prompt (or when the operator gave up).
[[noreturn]] void autoBaudFailure(Console& c, int tnc) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    screen.setScrollWindow(1, kScreenRows);
    screen.setColours(kLightCyan, 0);
    screen.clearAll();
    screen.locate(24, 1);
    screen.print("Not able to establish communications with TNC #");
    screen.setColours(kYellow, 0);
    screen.print(std::to_string(tnc));
    screen.setColours(kLightCyan, 0);
    // Straight after the number; the row is too short for it, so it runs on into row 25.
    screen.print(" Set ABAUD rate on TNC to 0 and try again.");
    attentionBeep(m);
    skipOnError([&] { m.closeAllChannels(); });
    throw EndProgram{1};
}

// The end of a cold start whose device the operator gave up on (Esc): the cause, not the
// auto-baud text, since no TNC was ever reached.
[[noreturn]] void openGivenUp(Console& c, const DosError& error, int tries) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    m.debug("console: auto-baud given up after " + std::to_string(tries) + " tries: " + error.what());
    screen.setScrollWindow(1, kScreenRows);
    screen.setColours(kLightCyan, 0);
    screen.clearAll();
    screen.locate(23, 1);
    screen.printLine(cutTo(error.what(), kScreenCols - 1));
    screen.print("Given up at try " + std::to_string(tries) + "; COMPORT.SET names the TNC's device.");
    attentionBeep(m);
    skipOnError([&] { m.closeAllChannels(); });
    throw EndProgram{1};
}

// Open the channel for auto-baud. A device that is absent or refuses is shown (the device, what
// the system said and the try count) and tried again on the retry schedule for as long as it
// takes: a USB adapter that appears late or a serial server that boots after the PC. Esc gives
// up auto-baud. COMPORT.SET stays as the operator wrote it.
void openForAutoBaud(Console& c, const int channel, const std::string& openText) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    Micros firstFailure = 0;
    for (int tries = 0;;) {
        try {
            m.openChannel(channel, openText);
            if (tries > 0) m.debug("console: auto-baud opened the TNC after " + std::to_string(tries) + " tries");
            return;
        } catch (const DosError& error) {
            if (tries == 0) {
                firstFailure = m.clockMicros();
                m.debug("console: auto-baud cannot open the TNC: " + std::string(error.what()));
            }
            ++tries;
            if (tries % 10 == 0) m.debug("console: auto-baud still cannot open the TNC, try " + std::to_string(tries));
            noticeRow(screen, 22, kYellow, kBlue, std::string(" ") + error.what());
            noticeRow(
                screen, 23, kYellow, kBlue,
                " Try " + std::to_string(tries) + " failed; trying again " + retryText(tries) + ". Esc gives up.");
            serialRetryWait(m, firstFailure, tries, [&] { openGivenUp(c, error, tries); });
        }
    }
}

// A TNC that was left in host mode (the console ended while the Message Thief ran, a crash, a
// power cut of the PC) hears no command and shows no prompt: when auto-baud hears nothing it is
// given the
// host-mode exit sequences of MT.CNF (lines 8 and 9) and the usual three Ctrl-C, each after a
// pause, and for the other makes HOST OFF, so that the restart of the set-up does not bring host
// mode back. A TNC in command mode or waiting for its speed takes the bytes as an unknown line.
template <typename Serial>
void leaveLeftOverHostMode(Console& c, int channel, Serial&& serial) {
    Machine& m = c.machine;
    std::pair<std::string, std::string> exits;
    if (c.entries.hostModeExitSequences) exits = c.entries.hostModeExitSequences(c);
    const auto& [kantronicsExit, otherExit] = exits;
    m.debug("console: no answer to auto-baud; host-mode exit sequences sent");
    for (const std::string& bytes : {kantronicsExit, otherExit, std::string(3, kCtrlC)}) {
        serial([&] { m.write(channel, bytes); });
        m.pause(kHostExitPauseMicros);
    }
    if (c.block.tncType != "K") serial([&] { m.writeLine(channel, "HOST OFF"); });
}

// Auto-baud of one TNC on one channel. Returns when the TNC showed "cmd:".
void autoBaudOne(Console& c, int tnc, int channel, const std::string& device) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    const std::string openText = openTextFor(c, device);
    const auto giveUp = [&] { autoBaudFailure(c, tnc); };
    auto serial = [&](auto&& step) { serialStep(c, channel, openText, step, giveUp); };

    openForAutoBaud(c, channel, openText);
    m.sleepSeconds(1);
    screen.setScrollWindow(22, 24);
    noticeRow(screen, 22, kYellow, kBlue, "");
    noticeRow(screen, 23, kYellow, kBlue, "");
    screen.locate(24, 1);
    screen.setColours(kYellow, kBlue);
    screen.print(" Setting AUTO-BAUD for " + device + c.block.comParams + ".");

    serial([&] { m.writeLine(channel, ctrlC("X")); });
    serial([&] { m.writeLine(channel, kXon); });
    serial([&] { m.writeLine(channel, "D"); });

    std::string lastRead;
    // A TNC that says nothing at all to the empty lines may be in host mode.
    Micros silentSince = m.clockMicros();
    for (int round = 0; round < kAutoBaudRounds; ++round) {
        if (m.clockMicros() - silentSince >= kHostModeSilenceMicros) {
            leaveLeftOverHostMode(c, channel, serial);
            silentSince = m.clockMicros();
        }
        // Still trying, and the operator's way out; a key check costs an idle step, so it
        // comes every few rounds and after every answer.
        if (round % kAutoBaudRoundsPerShow == 0) {
            noticeRow(screen, 23, kYellow, kBlue,
                      " Waiting for the TNC's prompt: round " + std::to_string(round + 1) + " of " +
                          std::to_string(kAutoBaudRounds) + ". Esc gives up.");
            if (escPressed(m)) giveUp();
        }
        std::size_t waiting = 0;
        serial([&] { waiting = m.bytesWaiting(channel); });
        if (waiting == 0) {
            serial([&] { m.writeLine(channel, ""); });
            continue;
        }
        m.sleepSeconds(1);
        serial([&] { lastRead = cutTo(m.readAll(channel), 4096); });
        silentSince = m.clockMicros();
        m.tone(9000, 1);
        if (contains(lastRead, "*")) serial([&] { m.writeLine(channel, "*"); });
        if (contains(lastRead, "cmd:")) {
            m.closeAllChannels();
            attentionBeep(m);
            return;
        }
        if (escPressed(m)) giveUp();
    }
    giveUp();
}

// The parameter list and what goes round it, for the TNC now on channel 1.
void setUpActiveTnc(Console& c) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    drain(c);
    if (!c.coldStart()) {
        c.mode = kTerminalMode;
        return;
    }
    c.mode = kInitialisingMode;
    screen.setScrollWindow(2, 19);
    if (c.tnc1Active()) {
        screen.setColours(kLightRed, 0);
        screen.printLine("Addressing " + c.block.comDevice1);
        m.sleepSeconds(1);
    }
    send(c, 1, kXon);
    screen.locate(19, 1);
    screen.setColours(c.tnc1Active() ? kWhite : kMagenta, 0);
    const bool kantronics = c.block.tncType == "K";
    if (kantronics) {
        screen.printLine("Setting parameters...");
        screen.printLine("");
    }
    const std::string list[] = {
        "AUTOLF OFF",
        kantronics ? "RING OFF" : "CBELL OFF",
        kantronics ? "PARITY 4" : "PARITY 0",
        "CMDTIME 1",
        "HEADERL ON",
        "CMSG ON",
        kantronics ? "CR ON" : "ACRD ON",
        c.setupCommand1,
        c.setupCommand2,
        c.setupCommand3,
        "TXFL ON",
        "FL ON",
        "XFL ON",
        "MCOM ON",
        "TRF OFF",
        "ECHO OFF",
        "MCON OFF",
    };
    for (const std::string& line : list) {
        send(c, 1, line);
        drain(c);
    }
    if (kantronics) {
        send(c, 1, "CS OFF");
        drain(c);
    }
    send(c, 1, c.setupCommand4);
    m.sleepSeconds(1);
    if (bytesWaitingOrNone(m, 1) > 0 || (c.twoTncs() && bytesWaitingOrNone(m, 2) > 0)) drain(c);
}

}  // namespace

void drain(Console& c) {
    drainTncInput(c.machine, c.block, c.mode);
}

void drainKeepingWindows(Console& c) {
    c.block.lineCounter = 1;
    drainTncInput(c.machine, c.block, c.mode);
    c.block.lineCounter = 0;
}

Micros serialRetryAfterMicros(int failedTries) {
    const auto fast = static_cast<Micros>(kSerialRetrySeconds * 1'000'000);
    const auto slow = static_cast<Micros>(kSerialSlowRetrySeconds * 1'000'000);
    const Micros atFastPace = static_cast<Micros>(std::max(failedTries, 0)) * fast;
    if (atFastPace <= kSerialFastRetryMicros) return atFastPace;
    const Micros fastTries = kSerialFastRetryMicros / fast;
    return kSerialFastRetryMicros + (static_cast<Micros>(failedTries) - fastTries) * slow;
}

void autoBaud(Console& c) {
    autoBaudOne(c, 1, 1, c.block.comDevice1);
    if (c.twoTncs()) {
        autoBaudOne(c, 2, 2, c.block.comDevice2);
        c.machine.sleepSeconds(1);
    }
}

void makeTncActive(Console& c, int tnc) {
    c.block.addressedTnc = tnc == 2 ? c.block.tncNumber2 : c.block.tncNumber1;
    switchTnc(c.machine, c.block, c.portCommand, c.mode);
}

void setTncClock(Console& c) {
    TextScreen& screen = c.machine.screen();
    screen.setColours(c.tnc1Active() ? kWhite : kMagenta, 0);
    screen.printLine("Setting TNC's DATE/TIME string...");
    const LocalTime t = c.machine.now();
    send(c, 1,
         "DA " + twoDigits(t.year) + twoDigits(t.month) + twoDigits(t.day) + twoDigits(t.hour) + twoDigits(t.minute) +
             twoDigits(t.second));
    c.machine.sleepSeconds(1);
    c.mode = kTerminalMode;
    drain(c);
}

namespace {

// The start's TNC steps; `openLines` false for TNCs whose lines are open already.
void initialiseTncs(Console& c, bool openLines) {
    Machine& m = c.machine;
    const bool cold = c.coldStart();
    const bool two = c.twoTncs();

    // The lines opened and the TNCs set up, under the serial-error handler.
    if (openLines) {
        serialStep(c, 0, "", [&] { m.closeAllChannels(); });
        serialStep(c, 0, "", [&] { m.openChannel(1, openingText(c, 1)); });
    }
    m.sleepSeconds(1);
    sendSerial(c, 1, "MONI OFF");
    sendSerial(c, 1, kXon);
    sendSerial(c, 1, ctrlC("D"));
    m.sleepSeconds(1);
    sendSerial(c, 1, "CONOK OFF");
    sendSerial(c, 1, "8BIT ON");

    if (two) {
        if (openLines) serialStep(c, 0, "", [&] { m.openChannel(2, openingText(c, 2)); });
        m.sleepSeconds(1);
        sendSerial(c, 2, c.tnc2OpenCommand);
        sendSerial(c, 2, "MONI OFF");
        sendSerial(c, 2, "CONOK OFF");
    }

    if (cold) {
        for (int channel = 1; channel <= (two ? 2 : 1); ++channel) {
            sendSerial(c, channel, "BBSM ON");
            sendSerial(c, channel, "INT BBS");
            sendSerial(c, channel, "PBBS 0");
        }
        m.sleepSeconds(1);
        const char* reset = c.block.tncType == "K" ? "RESET" : "RESTART";
        sendSerial(c, 1, reset);
        if (two) sendSerial(c, 2, reset);
        // A TNC that says nothing after its reset is not waited for without end.
        const Micros deadline = m.clockMicros() + static_cast<Micros>(kResetAnswerSeconds * 1'000'000);
        while (bytesWaitingOrNone(m, 1) == 0 && m.clockMicros() < deadline) {}
        m.sleepSeconds(1);
        drain(c);
    }

    sendSerial(c, 1, "RETRY 10");
    if (two) sendSerial(c, 2, "RETRY 10");
    if (bytesWaitingOrNone(m, 1) > 0 || (two && bytesWaitingOrNone(m, 2) > 0)) drain(c);

    if (cold) {
        sendSerial(c, 1, c.coldCommand);
        sendSerial(c, 1, "MYC " + c.tncCall);
        if (two) sendSerial(c, 2, "MYC " + c.tncCall);
    } else {
        sendSerial(c, 1, "MYC " + c.tncCall);
    }

    // Mail for the operator in the message directory.
    c.block.sysopMail = "N";
    const std::string ownCall = upperCase(c.block.ownCall);
    if (!ownCall.empty()) {
        skipOnError([&] {
            DosFile directory = m.drive().open("\\MSG\\MESSAGE.DAT", FileMode::Input);
            while (!directory.eof()) {
                if (contains(upperCase(directory.readLine().substr(0, 20)), ownCall)) {
                    c.block.sysopMail = "Y";
                    break;
                }
            }
        });
    }
    c.dualScreen = two ? "Y" : "N";
    c.dividerRow = two ? 10 : 1;
    m.screen().setScrollWindow(2, 24);

    // Each TNC set up in turn (the second only at a cold start), then TNC 1 active.
    setUpActiveTnc(c);
    if (cold && two) {
        makeTncActive(c, 2);
        setUpActiveTnc(c);
    }
    makeTncActive(c, 1);
    if (!cold) return;
    setTncClock(c);
    if (two) {
        m.sleepSeconds(1);
        makeTncActive(c, 2);
        setTncClock(c);
        makeTncActive(c, 1);
    }
}

}  // namespace

void openAndInitialiseTncs(Console& c) {
    initialiseTncs(c, true);
}

void setUpTncsAgain(Console& c) {
    const int warmStart = c.block.warmStart;
    c.block.warmStart = 0;
    try {
        initialiseTncs(c, false);
    } catch (...) {
        c.block.warmStart = warmStart;
        throw;
    }
    c.block.warmStart = warmStart;
}

void quietTncs(Console& c) {
    if (c.soundOn()) attentionBeep(c.machine);
    skipOnError([&] { c.captureFile.close(); });
    c.downloadActive = false;
    send(c, 1, "MONI OFF");
    send(c, 1, "CONOK OFF");
    if (c.twoTncs()) {
        send(c, 2, "MONI OFF");
        send(c, 2, "CONOK OFF");
    }
    drainKeepingWindows(c);
}

void wakeTncs(Console& c) {
    send(c, 1, "MONI ON");
    send(c, 1, c.portCommand);
    if (c.twoTncs()) {
        send(c, 2, "MONI ON");
        send(c, 2, c.portCommand);
    }
    drain(c);
}

void quietSecondTnc(Console& c) {
    if (!c.twoTncs()) return;
    send(c, 2, "CONOK OFF");
    send(c, 2, "MONI OFF");
}

void wakeSecondTnc(Console& c) {
    if (!c.twoTncs()) return;
    send(c, 2, "MONI ON");
    send(c, 2, c.portCommand);
}

void pbbsMonitorOn(Console& c) {
    send(c, 1, "MONI ON");
    send(c, 1, "CONOK ON");
    if (c.twoTncs()) {
        send(c, 2, "MONI ON");
        send(c, 2, "CONO ON");
    }
    drain(c);
}

void uploadTncParms(Console& c) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    const bool two = c.twoTncs();
    skipOnError([&] { c.captureFile.close(); });
    send(c, 1, kXon);
    send(c, 1, "MONI OFF");
    if (two) send(c, 2, "MONI OFF");
    if (c.soundOn()) attentionBeep(m);
    drain(c);

    screen.setScrollWindow(2, 24);
    screen.setColours(kLightGreen, kRed);
    screen.clearWindow();
    screen.locate(2, 1);
    screen.print("Upldng TNCPARMS.SET to TNC1              TNC2");
    screen.setScrollWindow(3, 24);
    screen.locate(3, 1);

    skipOnError([&] {
        DosFile parms = m.drive().open("TNCPARMS.SET", FileMode::Input);
        while (!parms.eof()) {
            const std::string line = cutTo(parms.readLine(), kMaxLineLength);
            if (startsWith(upperCase(line), "MONI")) continue;
            screen.setColours(kWhite, kRed);
            screen.print(two ? cutTo(line, 38) : line);
            send(c, 1, line);
            if (two) {
                screen.locate(screen.cursorRow(), 40);
                screen.setColours(kYellow, kRed);
                screen.print(cutTo(line, 40));
                send(c, 2, line);
            }
            screen.printLine("");
            if (m.keyWaiting()) {
                m.inkey();
                break;
            }
            m.tone(50, 3);
            skipOnError([&] { m.readAll(1); });
        }
    });

    if (c.soundOn()) {
        attentionBeep(m);
        m.sleepSeconds(1);
    }
    screen.setColours(static_cast<int>(c.block.textColour), 0);
    screen.setScrollWindow(2, 24);
    screen.clearWindow();
    drain(c);
}

void tncParmsKey(Console& c) {
    TextScreen& screen = c.machine.screen();
    screen.saveSnapshot(1);
    quietTncs(c);
    uploadTncParms(c);
    screen.restoreSnapshot(1);
    send(c, 1, "MONI ON");
}

void transmitPacingWait(Console& c) {
    Machine& m = c.machine;
    m.tone(5000, 1);
    int rounds = 0;
    bool xonCame = false;
    for (;;) {
        std::string byte;
        if (bytesWaitingOrNone(m, 1) > 0) skipOnError([&] { byte = m.readBytes(1, 1); });
        if (byte == kXoff) continue;
        if (m.keyWaiting()) {
            m.inkey();
            break;
        }
        if (byte == kXon) {
            m.tone(8000, 1);
            xonCame = true;
            break;
        }
        if (!byte.empty()) break;
        if (++rounds > kFlowRounds) break;
        m.sleepSeconds(1);
        m.tone(9000, 1);
    }
    if (xonCame) {
        c.block.abortFlag = 0;
    } else {
        skipOnError([&] { c.captureFile.close(); });
        skipOnError([&] { c.uploadFile.close(); });
        c.block.abortFlag = 1;
        c.block.commandLine.clear();
    }
    m.sleepSeconds(1);
    skipOnError([&] { m.readAll(1); });
}

}  // namespace meridian
