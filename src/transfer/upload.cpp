// The upload (PgUp): the dialogue that lists a directory and takes the file's name, the text
// upload in converse mode (paced, held by the TNC's XOFF, closed with Ctrl-Z) and the binary
// upload in transparent mode (size line, bytes, the receiver's answer). Both end by saying how
// many of the file's bytes went out; a file that ends early is never reported as sent whole.
#include "common/drain.h"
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
constexpr Micros kSecond = 1'000'000;
constexpr std::size_t kFileChunkBytes = 4096;
constexpr char kCtrlZ = '\x1A';
// Text pacing: characters in one block, the growth per block that left within one clock
// second, and the bytes after which the delay stays as it is.
constexpr int kPacingBlockChars = 80;
constexpr double kPacingGrowthPasses = 100;
constexpr std::uint64_t kPacingFreezeBytes = 2000;

void send(Console& c, std::string_view line) {
    skipOnError([&] { c.machine.writeLine(1, line); });
}

void showSent(TextScreen& screen, std::uint64_t sent) {
    screen.printAt(23, 43, "Bytes sent so far =" + usingCommas(sent, 10) + " bytes.", kRed, kBlack);
}

void clearRows(TextScreen& screen, int from, int to) {
    for (int row = from; row <= to; ++row) screen.printAt(row, 1, std::string(kScreenCols, ' '), kWhite, kBlack);
}

// The file read a chunk at a time. `failed` holds the error number of a read that failed.
struct FileReader {
    explicit FileReader(DosFile& f) : file(f) {}
    DosFile& file;
    std::string chunk;
    std::size_t at = 0;
    int failed = 0;
    std::optional<char> next() {
        if (at == chunk.size()) {
            chunk.clear();
            at = 0;
            const int error = skipOnError([&] { chunk = file.readBytes(kFileChunkBytes); });
            if (error != 0) {
                if (error != kInputPastEnd) failed = error;
                return std::nullopt;
            }
        }
        return chunk[at++];
    }
};

// Bytes of a text upload: up to the first Ctrl-Z, the end mark of a text file.
std::uint64_t textSize(Machine& m, std::string_view name) {
    std::uint64_t size = 0;
    skipOnError([&] {
        DosFile file = m.drive().open(name, FileMode::Input);
        for (;;) {
            std::string chunk;
            if (skipOnError([&] { chunk = file.readBytes(kFileChunkBytes); }) != 0) return;
            const std::size_t mark = chunk.find(kCtrlZ);
            if (mark != std::string::npos) {
                size += mark;
                return;
            }
            size += chunk.size();
        }
    });
    return size;
}

// A byte from the TNC waiting, checked without the idle wait of an empty poll: the upload is
// busy sending, and an idle step for every byte sent would hold it below the radio's speed.
bool tncSpoke(Machine& m) {
    if (!m.channelOpen(1)) return false;
    std::size_t waiting = 0;
    skipOnError([&] { waiting = m.bytesWaitingNoWait(1); });
    return waiting > 0;
}

// The time one byte takes on the TNC's serial line. The upload sends no faster than that, as
// a write to the old COM port waited for the byte to go out: so the TNC's XOFF finds only the
// byte on the line still to come, and the TNC's buffer never runs over.
Micros lineByteMicros(Machine& m) {
    Micros micros = 0;
    skipOnError([&] { micros = parseOpenText(m.channelOpenText(1)).byteMicros(); });
    return micros;
}

void reportShort(TextScreen& screen, std::uint64_t sent, std::uint64_t size, int error) {
    screen.setColours(kLightRed, kBlack);
    screen.printLine("");
    screen.printLine("Upload file ended early" +
                     (error != 0 ? " (ERROR #" + std::to_string(error) + ")" : std::string()) + ": " +
                     usingCommas(sent, 0) + " of " + usingCommas(size, 0) + " bytes sent.");
}

void textUpload(Console& c, std::uint64_t size) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = c.block;
    const bool linked = b.linkUp != 0;
    FileReader reader(c.uploadFile);
    std::uint64_t sent = 0;
    int column = 0;
    int blockChars = 0;
    int rememberedDigit = -1;
    double delayPasses = 0;
    bool frozen = false;
    bool ended = false;  // by a key or the pacing wait
    const Micros byteMicros = linked ? lineByteMicros(m) : 0;

    for (;;) {
        if (!m.keyCheckNoWait().empty()) {
            send(c, std::string(1, kCtrlZ));
            ended = true;
            break;
        }
        if (sent >= size) break;
        const std::optional<char> ch = reader.next();
        if (!ch || *ch == kCtrlZ) break;
        if (linked) skipOnError([&] { m.write(1, std::string(1, *ch)); });
        ++sent;
        if (*ch == '\n') {
            column = 0;
            continue;
        }
        if (++column > 79) {
            screen.printLine("");
            column = 0;
        }
        screen.print(std::string(1, *ch));

        if (!frozen) {
            if (sent > kPacingFreezeBytes) {
                frozen = true;
                attentionBeep(m);
            } else {
                ++blockChars;
                if (blockChars == 3) rememberedDigit = m.now().second % 10;
                if (blockChars > kPacingBlockChars) {
                    blockChars = 0;
                    if (m.now().second % 10 == rememberedDigit) delayPasses += kPacingGrowthPasses;
                }
            }
        }
        const Micros delay = byteMicros + static_cast<Micros>(delayPasses * kPacingMicrosPerPass);
        if (delay > 0) m.pause(delay);

        if (*ch == '\r') {
            showSent(screen, sent);
            screen.setColours(kGreen, kBlack);
        }
        if (linked && tncSpoke(m)) {
            transmitPacingWait(c);
            if (b.abortFlag == 1) {
                ended = true;
                break;
            }
        }
    }
    const bool early = !ended && sent < size;
    skipOnError([&] { c.uploadFile.close(); });
    showSent(screen, sent);
    if (c.soundOn()) {
        for (int hertz = 100; hertz <= 3000; hertz += 150) m.tone(hertz, 1);
    }
    if (early) reportShort(screen, sent, size, reader.failed);
    screen.setColours(kYellow, kBlack);
    screen.printLine("");
    screen.printLine("");
    screen.printLine("");
    screen.printLine("CTRL-Z sent to close the file, WAIT for response...");
    if (linked) send(c, std::string(1, kCtrlZ));
    screen.printLine("");
    screen.setColours(ended || early ? kLightRed : kLightGreen, kBlack);
    screen.printLine((ended || early ? "Upload INCOMPLETE: " : "Upload complete: ") + usingCommas(sent, 0) + " of " +
                     usingCommas(size, 0) + " bytes sent.");
    m.debug("transfer: text upload of " + std::to_string(sent) + " of " + std::to_string(size) + " bytes");
}

void binaryUpload(Console& c, std::string_view name, std::uint64_t size) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = c.block;
    switchToTransparent(c, "");
    screen.clearWindow();
    skipOnError([&] { c.uploadFile.close(); });
    const int openError = skipOnError([&] { c.uploadFile = m.drive().open(name, FileMode::Input); });

    screen.setColours(kYellow, kBlack);
    screen.printLine(basicNumberText(static_cast<double>(size)));
    send(c, " " + std::to_string(size) + " ");
    screen.setColours(kGreen, kBlack);

    FileReader reader(c.uploadFile);
    const auto pacing =
        lineByteMicros(m) + static_cast<Micros>((numberValue(b.uploadPacing, kValNumber) + 4) * kPacingMicrosPerPass);
    std::uint64_t sent = 0;
    bool early = false;
    while (sent < size && openError == 0) {
        const std::optional<char> byte = reader.next();
        if (!byte) {
            early = true;
            break;
        }
        ++sent;
        skipOnError([&] { m.write(1, std::string(1, *byte)); });
        screen.print("*");
        if (screen.cursorCol() == 11 || sent == size) {
            showSent(screen, sent);
            screen.setColours(kGreen, kBlack);
        }
        if (pacing > 0) m.pause(pacing);
        if (tncSpoke(m)) {
            screen.setColours(kRed, kBlack);
            screen.print("WAITING");
            transmitPacingWait(c);
            screen.setColours(kGreen, kBlack);
        }
        if (!m.keyCheckNoWait().empty()) {
            b.abortFlag = 1;
            m.tone(900, 1);
        }
        if (b.abortFlag == 1) break;
    }
    if (openError != 0) early = true;
    const bool complete = sent == size && b.abortFlag != 1 && !early;
    if (!complete) {
        if (early) reportShort(screen, sent, size, openError != 0 ? openError : reader.failed);
        screen.setColours(kMagenta, kBlack);
        screen.printLine("");
        screen.printLine("Upload ABORTED, WAIT for response!");
        send(c, kUploadAbortLine);
    }
    skipOnError([&] { c.uploadFile.close(); });
    showSent(screen, sent);
    if (complete) {
        screen.locate(19, 1);
        screen.printLine("");
        screen.setColours(kRed, kBlack);
        screen.printLine("*** End of file...");
        m.tone(900, 1);
    }

    // The receiver's line, or a key.
    std::optional<std::string> answer;
    skipOnError([&] { answer = m.readLineWithin(1, static_cast<Micros>(kUploadReplySeconds * kSecond)); });
    if (!answer && m.keyWaiting()) m.inkey();
    if (answer) {
        screen.setColours(kLightGreen, kBlack);
        screen.printLine(cutTo(withoutControlBytes(*answer), 79));
    }
    switchToConverse(c, true);
    screen.setColours(complete ? kLightGreen : kLightRed, kBlack);
    screen.printLine((complete ? "Upload complete: " : "Upload INCOMPLETE: ") + usingCommas(sent, 0) + " of " +
                     usingCommas(size, 0) + " bytes sent.");
    m.debug("transfer: binary upload of " + std::to_string(sent) + " of " + std::to_string(size) + " bytes");
}

}  // namespace

void uploadDialogue(LoopState& s, TransferState& t) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = c.block;
    b.commandLine.clear();
    if (c.downloadActive) return;
    HotKeysHeld held(m);
    b.abortFlag = 0;
    if (c.soundOn()) attentionBeep(m);
    auto home = [&] { skipOnError([&] { m.drive().changeDirectory("\\MERIDIAN"); }); };
    auto finish = [&] {
        screen.setColours(static_cast<int>(b.textColour), kBlack);
        screen.setScrollWindow(2, 19);
        screen.locate(19, 1);
        b.cursorRow = 19;
        b.cursorCol = 1;
        b.abortFlag = 0;
        home();
        b.commandLine.clear();
    };

    // The directory.
    drawWindow(c, window::kUpload);
    screen.setColours(kWhite, kRed);
    screen.locate(12, 5);
    const std::string path = m.inputLine("Enter path only, no filename...", kTransferNameLimit);
    int dirError = 0;
    if (!path.empty()) {
        dirError = contains(path, "..") ? kPathNotFound : skipOnError([&] { m.drive().changeDirectory(path); });
    }

    // Its entries.
    screen.setScrollWindow(2, 24);
    screen.setColours(kRed, kBlack);
    screen.clearWindow();
    screen.setScrollWindow(2, 20);
    screen.locate(2, 1);
    if (dirError != 0)
        screen.printLine("No such directory: " + cutTo(path, 60) + " (ERROR #" + std::to_string(dirError) + ")");
    if (skipOnError([&] { m.listFiles("*.*"); }) != 0) screen.printLine("No files in " + m.drive().currentDirectory());

    // The file.
    drawWindow(c, window::kUploadProgress);
    screen.setColours(kBlack, kGreen);
    screen.locate(21, 5);
    const std::string name =
        upperCase(m.inputLine("Enter filename of file to upld, Enter to ABORT! ", kTransferNameLimit + 16));
    if (name.empty()) {
        screen.setScrollWindow(2, 24);
        screen.setColours(static_cast<int>(b.textColour), kBlack);
        screen.clearWindow();
        finish();
        return;
    }

    // The file opened (or the upload refused) and its size shown.
    const bool binary = isBinaryName(name);
    screen.setScrollWindow(2, 24);
    screen.setColours(static_cast<int>(b.textColour), kBlack);
    screen.clearWindow();
    int openError = 0;
    std::string refusal;
    if (auto refused = refusedReadName(m.drive(), name)) {
        refusal = *refused;
    } else {
        openError = skipOnError([&] { c.uploadFile = m.drive().open(name, FileMode::Input); });
        if (openError != 0) refusal = "Cannot open " + name + " (ERROR #" + std::to_string(openError) + ").";
    }
    if (!refusal.empty()) {
        screen.setScrollWindow(2, 19);
        screen.setColours(kLightRed, kBlack);
        screen.locate(19, 1);
        screen.printLine("Upload refused: " + refusal);
        m.sleepSeconds(3);
        skipOnError([&] { c.uploadFile.close(); });
        screen.setScrollWindow(2, 24);
        screen.setColours(static_cast<int>(b.textColour), kBlack);
        screen.clearWindow();
        finish();
        return;
    }
    std::uint64_t size = 0;
    skipOnError([&] { size = c.uploadFile.length(); });
    if (!binary) size = textSize(m, name);
    screen.printAt(23, 1, cutTo(name, 40) + " =" + usingCommas(size, 9) + " bytes.", kRed, kBlack);

    // The terminal banner and the window the upload shows its progress in.
    clearRows(screen, 19, 21);
    screen.printAt(20, 1,
                   m.dateText() + " / " + m.timeText() + " ============== TERMINAL MODE ============================ ",
                   kWhite, kBlue);
    screen.printAt(20, 38, s.connectedText + " ", kYellow, kBlue);
    screen.setColours(kGreen, kBlack);
    screen.setScrollWindow(2, 19);
    screen.clearWindow();
    screen.locate(3, 1);
    screen.showCursor(false);

    // Send it: binary to a linked station, else as text.
    m.debug("transfer: upload of " + name + ", " + std::to_string(size) + " bytes");
    if (binary && b.linkUp != 0) {
        t.binary = true;
        binaryUpload(c, name, size);
        t.binary = false;
    } else {
        textUpload(c, size);
    }

    // Finishing.
    m.sleepSeconds(3);
    clearRows(screen, 21, 24);
    skipOnError([&] { c.uploadFile.close(); });
    skipOnError([&] { m.readAll(1); });
    finish();
}

}  // namespace meridian
