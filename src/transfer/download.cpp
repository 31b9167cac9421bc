// The binary download: the sender's size line, checked before a byte is written, then exactly
// that many bytes into the download file, one "*" each, and the closing line to the sender.
// The end says how many of the announced bytes came: a key, a sender silent for
// kDownloadSilenceSeconds, a link that went down or a sender that aborted end the download as
// incomplete, with only the sender's bytes in the file.
#include <algorithm>
#include <filesystem>

#include "common/drain.h"
#include "common/sounds.h"
#include "common/text_rules.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "transfer/transfer.h"

namespace meridian {

namespace {

using namespace colour;
constexpr Micros kSecond = 1'000'000;
constexpr std::size_t kReadChunkBytes = 4096;
// More digits than any drive holds bytes: the size is refused as too big without parsing it.
constexpr std::size_t kSizeDigitsLimit = 15;

enum class Ending { Complete, Key, Silence, LinkLost, SenderAborted, WriteFailed };

void send(Console& c, std::string_view line) {
    skipOnError([&] { c.machine.writeLine(1, line); });
}

void redLine(TextScreen& screen, std::string_view text) {
    screen.setColours(kRed, kBlack);
    screen.printLine(text);
}

// The size a size line gives: digits with blanks around them (a "+" allowed). nullopt for
// anything else: garbage, a negative or broken number, nothing at all.
std::optional<std::uint64_t> sizeOf(std::string_view line, bool& tooManyDigits) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (!line.empty() && line.front() == '+') line.remove_prefix(1);
    if (line.empty() || !std::all_of(line.begin(), line.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return std::nullopt;
    }
    tooManyDigits = line.size() > kSizeDigitsLimit;
    if (tooManyDigits) return std::nullopt;
    return std::stoull(std::string(line));
}

void printStars(TextScreen& screen, std::size_t count) {
    while (count > 0) {
        if (screen.cursorRow() >= 19) {
            screen.clearWindow();
            screen.locate(3, 1);
        }
        const std::size_t room = static_cast<std::size_t>(kScreenCols - screen.cursorCol() + 1);
        const std::size_t now = std::min(count, std::max<std::size_t>(room, 1));
        screen.print(std::string(now, '*'));
        count -= now;
    }
}

void showCount(TextScreen& screen, std::uint64_t count) {
    screen.printAt(20, 60, usingCommas(count, 10) + " Bytes.", kYellow, kBlue);
}

// Waits for the size line. nullopt after a key (the abort is done here) or a silent sender.
std::optional<std::string> readSizeLine(Console& c) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    std::string line;
    Micros lastByteAt = m.clockMicros();
    for (;;) {
        if (!m.inkey().empty()) {
            c.block.abortFlag = 1;
            send(c, "Download ABORTED!");
            screen.setColours(kRed, kBlack);
            screen.printLine("");
            screen.locate(19, 1);
            screen.printLine("Download ABORTED!");
            return std::nullopt;
        }
        const Micros now = m.clockMicros();
        if (bytesWaitingOrNone(m, 1) == 0) {
            if (now - lastByteAt >= static_cast<Micros>(kDownloadSilenceSeconds * kSecond)) {
                c.block.abortFlag = 1;
                screen.locate(19, 1);
                redLine(screen,
                        "No size line from the sender in " + basicNumberText(kDownloadSilenceSeconds) +
                            " seconds: download ended, nothing written.");
                send(c, c.block.ownCall + " ABORTED the download!");
                return std::nullopt;
            }
            continue;
        }
        lastByteAt = now;
        std::string byte;
        skipOnError([&] { byte = m.readBytes(1, 1); });
        if (byte.empty()) continue;
        const auto ch = static_cast<unsigned char>(byte[0]);
        if (ch == '\r') {
            if (!line.empty()) return line;
            continue;  // an empty line before the size line
        }
        if (ch < 32 || ch == 127) continue;  // line feeds, the TNC's flow-control bytes
        line += byte;
        if (line.size() > kSizeLineLimit) return line;  // garbage: refused by the caller
    }
}

}  // namespace

void binaryReceive(LoopState& s, TransferState& t) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = c.block;
    HotKeysHeld held(m);
    t.lastExpected = 0;
    t.lastComplete = false;
    t.linkLost = false;
    t.senderAborted = false;
    const std::string closingLine = b.ownCall + " ABORTED the download!";

    screen.setScrollWindow(2, 19);
    screen.printAt(3, 1, "Enter to ABORT!", kRed, kBlack);

    // The size line.
    std::optional<std::string> sizeLine = readSizeLine(c);
    if (!sizeLine) {
        attentionBeep(m);
        return;
    }
    screen.printAt(6, 1, cutTo(*sizeLine, 60) + std::string(14, ' '), kYellow, kBlack);
    m.pause(1 * kSecond);
    screen.setColours(kGreen, kBlack);
    screen.locate(7, 1);

    bool tooManyDigits = false;
    const std::optional<std::uint64_t> size = sizeOf(*sizeLine, tooManyDigits);
    const std::uint64_t freeSpace = m.drive().freeBytes().value_or(0);
    std::string refusal;
    if (tooManyDigits || (size && *size > freeSpace)) {
        refusal = "File too big for the drive: " +
            (size ? usingCommas(*size, 0) + " bytes" : std::string("size ") + cutTo(*sizeLine, 24)) + ", " +
            usingCommas(freeSpace, 0) + " bytes free.";
    } else if (!size || *size == 0) {
        refusal = "No file size specified!";
    }
    if (refusal.empty()) {
        const int error = skipOnError([&] { c.captureFile = m.drive().open(t.captureName, FileMode::Output); });
        if (error != 0) refusal = "Cannot open " + t.captureName + " (ERROR #" + std::to_string(error) + ").";
    }
    if (!refusal.empty()) {
        b.abortFlag = 1;
        redLine(screen, refusal);
        redLine(screen, "Nothing written.");
        send(c, closingLine);  // the sender waits for a line before it goes back
        m.debug("transfer: download refused: " + refusal);
        attentionBeep(m);
        return;
    }
    const std::uint64_t expected = *size;
    t.lastExpected = expected;
    m.debug("transfer: download of " + std::to_string(expected) + " bytes to " + t.captureName);

    // The bytes. The stream sorts out the file's bytes from the TNC's disconnect report
    // and the sender's abort line, which can come among them (and split over two reads).
    DownloadStream stream(expected, b.disconnectText);
    std::uint64_t written = 0;
    Ending ending = Ending::Complete;
    int writeError = 0;
    Micros lastByteAt = m.clockMicros();
    auto writeData = [&](std::string_view data) {
        if (data.empty() || writeError != 0) return;
        writeError = skipOnError([&] { c.captureFile.write(data); });
        if (writeError == 0) written += data.size();
    };
    auto endingOfStream = [&]() -> std::optional<Ending> {
        if (writeError != 0) return Ending::WriteFailed;
        switch (stream.state()) {
            case DownloadStream::State::Receiving: return std::nullopt;
            case DownloadStream::State::Complete: return Ending::Complete;
            case DownloadStream::State::LinkLost: return Ending::LinkLost;
            case DownloadStream::State::SenderAborted: return Ending::SenderAborted;
        }
        return std::nullopt;
    };
    screen.setColours(kGreen, kBlack);
    for (;;) {
        if (!m.inkey().empty()) {
            ending = Ending::Key;
            break;
        }
        const std::size_t waiting = bytesWaitingOrNone(m, 1);
        const Micros now = m.clockMicros();
        if (waiting == 0) {
            t.byteCount = written + stream.heldBack();
            showCount(screen, t.byteCount);
            if (stream.awaitingTheRest() && now - lastByteAt >= static_cast<Micros>(kEndMarkRestSeconds * kSecond)) {
                const std::string data = stream.settle();
                printStars(screen, data.size());
                writeData(data);
                ending = *endingOfStream();
                break;
            }
            if (c.machine.channelOpen(1) && now - lastByteAt < static_cast<Micros>(kDownloadSilenceSeconds * kSecond)) {
                continue;
            }
            ending = Ending::Silence;
            break;
        }
        lastByteAt = now;
        std::string chunk;
        skipOnError([&] { chunk = m.readBytes(1, std::min(waiting, kReadChunkBytes)); });
        const std::string data = stream.feed(chunk);
        printStars(screen, data.size());
        writeData(data);
        if (const std::optional<Ending> ended = endingOfStream()) {
            ending = *ended;
            break;
        }
    }
    if (ending == Ending::Key || ending == Ending::Silence) writeData(stream.flush());
    if (stream.pastTheEnd() > 0) {
        m.debug("transfer: " + std::to_string(stream.pastTheEnd()) + " bytes after the file's end not written");
    }
    // A link that went down right after the last byte is still a link gone.
    t.linkLost = ending == Ending::LinkLost || stream.reportAfterTheEnd();
    t.senderAborted = ending == Ending::SenderAborted;
    t.byteCount = written;
    showCount(screen, written);

    // The closing line, which the sender waits for.
    send(c, closingLine);
    b.abortFlag = 1;
    screen.setScrollWindow(2, 19);
    screen.printLine("");
    const std::string tally = usingCommas(written, 0) + " of " + usingCommas(expected, 0) + " bytes";
    if (ending == Ending::Complete) {
        t.lastComplete = true;
        redLine(screen, "*** EOF file, WAIT for response!");
        screen.setColours(kLightGreen, kBlack);
        screen.printLine("Download complete: " + tally + " in " + t.captureName + ".");
    } else {
        const char* why = ending == Ending::Key ? "ended by a key"
            : ending == Ending::LinkLost        ? "the link went down"
            : ending == Ending::SenderAborted   ? "the sender aborted the upload"
            : ending == Ending::WriteFailed     ? "the file could not be written"
                                                : "no byte from the sender for a minute";
        redLine(screen, std::string("Download INCOMPLETE (") + why + "): " + tally + " in " + t.captureName + ".");
        if (writeError != 0) redLine(screen, "ERROR #" + std::to_string(writeError));
    }
    m.debug("transfer: download ended with " + std::to_string(written) + " of " + std::to_string(expected) + " bytes");

    // The file closed and the end sounded, complete or not.
    skipOnError([&] { c.captureFile.close(); });
    attentionBeep(m);
}

}  // namespace meridian
