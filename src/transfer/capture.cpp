// Capture to disk: the capture file's name (F1), the PgDn toggle that opens and closes a text
// capture or starts a binary download, the received lines written to the capture file, and
// the entries through which the console calls all of the transfer.
#include "common/sounds.h"
#include "common/text_rules.h"
#include "console/framed_window.h"
#include "console/tnclink.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "transfer/transfer.h"

namespace meridian {

namespace {

using namespace colour;

void showCount(TextScreen& screen, std::uint64_t count) {
    screen.printAt(20, 60, usingCommas(count, 10) + " Bytes.", kYellow, kBlue);
}

void drawCaptureBar(TextScreen& screen, std::string_view name) {
    screen.printAt(20, 1, std::string(kScreenCols, ' '), kWhite, kBlue);
    screen.printAt(20, 1, "Open: ", kWhite, kBlue);
    const std::string shown = cutTo(name, 40);
    screen.printAt(20, 7, shown, kYellow, kBlue);
    screen.printAt(20, 7 + static_cast<int>(shown.size()), " | pg.dn. to close file:", kWhite, kBlue);
}

void message(TextScreen& screen, std::string_view text) {
    screen.setScrollWindow(2, 19);
    screen.setColours(kLightRed, kBlack);
    screen.locate(19, 1);
    screen.printLine(text);
}

}  // namespace

HotKeysHeld::HotKeysHeld(Machine& machine) : machine_(machine) {
    for (int n = 1; n <= 10; ++n) states_[static_cast<std::size_t>(n)] = machine_.hotKeyState(n);
    machine_.setAllHotKeys(HotKeyState::Stop);
}

HotKeysHeld::~HotKeysHeld() {
    for (int n = 1; n <= 10; ++n) machine_.setHotKey(n, states_[static_cast<std::size_t>(n)]);
}

void setCaptureName(LoopState& s, TransferState& t) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HotKeysHeld held(m);
    drawWindow(c, window::kDownloadPath);
    screen.setColours(kBlack, 7);
    screen.locate(6, 5);
    std::string answer = m.inputLine("Enter path/filename... ", kTransferNameLimit + 16);
    if (answer.empty()) answer = std::string(kDefaultCaptureName);
    screen.locate(7, 5);
    if (auto refused = refusedWriteName(m.drive(), answer)) {
        screen.setColours(kRed, 7);
        screen.print(cutTo("Refused: " + *refused, 58));
    } else {
        t.captureName = answer;
        screen.setColours(kWhite, 7);
        screen.print(cutTo("Path/filename for downloads is " + t.captureName, 58));
    }
    c.block.cursorRow = 18;
    c.block.cursorCol = 1;
    t.binary = false;
    m.sleepSeconds(3);
    screen.setColours(static_cast<int>(c.block.textColour), kBlack);
}

void captureToggle(LoopState& s, TransferState& t) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (c.soundOn()) attentionBeep(m);
    ++t.pgDnCount;
    c.block.cursorRow = 19;
    c.block.cursorCol = 1;

    if (t.pgDnCount > 1) {
        skipOnError([&] { c.captureFile.close(); });
        c.downloadActive = false;
        screen.printAt(20, 1, std::string(kScreenCols, '='), kRed, kBlack);
        t.pgDnCount = 0;
        s.captureRequested = false;
        m.debug("transfer: capture closed after " + std::to_string(t.byteCount) + " bytes");
        return;
    }

    if (auto refused = refusedWriteName(m.drive(), t.captureName)) {
        message(screen, "Capture file refused: " + *refused + " (F1 sets another)");
        t.pgDnCount = 0;
        return;
    }

    const bool binary = isBinaryName(t.captureName);
    if (binary) {
        t.binary = true;
        if (!switchToTransparent(c, t.captureName)) {
            skipOnError([&] { m.writeLine(1, "C"); });
            c.downloadActive = false;
            skipOnError([&] { c.captureFile.close(); });
            t.pgDnCount = 0;
            t.binary = false;
            return;
        }
    }

    drawCaptureBar(screen, t.captureName);
    t.byteCount = 0;
    if (!binary) {
        // A text capture starts a new file; a download creates its file only once the size the
        // sender gives is known to fit.
        const int error = skipOnError([&] { c.captureFile = m.drive().open(t.captureName, FileMode::Output); });
        if (error != 0) {
            message(screen, "Cannot open " + t.captureName + " (ERROR #" + std::to_string(error) + ")");
            screen.printAt(20, 1, std::string(kScreenCols, '='), kRed, kBlack);
            t.pgDnCount = 0;
            return;
        }
    }
    c.downloadActive = true;
    s.captureRequested = true;

    drainKeepingWindows(c);
    screen.locate(19, 1);
    if (!binary) {
        showCount(screen, 0);
        m.debug("transfer: capture to " + t.captureName);
        return;
    }

    binaryReceive(s, t);
    t.binary = false;
    c.downloadActive = false;
    if (t.linkLost) c.block.linkUp = 0;
    switchToConverse(c, false);
    screen.setColours(static_cast<int>(c.block.textColour), kBlack);
    // The download took the TNC's disconnect report: the console hears it now.
    if (t.linkLost) processLine(s, c.block.disconnectText + "\r");
}

void captureLine(LoopState& s, TransferState& t, std::string_view line) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    std::string_view text = line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);  // the previous line's LF
    const int error = skipOnError([&] { c.captureFile.write("\n" + std::string(text)); });
    if (error != 0) {
        skipOnError([&] { c.captureFile.close(); });
        c.downloadActive = false;
        message(screen,
                "Capture file write failed (ERROR #" + std::to_string(error) + "), capture closed after " +
                    usingCommas(t.byteCount, 0) + " bytes.");
        return;
    }
    t.byteCount += text.size();
    showCount(screen, t.byteCount);
}

void installTransferEntries(LoopState& s) {
    auto t = std::make_shared<TransferState>();
    t->captureName = s.c.downloadPath.empty() ? std::string(kDefaultCaptureName) : s.c.downloadPath;
    SubsystemEntries& e = s.entries;
    LoopState* loop = &s;
    e.setDownloadPath = [loop, t](Console&) { setCaptureName(*loop, *t); };
    e.captureOrDownload = [loop, t](Console&) { captureToggle(*loop, *t); };
    // The capture the operator opened ends with the station that sent it.
    e.restartCapture = [loop, t](Console&) {
        if (t->pgDnCount == 1) captureToggle(*loop, *t);
    };
    e.upload = [loop, t](Console&) { uploadDialogue(*loop, *t); };
    e.captureLine = [loop, t](Console&, const std::string& line) { captureLine(*loop, *t, line); };
}

}  // namespace meridian
