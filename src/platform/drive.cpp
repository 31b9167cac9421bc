// The station's drive on the host: DOS paths resolved below the root (found case-insensitively,
// created in upper case, never leaving the root), DOS-style text and binary files over POSIX
// descriptors, and the file operations (remove, rename, atomic replace, directories, listing),
// with every host failure turned into a DosError number. The DIR listing layout is the shell's.
#include "platform/drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/errors.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace meridian {
namespace {

constexpr std::size_t kReadChunkBytes = 16 * 1024;
constexpr std::size_t kMaxLineBytes = 64 * 1024;   // a longer line is returned in pieces
constexpr std::size_t kMaxFieldBytes = 64 * 1024;  // the rest of a longer field is dropped
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxPathBytes = 4096;
constexpr int kMaxLinkHops = 40;

char upperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperChar(c);
    return out;
}

// Characters a DOS name cannot hold (besides control characters).
constexpr std::string_view kForbiddenNameChars = "\"*+,/:;<=>?[\\]| ";

bool validNameChar(char c, bool wildcardsAllowed) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
    if (wildcardsAllowed && (c == '*' || c == '?')) return true;
    return kForbiddenNameChars.find(c) == std::string_view::npos;
}

bool validNamePart(std::string_view part, bool wildcardsAllowed) {
    if (part.empty() || part.size() > kMaxNameBytes || part.front() == '.') return false;
    return std::all_of(part.begin(), part.end(), [&](char c) { return validNameChar(c, wildcardsAllowed); });
}

// A host directory entry that a DOS program could name (no hidden dot files, no odd characters).
bool dosVisibleName(std::string_view name) {
    return validNamePart(name, false);
}

// DOS drops trailing dots and blanks of a name: "DIR." is the file DIR.
std::string_view trimNameEnd(std::string_view part) {
    if (part == "." || part == "..") return part;
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    return part;
}

std::string withBackslashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Drops a leading "C:" drive letter.
std::string_view withoutDrive(std::string_view text) {
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        text.remove_prefix(2);
    }
    return text;
}

// Wildcard match of one name part: '*' any run, '?' one character or none at the end.
bool globMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || upperChar(pattern[p]) == upperChar(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
    return p == pattern.size();
}

std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

void fsyncDirectory(const fs::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool hostIsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

}  // namespace

// A file that cannot grow (EFBIG) is a full disk to the programs, as ENOSPC is; a path whose
// links cannot be followed (ELOOP) is a path not found, as a missing directory is.
int dosErrorNumberFor(int err, int notFoundNumber) {
    switch (err) {
        case ENOENT: return notFoundNumber;
        case ENOTDIR:
        case ELOOP: return kPathNotFound;
        case EEXIST: return kFileAlreadyExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return kDiskFull;
        case ENAMETOOLONG: return kBadFileName;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBUSY:
        case ETXTBSY:
        case ENOTEMPTY: return kPathFileAccessError;
        default: return kDeviceIoError;
    }
}

void throwHostError(int err, const std::string& what, int notFoundNumber) {
    throw DosError(dosErrorNumberFor(err, notFoundNumber), what + ": " + std::generic_category().message(err));
}

// ---- DosFile --------------------------------------------------------------------------------

DosFile::DosFile(std::filesystem::path hostPath, FileMode mode) : hostPath_(std::move(hostPath)), mode_(mode) {
    int flags = O_CLOEXEC;
    switch (mode_) {
        case FileMode::Input: flags |= O_RDONLY; break;
        case FileMode::Output: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case FileMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
        case FileMode::Binary: flags |= O_RDWR | O_CREAT; break;
    }
    int fd;
    do {
        fd = ::open(hostPath_.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        const bool parentThere = hostIsDirectory(hostPath_.parent_path());
        throwHostError(err, "open " + hostPath_.string(), parentThere ? kFileNotFound : kPathNotFound);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw DosError(kPathFileAccessError, "not a file: " + hostPath_.string());
    }
    fd_ = fd;
    if (mode_ == FileMode::Append) position_ = static_cast<std::uint64_t>(st.st_size);
}

DosFile::DosFile(DosFile&& other) noexcept
    : hostPath_(std::move(other.hostPath_)),
      mode_(other.mode_),
      fd_(other.fd_),
      readBuffer_(std::move(other.readBuffer_)),
      readOffset_(other.readOffset_),
      position_(other.position_) {
    other.fd_ = -1;
    other.readBuffer_.clear();
    other.readOffset_ = 0;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        hostPath_ = std::move(other.hostPath_);
        mode_ = other.mode_;
        fd_ = other.fd_;
        readBuffer_ = std::move(other.readBuffer_);
        readOffset_ = other.readOffset_;
        position_ = other.position_;
        other.fd_ = -1;
        other.readBuffer_.clear();
        other.readOffset_ = 0;
    }
    return *this;
}

DosFile::~DosFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool DosFile::isOpen() const {
    return fd_ >= 0;
}

void DosFile::requireOpen() const {
    if (fd_ < 0) throw DosError(kBadFileNameOrNumber, "file not open");
}

void DosFile::dropReadBuffer() {
    readBuffer_.clear();
    readOffset_ = 0;
}

bool DosFile::fillReadBuffer() {
    if (readOffset_ >= readBuffer_.size()) {
        dropReadBuffer();
    } else if (readOffset_ > 0) {
        readBuffer_.erase(0, readOffset_);
        readOffset_ = 0;
    }
    const std::size_t had = readBuffer_.size();
    readBuffer_.resize(had + kReadChunkBytes);
    ssize_t got;
    do {
        got = ::read(fd_, readBuffer_.data() + had, kReadChunkBytes);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int err = errno;
        readBuffer_.resize(had);
        throwHostError(err, "read " + hostPath_.string(), kDeviceIoError);
    }
    readBuffer_.resize(had + static_cast<std::size_t>(got));
    return got > 0;
}

int DosFile::peekByte() {
    if (readOffset_ >= readBuffer_.size() && !fillReadBuffer()) return -1;
    return static_cast<unsigned char>(readBuffer_[readOffset_]);
}

std::string DosFile::readLine() {
    requireOpen();
    if (mode_ != FileMode::Input) throw DosError(kBadFileNameOrNumber, "file not open for input");
    if (peekByte() < 0) throw DosError(kInputPastEnd, "input past end: " + hostPath_.string());
    std::string line;
    for (;;) {
        if (readOffset_ >= readBuffer_.size() && !fillReadBuffer()) return line;
        const std::size_t start = readOffset_;
        std::size_t end = start;
        const std::size_t room = kMaxLineBytes - line.size();
        while (end < readBuffer_.size() && end - start < room && readBuffer_[end] != '\r' && readBuffer_[end] != '\n') {
            ++end;
        }
        line.append(readBuffer_, start, end - start);
        position_ += end - start;
        readOffset_ = end;
        if (line.size() >= kMaxLineBytes) return line;
        if (end < readBuffer_.size()) {
            const char ending = readBuffer_[end];
            ++readOffset_;
            ++position_;
            if (ending == '\r' && peekByte() == '\n') {
                ++readOffset_;
                ++position_;
            }
            return line;
        }
    }
}

std::string DosFile::readField() {
    requireOpen();
    if (mode_ != FileMode::Input) throw DosError(kBadFileNameOrNumber, "file not open for input");
    auto take = [this] {
        ++readOffset_;
        ++position_;
    };
    // Takes the delimiter that ends a field: a comma, or a line end (CR LF as one).
    auto takeDelimiter = [&](int c) {
        if (c == ',' || c == '\n') {
            take();
        } else if (c == '\r') {
            take();
            if (peekByte() == '\n') take();
        }
    };
    int c = peekByte();
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        take();
        c = peekByte();
    }
    if (c < 0) throw DosError(kInputPastEnd, "input past end: " + hostPath_.string());

    std::string field;
    if (c == '"') {
        take();
        for (c = peekByte(); c >= 0 && c != '"' && c != '\r' && c != '\n'; c = peekByte()) {
            if (field.size() < kMaxFieldBytes) field.push_back(static_cast<char>(c));
            take();
        }
        if (c == '"') take();
        // Anything between the closing quote and the delimiter is not part of the field.
        for (c = peekByte(); c >= 0 && c != ',' && c != '\r' && c != '\n'; c = peekByte()) take();
        takeDelimiter(c);
        return field;
    }
    for (; c >= 0 && c != ',' && c != '\r' && c != '\n'; c = peekByte()) {
        if (field.size() < kMaxFieldBytes) field.push_back(static_cast<char>(c));
        take();
    }
    takeDelimiter(c);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
    return field;
}

std::string DosFile::readBytes(std::size_t n) {
    requireOpen();
    if (mode_ == FileMode::Output || mode_ == FileMode::Append) {
        throw DosError(kBadFileNameOrNumber, "file not open for reading");
    }
    if (n == 0) return {};
    std::string out;
    if (mode_ == FileMode::Input) {
        while (out.size() < n) {
            if (readOffset_ >= readBuffer_.size() && !fillReadBuffer()) break;
            const std::size_t count = std::min(n - out.size(), readBuffer_.size() - readOffset_);
            out.append(readBuffer_, readOffset_, count);
            readOffset_ += count;
            position_ += count;
        }
    } else {
        out.resize(std::min<std::size_t>(n, kReadChunkBytes * 64));
        std::size_t got = 0;
        while (got < n) {
            if (got == out.size()) out.resize(std::min(n, out.size() * 2));
            const ssize_t r = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(position_ + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throwHostError(errno, "read " + hostPath_.string(), kDeviceIoError);
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        position_ += got;
    }
    if (out.empty()) throw DosError(kInputPastEnd, "input past end: " + hostPath_.string());
    return out;
}

void DosFile::write(std::string_view text) {
    requireOpen();
    if (mode_ == FileMode::Input) throw DosError(kBadFileNameOrNumber, "file not open for output");
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t r;
        if (mode_ == FileMode::Binary) {
            r = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(position_));
        } else {
            r = ::write(fd_, text.data() + done, text.size() - done);
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throwHostError(errno, "write " + hostPath_.string(), kDeviceIoError);
        if (r == 0) throwHostError(ENOSPC, "write " + hostPath_.string());
        done += static_cast<std::size_t>(r);
        position_ += static_cast<std::uint64_t>(r);
    }
}

void DosFile::writeLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    write(line);
}

void DosFile::seek(std::uint64_t position) {
    requireOpen();
    if (mode_ != FileMode::Binary) {
        if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
            throwHostError(errno, "seek " + hostPath_.string(), kDeviceIoError);
        }
        dropReadBuffer();
    }
    position_ = position;
}

std::uint64_t DosFile::position() {
    requireOpen();
    return position_;
}

bool DosFile::eof() {
    requireOpen();
    switch (mode_) {
        case FileMode::Input: return peekByte() < 0;
        case FileMode::Binary: return position_ >= length();
        default: return true;
    }
}

std::uint64_t DosFile::length() {
    requireOpen();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throwHostError(errno, "stat " + hostPath_.string(), kDeviceIoError);
    return static_cast<std::uint64_t>(st.st_size);
}

void DosFile::flush() {
    requireOpen();
    if (mode_ == FileMode::Input) return;
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        throwHostError(errno, "flush " + hostPath_.string(), kDeviceIoError);
    }
}

void DosFile::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    dropReadBuffer();
    if (::close(fd) != 0 && errno != EINTR) {
        throwHostError(errno, "close " + hostPath_.string(), kDeviceIoError);
    }
}

// ---- DosDrive -------------------------------------------------------------------------------

// A name not given in upper case is found only by listing its directory. The listing is kept,
// with the directory's identity and change time as they were before it was read, until the
// directory changes: another program's change shows in the change time; this drive's own
// changes that add or take away upper-case names only (every name it creates is in upper case)
// leave a kept listing good, so a reception that looks for its next free message file does not
// list a large \MSG again after each message it stores.
struct DosDrive::Listings {
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        struct timespec changed {};
        bool operator==(const Stamp& other) const {
            return device == other.device && inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
                changed.tv_nsec == other.changed.tv_nsec;
        }
    };
    struct Listing {
        Stamp stamp;
        std::map<std::string, std::string> byUpperName;  // names not in upper case; the least of equals
    };
    std::mutex mutex;
    std::map<std::string, Listing> byDirectory;

    static std::optional<Stamp> stampOf(const fs::path& directory) {
        struct stat st {};
        if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        return Stamp{st.st_dev, st.st_ino, st.st_mtim};
    }
};

std::string DosDrive::storedName(const fs::path& directory, const std::string& upperName) const {
    const std::optional<Listings::Stamp> stamp = Listings::stampOf(directory);
    if (!stamp) return {};
    std::lock_guard<std::mutex> lock(listings_->mutex);
    Listings::Listing& listing = listings_->byDirectory[directory.string()];
    if (!(listing.stamp == *stamp) || listing.stamp.inode == 0) {
        listing.byUpperName.clear();
        std::error_code ec;
        for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::string key = upper(name);
            if (key == name) continue;
            auto [place, added] = listing.byUpperName.emplace(std::move(key), name);
            if (!added && name < place->second) place->second = name;
        }
        // A listing cut short is not kept.
        listing.stamp = ec ? Listings::Stamp{} : *stamp;
    }
    const auto found = listing.byUpperName.find(upperName);
    return found == listing.byUpperName.end() ? std::string() : found->second;
}

void DosDrive::keepListing(const fs::path& directory, const std::function<void()>& change) const {
    const std::optional<Listings::Stamp> before = Listings::stampOf(directory);
    change();
    const std::optional<Listings::Stamp> after = Listings::stampOf(directory);
    std::lock_guard<std::mutex> lock(listings_->mutex);
    const auto listing = listings_->byDirectory.find(directory.string());
    if (listing == listings_->byDirectory.end()) return;
    if (before && after && listing->second.stamp == *before) {
        listing->second.stamp = *after;
    } else {
        listings_->byDirectory.erase(listing);
    }
}

void DosDrive::dropListing(const fs::path& directory) const {
    std::lock_guard<std::mutex> lock(listings_->mutex);
    listings_->byDirectory.erase(directory.string());
}

DosDrive::DosDrive(std::filesystem::path root) : listings_(std::make_shared<Listings>()) {
    std::error_code ec;
    root_ = fs::canonical(fs::absolute(root, ec), ec);
    if (ec || !fs::is_directory(root_, ec)) {
        throw DosError(kPathNotFound, "drive root missing: " + root.string());
    }
}

bool DosDrive::hasWildcards(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

bool DosDrive::linkStaysInside(const std::filesystem::path& link) const {
    auto inside = [this](const fs::path& p) {
        return std::mismatch(root_.begin(), root_.end(), p.begin(), p.end()).first == root_.end();
    };
    fs::path current = link;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) return false;
        const fs::path base = fs::canonical(current.parent_path(), ec);
        if (ec) return false;
        const fs::path next = fs::weakly_canonical(target.is_absolute() ? target : base / target, ec);
        if (ec || !inside(next)) return false;
        if (!fs::is_symlink(fs::symlink_status(next, ec))) return true;
        current = next;  // a link left dangling: follow where it would lead
    }
    return false;
}

DosDrive::Resolved DosDrive::resolveParts(std::string_view dosPath) const {
    const std::string normalised = withBackslashes(trimBlanksAndTabs(dosPath));
    if (normalised.empty() || normalised.size() > kMaxPathBytes) {
        throw DosError(kBadFileName, "bad file name: \"" + std::string(dosPath) + "\"");
    }
    const std::string_view text = withoutDrive(normalised);

    Resolved resolved;
    if (text.empty() || text.front() != '\\') {
        std::string_view current = current_;
        while (!current.empty()) {
            const auto slash = current.find('\\');
            const auto part = current.substr(0, slash);
            if (!part.empty()) resolved.dosParts.emplace_back(part);
            if (slash == std::string_view::npos) break;
            current.remove_prefix(slash + 1);
        }
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto slash = rest.find('\\');
        const std::string_view raw = trimBlanksAndTabs(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (raw.empty()) continue;
        const std::string_view part = trimNameEnd(raw);
        if (part == ".") continue;
        if (part == "..") {
            if (!resolved.dosParts.empty()) resolved.dosParts.pop_back();  // "\.." is the root
            continue;
        }
        if (!validNamePart(part, false)) {
            throw DosError(kBadFileName, "bad file name: \"" + std::string(dosPath) + "\"");
        }
        resolved.dosParts.push_back(upper(part));
    }

    resolved.host = root_;
    bool missing = false;
    for (const std::string& part : resolved.dosParts) {
        if (!missing) {
            // The name as the station creates it first; only a name missing in that form is
            // looked for in the directory's listing. The one look at the entry answers both
            // whether it is there and whether it is a link.
            std::error_code statusError;
            fs::file_status status = fs::symlink_status(resolved.host / part, statusError);
            std::string found;
            if (fs::exists(status)) {
                found = part;
            } else {
                found = storedName(resolved.host, part);
                if (!found.empty()) status = fs::symlink_status(resolved.host / found, statusError);
            }
            if (!found.empty()) {
                resolved.host /= found;
                if (fs::is_symlink(status) && !linkStaysInside(resolved.host)) {
                    throw DosError(kPathNotFound, "path leaves the drive: \"" + std::string(dosPath) + "\"");
                }
                continue;
            }
            missing = true;
        }
        resolved.host /= part;
    }
    return resolved;
}

std::filesystem::path DosDrive::resolve(std::string_view dosPath) const {
    return resolveParts(dosPath).host;
}

std::string DosDrive::dosPathOf(std::string_view dosPath) const {
    const Resolved resolved = resolveParts(dosPath);
    std::string out;
    for (const std::string& part : resolved.dosParts) out += "\\" + part;
    return out.empty() ? "\\" : out;
}

void DosDrive::changeDirectory(std::string_view dosPath) {
    const Resolved resolved = resolveParts(dosPath);
    if (!hostIsDirectory(resolved.host)) {
        throw DosError(kPathNotFound, "path not found: " + std::string(dosPath));
    }
    std::string out;
    for (const std::string& part : resolved.dosParts) out += "\\" + part;
    current_ = out.empty() ? "\\" : out;
}

namespace {

bool storedInUpperCase(const fs::path& host) {
    const std::string name = host.filename().string();
    return upper(name) == name;
}

}  // namespace

DosFile DosDrive::open(std::string_view dosPath, FileMode mode) const {
    const fs::path host = resolve(dosPath);
    if (mode == FileMode::Input) return DosFile(host, mode);
    DosFile file;
    keepListing(host.parent_path(), [&] { file = DosFile(host, mode); });
    return file;
}

std::pair<DosDrive::Resolved, std::string> DosDrive::splitPattern(std::string_view dosPattern) const {
    const std::string normalised = withBackslashes(trimBlanksAndTabs(dosPattern));
    const std::string_view text = withoutDrive(normalised);
    const auto slash = text.rfind('\\');
    std::string directory;
    std::string last;
    if (slash == std::string_view::npos) {
        directory = ".";
        last = std::string(text);
    } else {
        directory = slash == 0 ? "\\" : std::string(text.substr(0, slash));
        last = std::string(text.substr(slash + 1));
    }
    last = std::string(trimBlanksAndTabs(last));
    if (!last.empty() && last != "." && last != ".." && !validNamePart(last, true)) {
        throw DosError(kBadFileName, "bad file name: \"" + std::string(dosPattern) + "\"");
    }
    return {resolveParts(directory), last};
}

bool DosDrive::exists(std::string_view dosPath) const {
    try {
        if (hasWildcards(dosPath)) return !list(dosPath).empty();
        std::error_code ec;
        return fs::exists(resolve(dosPath), ec);
    } catch (const DosError&) {
        return false;
    }
}

bool DosDrive::isDirectory(std::string_view dosPath) const {
    try {
        return hostIsDirectory(resolve(dosPath));
    } catch (const DosError&) {
        return false;
    }
}

std::uint64_t DosDrive::fileLength(std::string_view dosPath) const {
    const fs::path host = resolve(dosPath);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) throwHostError(errno, "stat " + std::string(dosPath));
    if (S_ISDIR(st.st_mode)) throw DosError(kPathFileAccessError, "a directory: " + std::string(dosPath));
    return static_cast<std::uint64_t>(st.st_size);
}

bool DosDrive::matches(std::string_view pattern, std::string_view name) {
    const auto [patternBase, patternExt] = splitExtension(pattern);
    const auto [nameBase, nameExt] = splitExtension(name);
    return globMatch(patternBase, nameBase) && globMatch(patternExt, nameExt);
}

std::vector<DirEntry> DosDrive::list(std::string_view dosPattern) const {
    auto [directory, last] = splitPattern(dosPattern);
    if (!hostIsDirectory(directory.host)) {
        throw DosError(kPathNotFound, "path not found: " + std::string(dosPattern));
    }
    fs::path listed = directory.host;
    std::string pattern = last;
    if (last.empty() || last == ".") {
        pattern = "*.*";
    } else if (!hasWildcards(last)) {
        const fs::path named = resolve(dosPattern);
        if (hostIsDirectory(named)) {
            listed = named;
            pattern = "*.*";
        } else {
            pattern = named.filename().string();  // the name as found, matched exactly below
        }
    }

    std::vector<DirEntry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(listed, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!dosVisibleName(name) || !matches(pattern, name)) continue;
        std::error_code statError;
        if (it->is_symlink(statError) && !linkStaysInside(it->path())) continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0) continue;  // dangling link or gone meanwhile
        DirEntry entry;
        entry.name = name;
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.isLink = it->is_symlink(statError);
        entry.size = entry.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
        entry.modified = fs::last_write_time(it->path(), statError);
        entries.push_back(std::move(entry));
    }
    if (ec) throwHostError(ec.value(), "list " + std::string(dosPattern), kPathNotFound);
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
        const std::string ua = upper(a.name), ub = upper(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    if (entries.empty()) throw DosError(kFileNotFound, "file not found: " + std::string(dosPattern));
    return entries;
}

void DosDrive::remove(std::string_view dosPattern) const {
    const auto [directory, last] = splitPattern(dosPattern);
    if (hasWildcards(last)) {
        int removed = 0;
        for (const DirEntry& entry : list(dosPattern)) {
            if (entry.isDirectory) continue;
            const fs::path host = directory.host / entry.name;
            const int result = ::unlink(host.c_str());
            dropListing(directory.host);
            if (result != 0) throwHostError(errno, "delete " + entry.name);
            ++removed;
        }
        if (removed == 0) throw DosError(kFileNotFound, "file not found: " + std::string(dosPattern));
        return;
    }
    const fs::path host = resolve(dosPattern);
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) {
        throwHostError(errno, "delete " + std::string(dosPattern),
                       hostIsDirectory(host.parent_path()) ? kFileNotFound : kPathNotFound);
    }
    if (S_ISDIR(st.st_mode)) {
        throw DosError(kPathFileAccessError, "a directory: " + std::string(dosPattern));
    }
    const auto unlinkIt = [&] {
        if (::unlink(host.c_str()) != 0) throwHostError(errno, "delete " + std::string(dosPattern));
    };
    if (storedInUpperCase(host)) {
        keepListing(host.parent_path(), unlinkIt);
    } else {
        dropListing(host.parent_path());
        unlinkIt();
    }
}

// A rename within one directory between upper-case names keeps its listing; any other drops
// the listings of both directories.
void DosDrive::renameEntry(const fs::path& source, const fs::path& target, const std::function<void()>& change) const {
    if (source.parent_path() == target.parent_path() && storedInUpperCase(source) && storedInUpperCase(target)) {
        keepListing(target.parent_path(), change);
        return;
    }
    dropListing(source.parent_path());
    dropListing(target.parent_path());
    change();
}

void DosDrive::rename(std::string_view from, std::string_view to) const {
    const fs::path source = resolve(from);
    const fs::path target = resolve(to);
    if (!entryExists(source)) throw DosError(kFileNotFound, "file not found: " + std::string(from));
    if (entryExists(target)) throw DosError(kFileAlreadyExists, "file already exists: " + std::string(to));
    if (!hostIsDirectory(target.parent_path())) {
        throw DosError(kPathNotFound, "path not found: " + std::string(to));
    }
    // RENAME_NOREPLACE keeps a file that appeared meanwhile; older kernels lack it.
    renameEntry(source, target, [&] {
        int result = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            result = ::rename(source.c_str(), target.c_str());
        }
        if (result != 0) throwHostError(errno, "rename " + std::string(from) + " to " + std::string(to));
    });
}

void DosDrive::replaceFileWith(std::string_view dosPath, const std::function<void(DosFile&)>& writeContent) const {
    const fs::path target = resolve(dosPath);
    if (hostIsDirectory(target)) throw DosError(kPathFileAccessError, "a directory: " + std::string(dosPath));
    const fs::path directory = target.parent_path();
    if (!hostIsDirectory(directory)) throw DosError(kPathNotFound, "path not found: " + std::string(dosPath));

    // The work file's name comes and goes within the change: the listing stays good.
    keepListing(directory, [&] { replaceWithWorkFile(target, dosPath, writeContent); });
}

void DosDrive::replaceWithWorkFile(const fs::path& target, std::string_view dosPath,
                                   const std::function<void(DosFile&)>& writeContent) const {
    const fs::path directory = target.parent_path();
    std::string temporaryName = (directory / "~XXXXXX.$$$").string();
    const int fd = ::mkstemps(temporaryName.data(), 4);
    if (fd < 0) throwHostError(errno, "create a file beside " + std::string(dosPath), kPathNotFound);
    struct stat old {};
    const mode_t permissions = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    (void)::fchmod(fd, permissions);
    ::close(fd);
    const fs::path temporary(temporaryName);
    try {
        DosFile file(temporary, FileMode::Output);
        writeContent(file);
        file.flush();
        file.close();
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            throwHostError(errno, "replace " + std::string(dosPath));
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    fsyncDirectory(directory);
}

void DosDrive::replaceFile(std::string_view dosPath, std::string_view content) const {
    replaceFileWith(dosPath, [content](DosFile& file) { file.write(content); });
}

void DosDrive::renameOver(std::string_view from, std::string_view to) const {
    const fs::path source = resolve(from);
    const fs::path target = resolve(to);
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) throwHostError(errno, "rename " + std::string(from));
    if (S_ISDIR(st.st_mode)) throw DosError(kPathFileAccessError, "a directory: " + std::string(from));
    if (hostIsDirectory(target)) throw DosError(kPathFileAccessError, "a directory: " + std::string(to));
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwHostError(errno, "open " + std::string(from));
    const int synced = ::fsync(fd);
    const int syncError = errno;
    ::close(fd);
    if (synced != 0 && syncError != EINVAL) throwHostError(syncError, "flush " + std::string(from), kDeviceIoError);
    renameEntry(source, target, [&] {
        if (::rename(source.c_str(), target.c_str()) != 0) {
            throwHostError(errno, "rename " + std::string(from) + " over " + std::string(to), kPathNotFound);
        }
    });
    fsyncDirectory(target.parent_path());
}

void DosDrive::append(std::string_view dosPath, std::string_view bytes) const {
    const fs::path host = resolve(dosPath);
    keepListing(host.parent_path(), [&] {
        int opened = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        bool created = false;
        if (opened < 0 && errno == ENOENT) {
            opened = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            created = opened >= 0;
        }
        if (opened < 0) throwHostError(errno, "append to " + std::string(dosPath));
        struct stat before {};
        int err = ::fstat(opened, &before) != 0 ? errno : 0;
        for (std::size_t done = 0; err == 0 && done < bytes.size();) {
            const ssize_t written = ::write(opened, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                err = written < 0 ? errno : ENOSPC;
                // What part of the write reached the file is taken back.
                if (created) {
                    (void)::unlink(host.c_str());
                } else {
                    (void)::ftruncate(opened, before.st_size);
                }
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        if (::close(opened) != 0 && err == 0 && errno != EINTR) err = errno;
        if (err != 0) throwHostError(err, "append to " + std::string(dosPath));
    });
}

void DosDrive::truncate(std::string_view dosPath, std::uint64_t length) const {
    const fs::path host = resolve(dosPath);
    const int fd = ::open(host.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throwHostError(errno, "cut " + std::string(dosPath));
    struct stat info {};
    int err = 0;
    if (::fstat(fd, &info) != 0) {
        err = errno;
    } else if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw DosError(kPathFileAccessError, "not a file: " + std::string(dosPath));
    } else if (static_cast<std::uint64_t>(info.st_size) > length && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        err = errno;
    }
    ::close(fd);
    if (err != 0) throwHostError(err, "cut " + std::string(dosPath));
}

void DosDrive::flush(std::string_view dosPath) const {
    const fs::path host = resolve(dosPath);
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwHostError(errno, "flush " + std::string(dosPath));
    const int synced = ::fsync(fd);
    const int syncError = errno;
    ::close(fd);
    // A file system that cannot sync (EINVAL) has nothing to do.
    if (synced != 0 && syncError != EINVAL) throwHostError(syncError, "flush " + std::string(dosPath), kDeviceIoError);
    fsyncDirectory(host.parent_path());
}

std::optional<std::uint64_t> DosDrive::freeBytes(std::string_view dosPath) const {
    struct statvfs info {};
    if (::statvfs(resolve(dosPath).c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void DosDrive::makeDirectory(std::string_view dosPath) const {
    const fs::path host = resolve(dosPath);
    if (entryExists(host)) throw DosError(kPathFileAccessError, "already exists: " + std::string(dosPath));
    keepListing(host.parent_path(), [&] {
        if (::mkdir(host.c_str(), 0777) != 0) {
            const int err = errno;
            if (err == EEXIST) throw DosError(kPathFileAccessError, "already exists: " + std::string(dosPath));
            throwHostError(err, "make directory " + std::string(dosPath), kPathNotFound);
        }
    });
}

void DosDrive::removeDirectory(std::string_view dosPath) const {
    const Resolved resolved = resolveParts(dosPath);
    if (!hostIsDirectory(resolved.host)) {
        throw DosError(kPathNotFound, "path not found: " + std::string(dosPath));
    }
    std::string dosForm;
    for (const std::string& part : resolved.dosParts) dosForm += "\\" + part;
    if (dosForm.empty() || current_ == dosForm || startsWith(current_, dosForm + "\\")) {
        throw DosError(kPathFileAccessError, "the root or the current directory: " + std::string(dosPath));
    }
    struct stat st {};
    if (::lstat(resolved.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        throw DosError(kPathFileAccessError, "not a directory: " + std::string(dosPath));
    }
    dropListing(resolved.host);
    dropListing(resolved.host.parent_path());
    if (::rmdir(resolved.host.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST || err == ENOTEMPTY) {
            throw DosError(kPathFileAccessError, "directory not empty: " + std::string(dosPath));
        }
        throwHostError(err, "remove directory " + std::string(dosPath), kPathNotFound);
    }
}

}  // namespace meridian
