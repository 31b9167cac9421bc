// The checks and the storing of a captured message: the S command split into its fields, the
// reject and known-BID tests, the missing-frames test, the store itself (the message file put
// in place first, then the directory lines, COUNT.MSG, the forward list and the mail flag, and
// BID.NUM last) and the trim of BID.NUM when the Thief is left. Not the following of frames.
#pragma once

#include <string>
#include <string_view>

#include "platform/machine.h"
#include "store/store.h"
#include "thief/thief_config.h"

namespace meridian {

inline constexpr std::size_t kCapturedBidMaxChars = 100;    // a BID is a dozen characters
inline constexpr std::size_t kMissingFramesBodyChars = 80;  // strict mode: a shorter body is not taken
inline constexpr std::uint64_t kThiefBidListOverBytes = 5000;
inline constexpr std::uint64_t kThiefBidListKeepBytes = 4000;

// The fields of an S command line: "SB ALL @ USA < Q1ABC $BID1".
struct CapturedFields {
    std::string to;       // trimmed, at most 6 characters
    std::string atFull;   // trimmed
    std::string atShort;  // the full at, at most 6 characters (before MT.CNF line 2)
    std::string from;     // trimmed, at most 6 characters
    std::string bid;      // from the "$" on, trimmed
};

// Split left to right at the first blank, "@", "<" and "$" (the "$" kept). Control bytes are
// dropped: these texts come from strangers on the air and go into the store's files.
CapturedFields splitCommandLine(std::string_view commandLine);

// The reject list's text holds the short to or the short at (an empty field matches nothing).
bool rejectListRefuses(std::string_view rejectContent, const CapturedFields& fields);
// BID.NUM's text holds the BID; a message without a BID counts as known (it could not be kept
// from being stored twice).
bool capturedBidKnown(std::string_view bidListContent, std::string_view bid);

// What a check or the store decided.
enum class CaptureVerdict {
    Wanted,         // pre-check: follow it
    Stored,         // stored whole
    Rejected,       // "No - Don't want it!": the Thief starts again
    Known,          // "No - Already have it!"
    MissingFrames,  // strict mode: "File missing frames, not saving it!"
    NotStored,      // a write failed: nothing is left half
};

struct CapturedMessage {
    std::string senderAddress;
    std::string commandLine;
    std::string subject;
    std::string body;  // up to and with the end-of-message mark
    int badFrames = 0;
};

// The pre-check at the S command: reject test, then the known-BID test, with their texts.
CaptureVerdict precheckCapture(Machine& machine, const ThiefConfig& config, StoreFiles& files,
                               std::string_view commandLine);

// The check and store at the end-of-message mark. `number` is the message number stored (0
// when none).
CaptureVerdict checkAndStoreCapture(Machine& machine, const ThiefConfig& config, StoreFiles& files,
                                    const CapturedMessage& message, long& number);

// The message file's content for a captured message: its header block, then the body with
// each CR as CR LF, without the body's last character (the end-of-message mark).
std::string capturedMessageFile(const CapturedFields& fields, std::string_view subject, std::string_view body,
                                std::string_view date, std::string_view time);

// BID.NUM cut to its last 4000 bytes when over 5000, with its notice.
void trimThiefBidList(Machine& machine, StoreFiles& files);

}  // namespace meridian
