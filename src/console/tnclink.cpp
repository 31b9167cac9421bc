// The console's side of the TNC link (start-up set-up, active-TNC helpers, TNCPARMS.SET upload and transmit pacing). Every
// line to a TNC ends in a carriage return only; Ctrl-C puts a TNC into command mode.
#include "console/tnclink.h"

#include <cstdio>
#include <string>

#include "common/basic.h"
#include "common/tnc_switch.h"
#include "common/drain.h"
#include "platform/control.h"
#include "platform/errors.h"

namespace meridian {

namespace {

constexpr char kCtrlC = '\x03';
const std::string kXon(1, '\x11');
const std::string kXoff(1, '\x13');

constexpr int kBlue = 1, kRed = 4, kLightGreen = 10, kLightCyan = 11, kLightRed = 12;
constexpr int kMagenta = 13, kYellow = 14, kWhite = 15;

std::string ctrlC(std::string_view text) { return std::string(1, kCtrlC) + std::string(text); }

// A step under the general handler: a failure skips it.
void send(Console& c, int channel, std::string_view line) {
    skipOnError([&] { c.machine.writeLine(channel, line); });
}

// A step under the serial-error handler of the opening: the message, a short pause and the
// same step again; too many in a row and the comports are given up.
template <typename Step>
void serialStep(Console& c, Step&& step) {
    retryOnError(step, [&](int /*number*/) {
        TextScreen& screen = c.machine.screen();
        screen.setColours(kLightRed, 0);
        screen.locate(4, 1);
        screen.print("COM port ERROR, TNC may be overloaded with data!");
        if (++c.serialErrorsInRow > kSerialErrorLimit) comportFailure(c);
        c.machine.pause(100'000);
    });
    c.serialErrorsInRow = 0;
}

void sendSerial(Console& c, int channel, std::string_view line) {
    serialStep(c, [&] { c.machine.writeLine(channel, line); });
}

std::string openTextFor(const Console& c, const std::string& device) {
    return channelOpenTextFor(device, c.block.comParams);
}

std::string twoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
    return buffer;
}

// Auto-baud of one TNC on one channel. Returns when the TNC showed "cmd:".
void autoBaudOne(Console& c, int tnc, int channel, const std::string& device, int& openErrors) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    auto counted = [&](auto&& step) {
        retryOnError(step, [&](int) {
            if (++openErrors > kSerialErrorLimit) comportFailure(c);
        });
    };
    counted([&] { m.openChannel(channel, openTextFor(c, device)); });
    m.sleepSeconds(1);
    screen.setScrollWindow(22, 24);
    screen.locate(24, 1);
    screen.setColours(kYellow, kBlue);
    screen.print(" Setting AUTO-BAUD for " + device + c.block.comParams + ".");

    counted([&] { m.writeLine(channel, ctrlC("X")); });
    counted([&] { m.writeLine(channel, kXon); });
    counted([&] { m.writeLine(channel, "D"); });

    std::string lastRead;
    for (int round = 0; round < kAutoBaudRounds; ++round) {
        std::size_t waiting = 0;
        counted([&] { waiting = m.bytesWaiting(channel); });
        if (waiting == 0) {
            counted([&] { m.writeLine(channel, ""); });
            continue;
        }
        m.sleepSeconds(1);
        counted([&] { lastRead = cutTo(m.readAll(channel), 4096); });
        m.tone(9000, 1);
        if (holds(lastRead, "*")) counted([&] { m.writeLine(channel, "*"); });
        if (holds(lastRead, "cmd:")) {
            m.closeAllChannels();
            m.tone(300, 1);
            return;
        }
    }

    screen.setScrollWindow(1, 25);
    screen.setColours(kLightCyan, 0);
    screen.clearAll();
    screen.locate(24, 1);
    screen.print("Not able to establish communications with TNC #");
    screen.setColours(kYellow, 0);
    screen.print(std::to_string(tnc));
    screen.setColours(kLightCyan, 0);
    screen.locate(25, 1);
    screen.print("Set ABAUD rate on TNC to 0 and try again.");
    m.tone(300, 1);
    m.closeAllChannels();
    throw EndProgram{1};
}

// The parameter list and what goes round it, for the TNC now on channel 1 (step 8).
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
        c.setupCommand1, c.setupCommand2, c.setupCommand3,
        "TXFL ON", "FL ON", "XFL ON", "MCOM ON", "TRF OFF", "ECHO OFF", "MCON OFF",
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

void drain(Console& c) { drainTncInput(c.machine, c.block, c.mode); }

void drainKeepingWindows(Console& c) {
    c.block.lineCounter = 1;
    drainTncInput(c.machine, c.block, c.mode);
    c.block.lineCounter = 0;
}

void comportFailure(Console& c) {
    TextScreen& screen = c.machine.screen();
    skipOnError([&] { c.machine.closeAllChannels(); });
    screen.setScrollWindow(1, 25);
    screen.setColours(kLightCyan, 0);
    screen.locate(24, 1);
    screen.printLine("");
    if (c.comportDefaultsInUse) {
        // Rewriting COMPORT.SET would give the same devices again: say so and end.
        screen.printLine("Problem accessing comports, check the devices named in COMPORT.SET.");
        throw EndProgram{1};
    }
    screen.printLine("Problem accessing comports, RE-WRITING COMPORT.SET FILE...");
    // The operator's file is kept as COMPORT.BAK rather than lost; the restart writes the
    // defaults.
    skipOnError([&] { c.machine.drive().renameOver("COMPORT.SET", "COMPORT.BAK"); });
    c.machine.sleepSeconds(3);
    throw Restart{};
}

void autoBaud(Console& c) {
    int openErrors = 0;
    autoBaudOne(c, 1, 1, c.block.comDevice1, openErrors);
    if (c.twoTncs()) {
        autoBaudOne(c, 2, 2, c.block.comDevice2, openErrors);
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
    send(c, 1, "DA " + twoDigits(t.year) + twoDigits(t.month) + twoDigits(t.day) + twoDigits(t.hour) +
                   twoDigits(t.minute) + twoDigits(t.second));
    c.machine.sleepSeconds(1);
    c.mode = kTerminalMode;
    drain(c);
}

void openAndInitialiseTncs(Console& c) {
    Machine& m = c.machine;
    const bool cold = c.coldStart();
    const bool two = c.twoTncs();

    // Steps 1-6 under the serial-error handler.
    serialStep(c, [&] { m.closeAllChannels(); });
    serialStep(c, [&] { m.openChannel(1, openTextFor(c, c.block.comDevice1)); });
    m.sleepSeconds(1);
    sendSerial(c, 1, "MONI OFF");
    sendSerial(c, 1, kXon);
    sendSerial(c, 1, ctrlC("D"));
    m.sleepSeconds(1);
    sendSerial(c, 1, "CONOK OFF");
    sendSerial(c, 1, "8BIT ON");

    if (two) {
        serialStep(c, [&] { m.openChannel(2, openTextFor(c, c.block.comDevice2)); });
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
        while (bytesWaitingOrNone(m, 1) == 0 && m.clockMicros() < deadline) {
        }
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

    // Step 7: mail for the operator in the message directory.
    c.block.sysopMail = "N";
    const std::string ownCall = upperCase(c.block.ownCall);
    if (!ownCall.empty()) {
        skipOnError([&] {
            DosFile directory = m.drive().open("\\MSG\\MESSAGE.DAT", FileMode::Input);
            while (!directory.eof()) {
                if (holds(upperCase(directory.readLine().substr(0, 20)), ownCall)) {
                    c.block.sysopMail = "Y";
                    break;
                }
            }
        });
    }
    c.dualScreen = two ? "Y" : "N";
    c.dividerRow = two ? 10 : 1;
    m.screen().setScrollWindow(2, 24);

    // Steps 8-10.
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

void quietTncs(Console& c) {
    if (c.soundOn()) c.machine.tone(300, 1);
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
    if (c.soundOn()) m.tone(300, 1);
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
            if (beginsWith(upperCase(line), "MONI")) continue;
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
        m.tone(300, 1);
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
