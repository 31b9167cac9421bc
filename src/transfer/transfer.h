// File transfer in terminal mode: capture of received text to a file (PgDn), the name of the
// capture or download file (F1), the binary download in the TNC's transparent mode, and the
// text and binary upload (PgUp). The console calls these through its subsystem entries; the
// state the transfer keeps between keys lives in one TransferState owned by those entries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time_limits.h"
#include "console/mainloop.h"

namespace meridian {

// The default capture file when F1 is answered with an empty line.
inline constexpr std::string_view kDefaultCaptureName = "\\MERIDIAN\\JUNK.TXT";
// Tries of the switch back to converse mode before it gives up.
constexpr int kConverseSwitchTries = 5;
// Longest size line a sender may give (" 123456789 " and then some).
constexpr std::size_t kSizeLineLimit = 64;
// Longest capture, download or upload name taken (the old DOS path limit).
constexpr std::size_t kTransferNameLimit = 64;

// What the transfer keeps between keys.
struct TransferState {
    std::string captureName;         // F1; PBBS.CNF line 7 at the start
    int pgDnCount = 0;               // 0 idle, 1 after the PgDn that opened a capture
    bool binary = false;             // a binary download is being set up or runs
    std::uint64_t byteCount = 0;     // bytes written in the current capture or download
    std::uint64_t lastExpected = 0;  // size line of the last download (0: none)
    bool lastComplete = false;       // the last download got every byte
    bool linkLost = false;           // the TNC reported the disconnect in the middle of it
    bool senderAborted = false;      // the sender's abort line came in the middle of it
};

// Hot keys held (a press is kept) while a transfer runs, as they were again afterwards, so no
// F key leaves a file half written or the TNC in transparent mode.
class HotKeysHeld {
public:
    explicit HotKeysHeld(Machine& machine);
    ~HotKeysHeld();
    HotKeysHeld(const HotKeysHeld&) = delete;
    HotKeysHeld& operator=(const HotKeysHeld&) = delete;

private:
    Machine& machine_;
    std::array<HotKeyState, 11> states_{};
};

// Set the console's F1, PgDn, PgUp, capture-restart and captured-line entries.
void installTransferEntries(LoopState& loop);

// --- names (transfer/file_names.cpp) ----------------------------------------------------------

// True for a name of a binary file: it holds ".EXE", "ARC", ".COM" or ".ZIP" in any case.
bool isBinaryName(std::string_view name);
// Why a name may not be used for a file the transfer writes; nullopt when it may. The reason is
// shown to the operator. Refused: names the drive cannot hold, "..", device names, names over
// kTransferNameLimit, and the station's own files (\MSG, \BBS\RELAY, \BBS\MFR, the files the
// programs read from \MERIDIAN and the outside programs they run from there).
std::optional<std::string> refusedWriteName(const DosDrive& drive, std::string_view name);
// The same checks for a file to read (the station's own files may be sent).
std::optional<std::string> refusedReadName(const DosDrive& drive, std::string_view name);
// PRINT USING "##,###,###" and the like: the value with thousands commas, right-aligned.
std::string usingCommas(std::uint64_t value, std::size_t width);

// --- capture (transfer/capture.cpp) -----------------------------------------------------------

void setCaptureName(LoopState& loop, TransferState& state);  // F1
void captureToggle(LoopState& loop, TransferState& state);   // PgDn
// One received line while a capture is open: LF and the text (without its CR) to the file.
void captureLine(LoopState& loop, TransferState& state, std::string_view line);

// --- transparent mode (transfer/transparent_mode.cpp) -----------------------------------------

// Into transparent mode; false (with the messages) when no station is connected.
bool switchToTransparent(Console& console, std::string_view name);
// Back to converse mode: the closing messages, the wait for the other side's line (unless
// `abortFlag` is 1; the upload waits for it itself: `afterUpload`), then Ctrl-C runs until the
// TNC answers "CR " (a key or kConverseSwitchTries end it), then CONVERS (and the download's
// "V"). Sets `abortFlag` 0.
void switchToConverse(Console& console, bool afterUpload);

// --- download (transfer/download.cpp, download_stream.cpp) ------------------------------------

// The line a binary upload sends inside its byte stream when it stops before the end.
inline constexpr std::string_view kUploadAbortLine = "Upload ABORTED!";

// The bytes after the size line, sorted: the sender's file, up to the announced size, and the
// end of the stream when it came first. The TNC's disconnect report (PBBS.CNF line 6 and its
// line end) or the sender's kUploadAbortLine that begins among the announced bytes ends the
// file where it begins; its first bytes, split from the rest over two reads, stay back until
// the rest decides. No I/O.
class DownloadStream {
public:
    enum class State { Receiving, Complete, LinkLost, SenderAborted };

    DownloadStream(std::uint64_t expected, std::string_view disconnectText);
    // The bytes read; returns those now known to be the file's.
    std::string feed(std::string_view bytes);
    // Nothing more came for kEndMarkRestSeconds: with every announced byte here, the bytes
    // held back were the file's and the download is complete.
    std::string settle();
    // The download ends for another reason (a key, a silent sender): the bytes held back.
    std::string flush();

    State state() const { return state_; }
    // Every announced byte may be here, but an end mark may have begun among them.
    bool awaitingTheRest() const;
    std::uint64_t released() const { return released_; }
    std::size_t heldBack() const { return held_.size(); }
    // Bytes that came after the file's end (or after the end mark), not the file's.
    std::uint64_t pastTheEnd() const { return pastTheEnd_; }
    // The TNC's disconnect report came right after a complete file, among those bytes.
    bool reportAfterTheEnd() const;

private:
    struct Marker {
        std::string text;
        State ending;
    };
    std::uint64_t missing() const;
    std::string release(std::size_t count);
    void dropPastTheEnd(std::string_view bytes);

    std::uint64_t expected_;
    std::vector<Marker> markers_;
    std::string held_;
    std::string afterTheEnd_;  // the first bytes after a complete file
    std::uint64_t released_ = 0;
    std::uint64_t pastTheEnd_ = 0;
    State state_ = State::Receiving;
};

// The binary receive into `state.captureName`: size line, bytes, closing line to the sender.
void binaryReceive(LoopState& loop, TransferState& state);

// --- upload (transfer/upload.cpp) -------------------------------------------------------------

void uploadDialogue(LoopState& loop, TransferState& state);  // PgUp

}  // namespace meridian
