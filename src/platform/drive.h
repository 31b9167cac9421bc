// The station's drive: DOS paths with backslashes below one root directory on the host, found
// case-insensitively, created in upper case, never leaving the root; and DOS-style files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace meridian {

enum class FileMode { Input, Output, Append, Binary };

// One open file. Text lines end in CR LF on writing; reading accepts CR LF, CR or LF.
// Every failure throws DosError.
class DosFile {
public:
    DosFile() = default;
    DosFile(std::filesystem::path hostPath, FileMode mode);  // opens or throws DosError
    DosFile(DosFile&&) noexcept;
    DosFile& operator=(DosFile&&) noexcept;
    ~DosFile();

    bool isOpen() const;
    FileMode mode() const { return mode_; }
    const std::filesystem::path& hostPath() const { return hostPath_; }

    // One line without its line end; 62 when the end of the file was already reached.
    std::string readLine();
    // One comma-separated field as the old INPUT # read it: leading blanks skipped, a field in
    // double quotes taken up to the closing quote, otherwise up to a comma or line end; trailing
    // blanks dropped. 62 at the end of the file.
    std::string readField();
    // Up to n bytes (fewer at the end of the file; 62 when none are left).
    std::string readBytes(std::size_t n);
    // Text followed by CR LF / text as it stands.
    void writeLine(std::string_view text);
    void write(std::string_view text);
    // Binary files: position (0-based) for the next read or write.
    void seek(std::uint64_t position);
    std::uint64_t position();

    bool eof();
    std::uint64_t length();
    // Flush to the disk (fsync); used before a file is renamed over another.
    void flush();
    void close();

private:
    // Input: refills readBuffer_ from the file; false at the end of the file.
    bool fillReadBuffer();
    // The next byte of an Input or Binary file without taking it; -1 at the end.
    int peekByte();
    void requireOpen() const;
    void dropReadBuffer();

    std::filesystem::path hostPath_;
    FileMode mode_ = FileMode::Input;
    int fd_ = -1;
    std::string readBuffer_;      // Input and Binary: bytes read ahead, not yet taken
    std::size_t readOffset_ = 0;  // first untaken byte of readBuffer_
    std::uint64_t position_ = 0;  // offset in the file of the next byte taken or written
};

struct DirEntry {
    std::string name;  // DOS name as stored on the host, e.g. "MESSAGE.DAT"
    bool isDirectory = false;
    bool isLink = false;  // a symbolic link (to a place inside the drive)
    std::uint64_t size = 0;
    std::filesystem::file_time_type modified{};
};

// The DOS error number for a host errno: the one map of the station's file operations.
// `notFoundNumber` is what a missing entry means where it happened (53, or 76 for a path).
int dosErrorNumberFor(int hostErrno, int notFoundNumber = 53);
// Throws DosError with that number and `what` with the host's text for the errno.
[[noreturn]] void throwHostError(int hostErrno, const std::string& what, int notFoundNumber = 53);

class DosDrive {
public:
    // The root must exist; it is made absolute.
    explicit DosDrive(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // "\MERIDIAN" style; "\" for the root.
    std::string currentDirectory() const { return current_; }
    void changeDirectory(std::string_view dosPath);  // 76 when missing

    // The absolute DOS form of a path, in upper case: "msg\1.msg" from \MERIDIAN gives
    // "\MERIDIAN\MSG\1.MSG". Same errors as resolve().
    std::string dosPathOf(std::string_view dosPath) const;

    // The host path for a DOS path: absolute ("\MSG\1.MSG", "C:\MSG"), or relative to the current
    // directory ("1.MSG", "..\BBS"). Existing parts are found case-insensitively; missing parts are
    // given in upper case. "/" is taken as "\" too; ".." at the root stays at the root, and a
    // symbolic link whose target is outside the root gives 76. 64 for an empty name, one that
    // begins with a dot, or one with characters a DOS name cannot hold.
    std::filesystem::path resolve(std::string_view dosPath) const;

    // Open a file. Input: 53 when missing, 76 when its directory is missing; 75 for a directory.
    // Output truncates, Append creates when missing, Binary creates and reads and writes.
    DosFile open(std::string_view dosPath, FileMode mode) const;

    bool exists(std::string_view dosPath) const;
    bool isDirectory(std::string_view dosPath) const;
    std::uint64_t fileLength(std::string_view dosPath) const;  // 53 when missing

    // Wildcards * and ? in the last part. 53 when nothing matches.
    void remove(std::string_view dosPattern) const;
    // 53 when the source is missing, 58 when the target exists.
    void rename(std::string_view from, std::string_view to) const;
    // Write `content` into a new file beside `dosPath`, flush it and rename it over `dosPath`,
    // so that a crash leaves either the old file or the new one, never neither.
    void replaceFile(std::string_view dosPath, std::string_view content) const;
    // The same with the content written by `writeContent` into the new file (opened for
    // output); when it throws, the old file stays as it was and the error passes on.
    void replaceFileWith(std::string_view dosPath, const std::function<void(DosFile&)>& writeContent) const;
    // Rename `from` over `to` in one step (the target may exist); flushes `from` first.
    void renameOver(std::string_view from, std::string_view to) const;
    // Append in one write, creating the file when missing; a write that fails part-way is
    // taken back (the old length, or no file when this append created it).
    void append(std::string_view dosPath, std::string_view bytes) const;
    // Cut a file to its first `length` bytes (nothing when it is not longer).
    void truncate(std::string_view dosPath, std::uint64_t length) const;
    // The file and its directory entry to the disk (fsync).
    void flush(std::string_view dosPath) const;
    // Bytes free for the station on the disk that holds the path; nullopt when unknown.
    std::optional<std::uint64_t> freeBytes(std::string_view dosPath = "\\") const;

    // 75 when it already exists, 76 when the parent is missing.
    void makeDirectory(std::string_view dosPath) const;
    // 75 when not empty, 76 when missing.
    void removeDirectory(std::string_view dosPath) const;

    // Entries matching a pattern ("\MSG\*.MSG", "*.*", a directory name lists its contents),
    // sorted by name. 53 when nothing matches (76 when the directory is missing).
    std::vector<DirEntry> list(std::string_view dosPattern) const;

    // DOS name matching of one part against a pattern with * and ?, case-insensitively, with
    // the 8.3 rules ("*.*" matches names without an extension too).
    static bool matches(std::string_view pattern, std::string_view name);
    // True when the text holds * or ?.
    static bool hasWildcards(std::string_view text);

private:
    struct Resolved {
        std::filesystem::path host;
        std::vector<std::string> dosParts;  // below the root, in upper case
    };
    Resolved resolveParts(std::string_view dosPath) const;
    // The directory part of a pattern and its last part ("" when the pattern ends in "\").
    std::pair<Resolved, std::string> splitPattern(std::string_view dosPattern) const;
    // False for a symbolic link whose target (followed to the end) is not below the root.
    bool linkStaysInside(const std::filesystem::path& link) const;
    // The name as stored of an entry of `directory` that is `upperName` but for case, when it
    // is not stored in upper case; "" when there is none.
    std::string storedName(const std::filesystem::path& directory, const std::string& upperName) const;
    // Runs a change of this drive in `directory` that adds or takes away names stored in upper
    // case only: a listing kept of the directory stays good across it.
    void keepListing(const std::filesystem::path& directory, const std::function<void()>& change) const;
    // A change that may add or take away a name not in upper case: the listing goes.
    void dropListing(const std::filesystem::path& directory) const;
    void renameEntry(const std::filesystem::path& source, const std::filesystem::path& target,
                     const std::function<void()>& change) const;
    void replaceWithWorkFile(const std::filesystem::path& target, std::string_view dosPath,
                             const std::function<void(DosFile&)>& writeContent) const;

    std::filesystem::path root_;
    std::string current_ = "\\";
    // Per directory, the names not stored in upper case, kept until the directory changes.
    struct Listings;
    std::shared_ptr<Listings> listings_;
};

}  // namespace meridian
