// The message store: the byte formats of the directory line, the message file header,
// MESSAGE.CNT, COUNT.MSG and BID.NUM, and the operations every program performs on them.
// All file access goes through StoreFiles, so a test can fail or cut off any single write.
// The forwarding lists and logs are in store_logs.h, the address tables in address_tables.h,
// the kill and the purge in kill.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_rules.h"

namespace meridian {

class DosDrive;

// Paths of the store's files.
namespace storepath {
inline constexpr std::string_view kDirectory = "\\MSG\\MESSAGE.DAT";
inline constexpr std::string_view kCounter = "\\MSG\\MESSAGE.CNT";
inline constexpr std::string_view kForward = "\\MSG\\MESSAGE.FWD";
inline constexpr std::string_view kBidList = "\\BBS\\RELAY\\BID.NUM";
inline constexpr std::string_view kMessageCount = "\\MERIDIAN\\COUNT.MSG";
std::string messageFile(long number);      // \MSG\<n>.MSG
std::string messageWorkFile(long number);  // \MSG\<n>.TMP, the file while it is being received
std::string backupFile(long number);       // \BBS\RELAY\<n>.BAK
}  // namespace storepath

constexpr long kLargestMessageNumber = 999'999;  // six columns in the directory line
constexpr int kReceptionLimitCount = 500;        // COUNT.MSG above this refuses messages
constexpr std::size_t kDirectoryLineKillWidth = 80;

// --- files -----------------------------------------------------------------------------------

// A file being written piece by piece (the message file during a reception).
class StoreWriter {
public:
    virtual ~StoreWriter() = default;
    virtual void write(std::string_view bytes) = 0;
    // Close; every byte written is in the file afterwards (renameOver flushes it to the disk).
    virtual void finish() = 0;
};

// The file operations of the store. DOS paths; every failure throws DosError.
class StoreFiles {
public:
    virtual ~StoreFiles() = default;
    // The whole file; nullopt when it does not exist.
    virtual std::optional<std::string> read(std::string_view path) = 0;
    // Up to `count` bytes from `offset` (fewer at the end).
    virtual std::string readPiece(std::string_view path, std::uint64_t offset, std::size_t count) = 0;
    // nullopt when the file does not exist.
    virtual std::optional<std::uint64_t> length(std::string_view path) = 0;
    // Append in one write, creating the file when missing.
    virtual void append(std::string_view path, std::string_view bytes) = 0;
    // Cut the file to its first `length` bytes (how a failed append is undone). This default
    // rewrites the file through replace; DriveStoreFiles cuts it in place.
    virtual void truncate(std::string_view path, std::uint64_t length);
    // Replace the whole file in one step: a crash leaves the old content or the new, never neither.
    virtual void replace(std::string_view path, std::string_view content) = 0;
    // Rename `from` over `to` in one step (flushing `from` first).
    virtual void renameOver(std::string_view from, std::string_view to) = 0;
    // Flush the file and its directory entry to the disk (fsync), so that what was appended
    // survives a power cut; before the sources of an append are deleted.
    virtual void flush(std::string_view path) = 0;
    // 53 when missing.
    virtual void remove(std::string_view path) = 0;
    // A new empty file (an old one of the name is truncated), open for writing.
    virtual std::unique_ptr<StoreWriter> create(std::string_view path) = 0;
};

// StoreFiles on the station's drive: its paths, its confinement, its errors.
class DriveStoreFiles : public StoreFiles {
public:
    explicit DriveStoreFiles(const DosDrive& drive);
    std::optional<std::string> read(std::string_view path) override;
    std::string readPiece(std::string_view path, std::uint64_t offset, std::size_t count) override;
    std::optional<std::uint64_t> length(std::string_view path) override;
    void append(std::string_view path, std::string_view bytes) override;
    void truncate(std::string_view path, std::uint64_t length) override;
    void replace(std::string_view path, std::string_view content) override;
    void renameOver(std::string_view from, std::string_view to) override;
    void flush(std::string_view path) override;
    void remove(std::string_view path) override;
    std::unique_ptr<StoreWriter> create(std::string_view path) override;

private:
    static constexpr std::size_t kReadPieceBytes = 64 * 1024;
    const DosDrive& drive_;
};

// --- texts and numbers -------------------------------------------------------------------------

// Lines of a text file's content: split at CR LF, CR or LF; a last line without an end counts.
std::vector<std::string> splitLines(std::string_view content);

// --- the directory line ----------------------------------------------------------------------

struct DirectoryEntry {
    long number = 0;
    char type = 'B';
    long size = 0;
    std::string to;
    std::string atBbs;
    std::string from;
    std::string date;  // MM-DD-YYYY
    std::string subject;
};

// The one rule for who a message is for: type "B" is a bulletin, for everyone; every other
// type letter (P, A, T, and any a sender gave) is personal mail.
constexpr bool isBulletinType(char type) {
    return type == 'B';
}
constexpr bool isPersonalType(char type) {
    return !isBulletinType(type);
}

// The display heading above a new entry (never stored).
inline constexpr std::string_view kDirectoryHeading = "Msg#  T Size: To:    @bbs:  From:   Date:       R: Subject:";

// One MESSAGE.DAT / MESSAGE.FWD line without its CR LF. to, at-BBS and from are cut to 6
// characters, the subject to 50; a size above 999999 is written as 999999.
std::string formatDirectoryLine(const DirectoryEntry& entry);
// Reads a line as this system or the kill routine (80-column lines) wrote it. nullopt for a
// line that does not begin with a message number.
std::optional<DirectoryEntry> parseDirectoryLine(std::string_view line);

// --- the message file --------------------------------------------------------------------------

struct MessageHeader {
    std::string identifier;  // BID without "$", or the message number
    std::string to;
    std::string atBbs;  // at-BBS, or the own call when the message has none
    std::string date;   // MM-DD-YYYY
    std::string time;   // HH:MM:SS
    std::string from;
    std::string fromBbs;  // the BID's BBS part; empty for none
    std::string subject;
};

inline constexpr std::string_view kHeaderRule =
    "### ========================================================================";

// Lines 1 to 7 of a message file, each with CR LF.
std::string formatMessageHeader(const MessageHeader& header);

// --- the operations ----------------------------------------------------------------------------

// MESSAGE.CNT: the last number handed out (0 when missing or empty).
long lastMessageNumber(StoreFiles& files);
// Read MESSAGE.CNT, add 1, write it back (atomically, so it never goes back), return it.
long nextMessageNumber(StoreFiles& files);
// Write a number handed out (used when numbers are skipped forward).
void writeLastMessageNumber(StoreFiles& files, long number);
// The number for a new message: one past MESSAGE.CNT, passing over numbers whose message file
// is there (a lost or damaged counter must not make a new message overwrite a stored one),
// recorded in MESSAGE.CNT before it is returned.
long takeFreeMessageNumber(StoreFiles& files);
// A whole message file put in place: written under its work name, flushed and renamed over
// \MSG\<n>.MSG. A failure removes the work file and passes on; no half file is ever named.
void storeMessageFile(StoreFiles& files, long number, std::string_view content);

// Append whole lines (`lines` ends with CR LF) to a line file of the store, a forwarding list or
// a log. A last line the file was left with without its CR LF (a write cut off by a crash) is
// ended first, so the new lines are never glued onto it; an append that fails is undone (the
// file cut back to its old length, or removed when the append created it) and the failure
// passes on.
void appendLines(StoreFiles& files, std::string_view path, std::string_view lines);

// Append one directory line (with CR LF) in one write.
void appendDirectoryLine(StoreFiles& files, std::string_view path, const DirectoryEntry& entry);

// The most characters a BID holds after its "$": what the neighbour BBSs keep to.
inline constexpr std::size_t kBidMaxChars = 12;
// True for a BID the station may store and later send in its S lines: "$" and 1 to
// kBidMaxChars characters, none of them a blank, a control byte (or any byte outside plain
// ASCII) or a stream-switch character of the TNCs.
bool wellFormedBid(std::string_view bid);

// True when some BID.NUM line contains `bid`.
bool bidKnown(StoreFiles& files, std::string_view bid);
// BID.NUM content test without I/O.
bool bidListContains(std::string_view bidListContent, std::string_view bid);
// Append number + bid ("124$123_Q6UVW").
void recordBid(StoreFiles& files, long number, std::string_view bid);
// Cut BID.NUM to its last `keepBytes` when it is longer than `overBytes`; true when it was cut.
bool trimBidList(StoreFiles& files, std::uint64_t overBytes, std::uint64_t keepBytes);

// COUNT.MSG: its numeric value (0 when missing or empty).
long messageCount(StoreFiles& files);
// COUNT.MSG's content as this system writes it: a blank, the number, CR LF.
std::string messageCountText(long count);
void writeMessageCount(StoreFiles& files, long count);

// --- work files ----------------------------------------------------------------------------------

// Remove what an interrupted run left behind: the message files still being received
// (\MSG\<n>.TMP), the new files of an interrupted replace (~??????.$$$ beside the file they
// were to replace) in the station's directories, \BBS\DATABASE of the saved copies among them,
// and the maintenance's work files (the new directory \MSG\MESSAGE.TMP, the repaired tables
// \BBS\RELAY\ADDRS.BAK and ADDRESS.BAK). Every program that writes them calls it at its start,
// when no other program runs. Failures are skipped; returns how many files went.
int removeStaleWorkFiles(const DosDrive& drive);

}  // namespace meridian
