// The switch of the TNC into transparent mode for a binary transfer and back to converse mode
// afterwards, shared by the download and the upload. The way back ends: the TNC answers "CR ",
// a key is pressed, or kConverseSwitchTries tries went unanswered.
#include "common/drain.h"
#include "common/text_rules.h"
#include "console/tnclink.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "transfer/transfer.h"

namespace meridian {

namespace {

using namespace colour;
constexpr Micros kSecond = 1'000'000;
constexpr Micros kTransparentAnswerMicros = 500'000;

void send(Console& c, std::string_view line) {
    skipOnError([&] { c.machine.writeLine(1, line); });
}

void row19(TextScreen& screen, int colour, std::string_view text) {
    screen.setColours(colour, 0);
    screen.locate(19, 1);
    screen.printLine(text);
}

}  // namespace

bool switchToTransparent(Console& c, std::string_view name) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    screen.setScrollWindow(2, 19);
    row19(screen, kYellow, "Switching to TRANSPARENT mode!");
    m.tone(900, 1);
    m.pause(2 * kSecond);
    if (c.block.linkUp != 0) {
        send(c, "\x03");
        send(c, "CR OFF");
        int mode = kTerminalMode;
        drainTncInput(m, c.block, mode);
        send(c, "T");
        // The TNC answers the command before it turns transparent: that is no data, and no
        // flow-control byte for an upload to wait on.
        m.pause(kTransparentAnswerMicros);
        skipOnError([&] { m.readAll(1); });
        m.debug("transfer: TNC in transparent mode");
        return true;
    }
    row19(screen, kRed, "You must be connected for BINARY downloads!");
    m.tone(500, 1);
    screen.setColours(kGreen, 0);
    screen.printLine("Capture to disk path/filename = " + std::string(name) + ".");
    return false;
}

void switchToConverse(Console& c, bool afterUpload) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = c.block;
    screen.setScrollWindow(2, 19);
    if (b.abortFlag != 1 && !afterUpload) {
        screen.locate(19, 1);
        screen.printLine("");
        row19(screen, kRed, "*** End of file...");
        m.tone(900, 1);
    }
    row19(screen, kYellow, "Switching to CONVERS mode, WAIT! (8 seconds).");
    if (b.abortFlag != 1 && !afterUpload && b.linkUp != 0) {
        // The other side's closing line (the upload waits for it itself).
        std::optional<std::string> line;
        skipOnError([&] { line = m.readLineWithin(1, static_cast<Micros>(kUploadReplySeconds * kSecond)); });
        if (!line && m.keyWaiting()) m.inkey();
    }

    bool answered = false;
    bool keyEnded = false;
    for (int round = 1; round <= kConverseSwitchTries && !answered && !keyEnded; ++round) {
        // The guard times around the three Ctrl-C are the TNC's: no key shortens them.
        m.pause(4 * kSecond);
        skipOnError([&] { m.write(1, "\x03\x03\x03"); });
        m.pause(2 * kSecond);
        send(c,
             "\x03"
             "CR ON");
        m.pause(1 * kSecond);
        std::string answer;
        skipOnError([&] { answer = m.readAll(1); });
        if (contains(upperCase(answer), "CR ")) {
            answered = true;
            break;
        }
        if (m.keyWaiting()) {
            m.inkey();
            keyEnded = true;
            break;
        }
        if (round < kConverseSwitchTries) {
            row19(screen, kYellow, "Trying again!");
            m.sleepSeconds(5);
            if (m.keyWaiting()) {
                m.inkey();
                keyEnded = true;
            }
        }
    }

    if (answered) {
        screen.setColours(kYellow, 0);
        screen.locate(19, 1);
        m.tone(500, 1);
        screen.printLine("Now back in the CONVERS mode!");
        if (afterUpload || b.linkUp != 0) {
            send(c, "CONVERS");
            if (!afterUpload) {
                m.sleepSeconds(1);
                send(c, "V");
            }
        }
        m.debug("transfer: TNC back in converse mode");
    } else {
        row19(screen, kMagenta,
              keyEnded ? "Switch to CONVERS mode ended by a key: the TNC may still be TRANSPARENT!"
                       : "No answer from the TNC after " + std::to_string(kConverseSwitchTries) +
                      " tries: it may still be TRANSPARENT (F9 or three Ctrl-C)!");
        m.debug("transfer: TNC did not come back to converse mode");
    }
    m.tone(900, 1);
    while (!m.keyCheckNoWait().empty()) {}
    b.abortFlag = 0;
}

}  // namespace meridian
