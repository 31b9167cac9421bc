// The message store's formats and operations, and its file operations on the station's drive.
#include "store/store.h"

#include <algorithm>
#include <cctype>

#include "platform/drive.h"
#include "platform/errors.h"

namespace meridian {

namespace storepath {
std::string messageFile(long number) {
    return "\\MSG\\" + std::to_string(number) + ".MSG";
}
std::string messageWorkFile(long number) {
    return "\\MSG\\" + std::to_string(number) + ".TMP";
}
std::string backupFile(long number) {
    return "\\BBS\\RELAY\\" + std::to_string(number) + ".BAK";
}
}  // namespace storepath

// --- files on the drive ------------------------------------------------------------------------

namespace {

// A file being written piece by piece, on the drive.
class DriveWriter : public StoreWriter {
public:
    explicit DriveWriter(DosFile file) : file_(std::move(file)) {}
    void write(std::string_view bytes) override { file_.write(bytes); }
    // Closing is enough here: renameOver flushes the file before it gives it its name.
    void finish() override { file_.close(); }

private:
    DosFile file_;
};

// A missing file, or a path through a missing directory.
bool missing(const DosError& error) {
    return error.number() == kFileNotFound || error.number() == kPathNotFound;
}

}  // namespace

DriveStoreFiles::DriveStoreFiles(const DosDrive& drive) : drive_(drive) {}

std::optional<std::string> DriveStoreFiles::read(std::string_view path) {
    DosFile file;
    try {
        file = drive_.open(path, FileMode::Input);
    } catch (const DosError& error) {
        if (missing(error)) return std::nullopt;
        throw;
    }
    std::string content;
    while (!file.eof()) content += file.readBytes(kReadPieceBytes);
    return content;
}

std::string DriveStoreFiles::readPiece(std::string_view path, std::uint64_t offset, std::size_t count) {
    DosFile file = drive_.open(path, FileMode::Input);
    file.seek(offset);
    if (count == 0 || file.eof()) return {};
    return file.readBytes(count);
}

std::optional<std::uint64_t> DriveStoreFiles::length(std::string_view path) {
    try {
        return drive_.fileLength(path);
    } catch (const DosError& error) {
        if (missing(error)) return std::nullopt;
        throw;
    }
}

void StoreFiles::truncate(std::string_view path, std::uint64_t length) {
    std::optional<std::string> content = read(path);
    if (!content) throw DosError(kFileNotFound, std::string(path));
    if (content->size() <= length) return;
    content->resize(static_cast<std::size_t>(length));
    replace(path, *content);
}

void DriveStoreFiles::append(std::string_view path, std::string_view bytes) {
    drive_.append(path, bytes);
}

void DriveStoreFiles::truncate(std::string_view path, std::uint64_t length) {
    drive_.truncate(path, length);
}

void DriveStoreFiles::replace(std::string_view path, std::string_view content) {
    drive_.replaceFile(path, content);
}

void DriveStoreFiles::renameOver(std::string_view from, std::string_view to) {
    drive_.renameOver(from, to);
}

void DriveStoreFiles::flush(std::string_view path) {
    drive_.flush(path);
}

void DriveStoreFiles::remove(std::string_view path) {
    if (DosDrive::hasWildcards(path)) throw DosError(kBadFileName, "bad file name: " + std::string(path));
    drive_.remove(path);
}

std::unique_ptr<StoreWriter> DriveStoreFiles::create(std::string_view path) {
    return std::make_unique<DriveWriter>(drive_.open(path, FileMode::Output));
}

// --- texts and numbers -------------------------------------------------------------------------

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
    line += withoutLineEnds(cutToFieldCall(entry.to));
    padToColumn(line, 22);
    line += withoutLineEnds(cutToFieldCall(entry.atBbs));
    padToColumn(line, 29);
    line += withoutLineEnds(cutToFieldCall(entry.from));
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
    if (numberText.empty() ||
        !std::all_of(numberText.begin(), numberText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    DirectoryEntry entry;
    entry.number = wholeNumber(numberText, kCounterNumber);
    entry.type = line.size() >= 7 ? line[6] : ' ';
    entry.size = wholeNumber(field(line, 9, 14), kCounterNumber);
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
    text += "### To: " + header.to + " @ " + header.atBbs + std::string(11, ' ') + header.date + " *** " + header.time +
        "\r\n";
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
    return content ? std::max(0L, wholeNumber(*content, kCounterNumber)) : 0;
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
        } catch (const DosError&) {}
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
        } catch (const DosError&) {}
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
    return content ? wholeNumber(*content, kCounterNumber) : 0;
}

std::string messageCountText(long count) {
    return " " + std::to_string(count) + "\r\n";
}

void writeMessageCount(StoreFiles& files, long count) {
    files.replace(storepath::kMessageCount, messageCountText(count));
}

// --- work files ----------------------------------------------------------------------------------

namespace {

// The directories in which the programs receive messages or replace files.
constexpr std::string_view kWorkFileDirectories[] = {"\\MERIDIAN", "\\MSG",        "\\BBS",          "\\BBS\\RELAY",
                                                     "\\BBS\\MFR", "\\BBS\\STATS", "\\BBS\\DATABASE"};

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// \MSG\<n>.TMP: a message file whose reception never completed.
bool receptionWorkFile(std::string_view name) {
    return endsWithNoCase(name, ".TMP") && allDigits(name.substr(0, name.size() - 4));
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
        std::all_of(name.begin() + 1, name.begin() + 7,
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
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
            } catch (const DosError&) {}
        }
    }
    return removed;
}

}  // namespace meridian
