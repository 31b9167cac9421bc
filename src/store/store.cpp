// The message store's formats and operations, and its file operations on the station's drive.
#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/drive.h"
#include "platform/errors.h"

namespace meridian {

namespace storepath {
std::string messageFile(long number) { return "\\MSG\\" + std::to_string(number) + ".MSG"; }
std::string messageWorkFile(long number) { return "\\MSG\\" + std::to_string(number) + ".TMP"; }
std::string backupFile(long number) { return "\\BBS\\RELAY\\" + std::to_string(number) + ".BAK"; }
}  // namespace storepath

// --- files on the drive ------------------------------------------------------------------------

namespace {

[[noreturn]] void throwForErrno(int error, const std::string& what) {
    switch (error) {
    case ENOENT: throw DosError(kFileNotFound, what);
    case ENOTDIR: throw DosError(kPathNotFound, what);
    case ENOSPC:
    case EDQUOT: throw DosError(kDiskFull, what);
    case EIO: throw DosError(kDeviceIoError, what);
    default: throw DosError(kPathFileAccessError, what);
    }
}

void writeAll(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwForErrno(errno, what);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { if (fd_ >= 0) ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_;
};

class DriveWriter : public StoreWriter {
public:
    DriveWriter(int fd, std::string what) : fd_(fd), what_(std::move(what)) {}
    void write(std::string_view bytes) override {
        if (fd_.get() < 0) throw DosError(kBadFileNameOrNumber, what_ + ": not open");
        writeAll(fd_.get(), bytes, what_);
    }
    // Closing is enough here: renameOver flushes the file before it gives it its name.
    void finish() override {
        if (fd_.get() < 0) return;
        if (::close(fd_.release()) != 0) throwForErrno(errno, what_);
    }

private:
    Descriptor fd_;
    std::string what_;
};

}  // namespace

struct DriveStoreFiles::Listings {
    // Host directory -> its entries' names in upper case -> the name as stored.
    std::map<std::filesystem::path, std::map<std::string, std::string>> byDirectory;
};

DriveStoreFiles::DriveStoreFiles(const DosDrive& drive) : drive_(drive), listings_(std::make_unique<Listings>()) {}
DriveStoreFiles::~DriveStoreFiles() = default;

namespace {

bool plainDosName(std::string_view name) {
    if (name.empty() || name.size() > 12 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || c == '$' || c == '~' || c == '!' || c == '#';
    });
}

}  // namespace

// The host path of a DOS path. The directory part goes through the drive (its rules and its
// confinement); the last part is taken as it is when a file of exactly that (upper-case) name
// exists, else looked up in the directory's listing, read once per run. Anything unusual goes
// to the drive whole.
std::filesystem::path DriveStoreFiles::host(std::string_view path) {
    const std::size_t slash = path.find_last_of('\\');
    if (slash == std::string_view::npos || path.empty() || path.front() != '\\') return drive_.resolve(path);
    const std::string_view name = path.substr(slash + 1);
    if (!plainDosName(name)) return drive_.resolve(path);
    const std::filesystem::path directory = drive_.resolve(slash == 0 ? std::string_view("\\") : path.substr(0, slash));
    const std::string upperName = upperCase(name);
    const std::filesystem::path exact = directory / upperName;
    struct stat info {};
    if (::lstat(exact.c_str(), &info) == 0) {
        return S_ISLNK(info.st_mode) ? drive_.resolve(path) : exact;  // links get the drive's checks
    }
    auto listing = listings_->byDirectory.find(directory);
    if (listing == listings_->byDirectory.end()) {
        std::map<std::string, std::string> names;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
            std::string stored = it->path().filename().string();
            std::string key = upperCase(stored);
            auto [place, added] = names.emplace(key, stored);
            if (!added && stored < place->second) place->second = stored;
        }
        listing = listings_->byDirectory.emplace(directory, std::move(names)).first;
    }
    const auto found = listing->second.find(upperName);
    if (found != listing->second.end() && found->second != upperName) return drive_.resolve(path);
    return exact;  // missing: created in upper case, as the drive does
}

std::optional<std::string> DriveStoreFiles::read(std::string_view path) {
    std::filesystem::path hostPath = host(path);
    Descriptor fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwForErrno(errno, std::string(path));
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwForErrno(errno, std::string(path));
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

std::string DriveStoreFiles::readPiece(std::string_view path, std::uint64_t offset, std::size_t count) {
    std::filesystem::path hostPath = host(path);
    Descriptor fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwForErrno(errno, std::string(path));
    std::string piece(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        ssize_t got = ::pread(fd.get(), piece.data() + have, count - have, static_cast<off_t>(offset + have));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwForErrno(errno, std::string(path));
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    piece.resize(have);
    return piece;
}

std::optional<std::uint64_t> DriveStoreFiles::length(std::string_view path) {
    std::filesystem::path hostPath = host(path);
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwForErrno(errno, std::string(path));
    }
    if (!S_ISREG(info.st_mode)) throw DosError(kPathFileAccessError, std::string(path));
    return static_cast<std::uint64_t>(info.st_size);
}

void StoreFiles::truncate(std::string_view path, std::uint64_t length) {
    std::optional<std::string> content = read(path);
    if (!content) throw DosError(kFileNotFound, std::string(path));
    if (content->size() <= length) return;
    content->resize(static_cast<std::size_t>(length));
    replace(path, *content);
}

// A write that fails part-way (a full disk) is taken back: the file keeps its old length, and
// a file this append created is removed again.
void DriveStoreFiles::append(std::string_view path, std::string_view bytes) {
    std::filesystem::path hostPath = host(path);
    int opened = ::open(hostPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool created = false;
    if (opened < 0 && errno == ENOENT) {
        opened = ::open(hostPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        created = opened >= 0;
    }
    if (opened < 0) throwForErrno(errno, std::string(path));
    Descriptor fd(opened);
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) throwForErrno(errno, std::string(path));
    try {
        writeAll(fd.get(), bytes, std::string(path));
    } catch (const DosError&) {
        if (created) {
            (void)::unlink(hostPath.c_str());
        } else {
            (void)::ftruncate(fd.get(), before.st_size);
        }
        throw;
    }
    if (::close(fd.release()) != 0) throwForErrno(errno, std::string(path));
}

void DriveStoreFiles::truncate(std::string_view path, std::uint64_t length) {
    std::filesystem::path hostPath = host(path);
    Descriptor fd(::open(hostPath.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) throwForErrno(errno, std::string(path));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwForErrno(errno, std::string(path));
    if (!S_ISREG(info.st_mode)) throw DosError(kPathFileAccessError, std::string(path));
    if (static_cast<std::uint64_t>(info.st_size) <= length) return;
    if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0) throwForErrno(errno, std::string(path));
}

void DriveStoreFiles::replace(std::string_view path, std::string_view content) {
    drive_.replaceFile(path, content);
}

namespace {

// The file's bytes to the disk (a file system that cannot sync, EINVAL, has nothing to do).
void syncHostFile(const std::filesystem::path& hostPath, std::string_view path) {
    Descriptor fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwForErrno(errno, std::string(path));
    if (::fsync(fd.get()) != 0 && errno != EINVAL) throwForErrno(errno, std::string(path));
}

// The directory's entries (a new name, a rename) to the disk.
void syncHostDirectory(const std::filesystem::path& directoryPath) {
    Descriptor directory(::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) (void)::fsync(directory.get());
}

}  // namespace

void DriveStoreFiles::renameOver(std::string_view from, std::string_view to) {
    const std::filesystem::path source = host(from);
    const std::filesystem::path target = host(to);
    syncHostFile(source, from);
    if (::rename(source.c_str(), target.c_str()) != 0) throwForErrno(errno, std::string(to));
    // The rename itself reaches the disk with its directory.
    syncHostDirectory(target.parent_path());
}

void DriveStoreFiles::flush(std::string_view path) {
    const std::filesystem::path hostPath = host(path);
    syncHostFile(hostPath, path);
    syncHostDirectory(hostPath.parent_path());
}

void DriveStoreFiles::remove(std::string_view path) {
    std::filesystem::path hostPath = host(path);
    if (::unlink(hostPath.c_str()) != 0) throwForErrno(errno, std::string(path));
}

std::unique_ptr<StoreWriter> DriveStoreFiles::create(std::string_view path) {
    std::filesystem::path hostPath = host(path);
    int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throwForErrno(errno, std::string(path));
    return std::make_unique<DriveWriter>(fd, std::string(path));
}

// --- texts and numbers -------------------------------------------------------------------------

long textValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ') continue;
        if (c < '0' || c > '9') break;
        if (value > 100'000'000'000L) break;  // far beyond any count the store keeps
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

long leadingNumber(std::string_view text) {
    constexpr long kBeyondAnyNumber = 100'000'000'000L;
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kBeyondAnyNumber) value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::vector<std::string> splitLines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        char c = content[i];
        if (c != '\r' && c != '\n') continue;
        lines.emplace_back(content.substr(start, i - start));
        if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < content.size()) lines.emplace_back(content.substr(start));
    return lines;
}

std::string trimBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// --- the directory line ------------------------------------------------------------------------

namespace {

// A field never carries a line end into the store's line-oriented files.
std::string withoutLineEnds(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return result;
}

void padToColumn(std::string& line, std::size_t column) {
    if (line.size() < column - 1) line.append(column - 1 - line.size(), ' ');
}

std::string field(std::string_view line, std::size_t firstColumn, std::size_t lastColumn) {
    if (line.size() < firstColumn) return {};
    std::string_view part = line.substr(firstColumn - 1, lastColumn - firstColumn + 1);
    std::size_t end = part.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(part.substr(0, end + 1));
}

}  // namespace

std::string formatDirectoryLine(const DirectoryEntry& entry) {
    std::string line = std::to_string(entry.number);
    padToColumn(line, 7);
    line += (entry.type == '\r' || entry.type == '\n') ? ' ' : entry.type;
    padToColumn(line, 9);
    line += std::to_string(std::clamp(entry.size, 0L, 999'999L));
    padToColumn(line, 15);
    line += withoutLineEnds(entry.to.substr(0, 6));
    padToColumn(line, 22);
    line += withoutLineEnds(entry.atBbs.substr(0, 6));
    padToColumn(line, 29);
    line += withoutLineEnds(entry.from.substr(0, 6));
    padToColumn(line, 37);
    line += withoutLineEnds(entry.date.substr(0, 10));
    padToColumn(line, 49);
    line += "0:";
    padToColumn(line, 52);
    line += withoutLineEnds(entry.subject.substr(0, 50));
    return line;
}

std::optional<DirectoryEntry> parseDirectoryLine(std::string_view line) {
    std::string numberText = field(line, 1, 6);
    if (numberText.empty() || !std::all_of(numberText.begin(), numberText.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    DirectoryEntry entry;
    entry.number = textValue(numberText);
    entry.type = line.size() >= 7 ? line[6] : ' ';
    entry.size = textValue(field(line, 9, 14));
    entry.to = field(line, 15, 21);
    entry.atBbs = field(line, 22, 28);
    entry.from = field(line, 29, 36);
    entry.date = field(line, 37, 46);
    entry.subject = field(line, 52, line.size() < 52 ? 52 : line.size());
    return entry;
}

// --- the message file --------------------------------------------------------------------------

std::string formatMessageHeader(const MessageHeader& raw) {
    MessageHeader header;
    header.identifier = withoutLineEnds(raw.identifier);
    header.to = withoutLineEnds(raw.to);
    header.atBbs = withoutLineEnds(raw.atBbs);
    header.date = withoutLineEnds(raw.date);
    header.time = withoutLineEnds(raw.time);
    header.from = withoutLineEnds(raw.from);
    header.fromBbs = withoutLineEnds(raw.fromBbs);
    header.subject = withoutLineEnds(raw.subject);
    std::string text;
    text += kHeaderRule;
    text += "\r\n### Id: " + header.identifier + "  \r\n";
    text += "### To: " + header.to + " @ " + header.atBbs + std::string(11, ' ') + header.date +
            " *** " + header.time + "\r\n";
    text += "### Fm: " + header.from;
    if (!header.fromBbs.empty()) text += " @ " + header.fromBbs;
    text += "\r\n### Sj: " + header.subject + ".\r\n";
    text += kHeaderRule;
    text += "\r\n      \r\n";
    return text;
}

// --- the operations ----------------------------------------------------------------------------

long lastMessageNumber(StoreFiles& files) {
    std::optional<std::string> content = files.read(storepath::kCounter);
    return content ? std::max(0L, textValue(*content)) : 0;
}

void writeLastMessageNumber(StoreFiles& files, long number) {
    files.replace(storepath::kCounter, std::to_string(number) + "\r\n");
}

long takeFreeMessageNumber(StoreFiles& files) {
    const long last = lastMessageNumber(files);
    long number = last + 1;
    while (number < last + 1'000 && files.length(storepath::messageFile(number))) ++number;
    writeLastMessageNumber(files, number);
    return number;
}

void storeMessageFile(StoreFiles& files, long number, std::string_view content) {
    const std::string work = storepath::messageWorkFile(number);
    try {
        std::unique_ptr<StoreWriter> writer = files.create(work);
        writer->write(content);
        writer->finish();
        files.renameOver(work, storepath::messageFile(number));
    } catch (const DosError&) {
        try {
            if (files.length(work)) files.remove(work);
        } catch (const DosError&) {
        }
        throw;
    }
}

long nextMessageNumber(StoreFiles& files) {
    long number = lastMessageNumber(files) + 1;
    writeLastMessageNumber(files, number);
    return number;
}

void appendLines(StoreFiles& files, std::string_view path, std::string_view lines) {
    const std::optional<std::uint64_t> oldLength = files.length(path);
    std::string bytes;
    if (oldLength && *oldLength > 0) {
        const std::string last = files.readPiece(path, *oldLength - 1, 1);
        if (last == "\r") {
            bytes = "\n";
        } else if (last != "\n") {
            bytes = "\r\n";
        }
    }
    bytes += lines;
    try {
        files.append(path, bytes);
    } catch (const DosError&) {
        // Whatever part of the write reached the file is taken away again, as far as it can be.
        try {
            const std::optional<std::uint64_t> nowLength = files.length(path);
            if (!oldLength && nowLength) {
                files.remove(path);
            } else if (oldLength && nowLength && *nowLength > *oldLength) {
                files.truncate(path, *oldLength);
            }
        } catch (const DosError&) {
        }
        throw;
    }
}

void appendDirectoryLine(StoreFiles& files, std::string_view path, const DirectoryEntry& entry) {
    appendLines(files, path, formatDirectoryLine(entry) + "\r\n");
}

bool wellFormedBid(std::string_view bid) {
    if (bid.size() < 2 || bid.size() > 1 + kBidMaxChars || bid.front() != '$') return false;
    for (const char c : bid.substr(1)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 127 || kStreamSwitchCharacters.find(c) != std::string_view::npos) return false;
    }
    return true;
}

bool bidListContains(std::string_view bidListContent, std::string_view bid) {
    if (bid.empty()) return !bidListContent.empty();
    for (const std::string& line : splitLines(bidListContent)) {
        if (contains(line, bid)) return true;
    }
    return false;
}

bool bidKnown(StoreFiles& files, std::string_view bid) {
    std::optional<std::string> content = files.read(storepath::kBidList);
    return content && bidListContains(*content, bid);
}

void recordBid(StoreFiles& files, long number, std::string_view bid) {
    appendLines(files, storepath::kBidList, std::to_string(number) + std::string(bid) + "\r\n");
}

bool trimBidList(StoreFiles& files, std::uint64_t overBytes, std::uint64_t keepBytes) {
    std::optional<std::string> content = files.read(storepath::kBidList);
    if (!content || content->size() <= overBytes) return false;
    files.replace(storepath::kBidList, std::string_view(*content).substr(content->size() - keepBytes));
    return true;
}

long messageCount(StoreFiles& files) {
    std::optional<std::string> content = files.read(storepath::kMessageCount);
    return content ? textValue(*content) : 0;
}

std::string messageCountText(long count) { return " " + std::to_string(count) + "\r\n"; }

void writeMessageCount(StoreFiles& files, long count) {
    files.replace(storepath::kMessageCount, messageCountText(count));
}

// --- work files ----------------------------------------------------------------------------------

namespace {

// The directories in which the programs receive messages or replace files.
constexpr std::string_view kWorkFileDirectories[] = {"\\MERIDIAN", "\\MSG", "\\BBS", "\\BBS\\RELAY",
                                                     "\\BBS\\MFR", "\\BBS\\STATS", "\\BBS\\DATABASE"};

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && upperCase(text.substr(text.size() - end.size())) == end;
}

// \MSG\<n>.TMP: a message file whose reception never completed.
bool receptionWorkFile(std::string_view name) {
    return endsWithIgnoringCase(name, ".TMP") && allDigits(name.substr(0, name.size() - 4));
}

// The work files of the daily maintenance and the kill, never installed: the new directory
// \MSG\MESSAGE.TMP (only beside a MESSAGE.DAT: the directory is put in place by a rename over
// it, so a work file without one may be the only directory left by an older program) and the
// repaired address tables ADDRS.BAK and ADDRESS.BAK.
bool maintenanceWorkFile(std::string_view directory, std::string_view name, bool directoryPresent) {
    const std::string upperName = upperCase(name);
    if (directory == "\\MSG") return upperName == "MESSAGE.TMP" && directoryPresent;
    if (directory == "\\BBS\\RELAY") return upperName == "ADDRS.BAK" || upperName == "ADDRESS.BAK";
    return false;
}

// ~XXXXXX.$$$ (six letters or digits): the new content of a replace that was never renamed.
bool replacementWorkFile(std::string_view name) {
    return name.size() == 11 && name.front() == '~' && name.substr(7) == ".$$$" &&
           std::all_of(name.begin() + 1, name.begin() + 7, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

int removeStaleWorkFiles(const DosDrive& drive) {
    int removed = 0;
    for (std::string_view directory : kWorkFileDirectories) {
        std::vector<DirEntry> entries;
        try {
            entries = drive.list(std::string(directory) + "\\*.*");
        } catch (const DosError&) {
            continue;  // missing or empty
        }
        const bool directoryPresent = std::any_of(entries.begin(), entries.end(), [](const DirEntry& entry) {
            return !entry.isDirectory && upperCase(entry.name) == "MESSAGE.DAT";
        });
        for (const DirEntry& entry : entries) {
            if (entry.isDirectory) continue;
            const bool stale = replacementWorkFile(entry.name) ||
                               (directory == "\\MSG" && receptionWorkFile(entry.name)) ||
                               maintenanceWorkFile(directory, entry.name, directoryPresent);
            if (!stale) continue;
            try {
                drive.remove(std::string(directory) + "\\" + entry.name);
                ++removed;
            } catch (const DosError&) {
            }
        }
    }
    return removed;
}

}  // namespace meridian
