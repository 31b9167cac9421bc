// The station's DOS command interpreter: the built-in commands (DIR in the listing layout other
// modules parse, COPY with joins, DEL/ERASE, REN, TYPE, CD, MD, RD) acting on the machine's drive,
// and every other command word started as a program by name with an argument vector. Nothing
// here goes through /bin/sh; the operator's own lines are the backend's runOperatorLine.
#include "platform/shell.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace meridian {

// Reaches the machine's program start for the interpreter (Machine names this class a friend).
class DosShell {
public:
    static std::optional<int> startProgram(Machine& machine, const std::vector<std::string>& argv) {
        return machine.runProgram(argv);
    }
    static void present(Machine& machine) { machine.present(); }
};

namespace {

constexpr std::size_t kCopyChunkBytes = 64 * 1024;
constexpr const char* kVolumeLabel = "MERIDIAN";

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string_view trimNameEnd(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ':')) name.remove_suffix(1);
    return name;
}

std::pair<std::string, std::string> splitExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// A pattern split at its last backslash: ("\BBS\MFR", "*.MFD"); "" as the directory means the
// current one, "\" the root.
std::pair<std::string, std::string> splitDirectory(std::string_view dosPattern) {
    std::string text(dosPattern);
    std::replace(text.begin(), text.end(), '/', '\\');
    std::string drive;
    if (text.size() >= 2 && text[1] == ':') {
        drive = text.substr(0, 2);
        text.erase(0, 2);
    }
    const auto slash = text.rfind('\\');
    if (slash == std::string::npos) return {drive, text};
    return {drive + (slash == 0 ? "\\" : text.substr(0, slash)), text.substr(slash + 1)};
}

std::string joinPath(std::string_view directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    if (directory.back() == '\\' || directory.back() == ':') return std::string(directory) + std::string(name);
    return std::string(directory) + "\\" + std::string(name);
}

// A DOS rename template applied to a name: "*.BAK" on "RELAY.BBS" gives "RELAY.BAK".
std::string applyTemplate(std::string_view pattern, std::string_view name) {
    auto applyPart = [](std::string_view templatePart, std::string_view namePart) {
        std::string out;
        std::size_t at = 0;
        for (const char c : templatePart) {
            if (c == '*') {
                if (at < namePart.size()) out += namePart.substr(at);
                return out;
            }
            if (c == '?') {
                if (at < namePart.size()) out += namePart[at];
            } else {
                out += c;
            }
            ++at;
        }
        return out;
    };
    const auto [templateBase, templateExt] = splitExtension(pattern);
    const auto [nameBase, nameExt] = splitExtension(name);
    const bool templateHasDot = pattern.find('.') != std::string_view::npos;
    std::string out = applyPart(templateBase, nameBase);
    const std::string ext = templateHasDot ? applyPart(templateExt, nameExt) : std::string{};
    if (!ext.empty()) out += "." + ext;
    return out;
}

std::string dosMessageFor(int number) {
    switch (number) {
        case kFileNotFound: return "File not found";
        case kPathNotFound: return "Path not found";
        case kBadFileName: return "Invalid file name";
        case kFileAlreadyExists: return "Duplicate file name or File not found";
        case kDiskFull: return "Insufficient disk space";
        case kPathFileAccessError: return "Access denied";
        default: return "Device I/O error (ERROR #" + std::to_string(number) + ")";
    }
}

std::string countLine(int count, std::string_view what) {
    char text[48];
    std::snprintf(text, sizeof text, "%9d File(s) %.20s", count, std::string(what).c_str());
    return text;
}

// Where a built-in's output goes: the screen, or a file named after ">" (created before the
// command runs, as DOS did, so a DIR into the listed directory shows the file itself).
class Output {
public:
    explicit Output(Machine& machine) : machine_(machine) {}

    // ">NUL" throws the output away, as the DOS null device did.
    void redirect(const DosDrive& drive, std::string_view dosPath, bool append) {
        if (upper(trimNameEnd(dosPath)) == "NUL") {
            discard_ = true;
            return;
        }
        file_ = drive.open(dosPath, append ? FileMode::Append : FileMode::Output);
    }
    void text(std::string_view text) {
        if (discard_) return;
        if (file_.isOpen()) {
            file_.write(text);
        } else {
            machine_.screen().print(text);
            shown_ = true;
        }
    }
    void line(std::string_view text) {
        if (discard_) return;
        if (file_.isOpen()) {
            file_.writeLine(text);
        } else {
            machine_.screen().printLine(text);
            shown_ = true;
        }
    }
    // Messages always go to the screen, as DOS printed its errors there.
    void message(std::string_view text) {
        machine_.screen().printLine(text);
        shown_ = true;
    }
    void finish() {
        if (file_.isOpen()) file_.close();
        if (shown_) DosShell::present(machine_);
    }

private:
    Machine& machine_;
    DosFile file_;
    bool discard_ = false;
    bool shown_ = false;
};

// One parsed command line: the words without the redirection, and where output goes.
struct ParsedLine {
    std::string command;  // the line without its redirection
    std::string redirectTo;
    bool appendOutput = false;
    bool unsupported = false;  // "<" or "|"
};

ParsedLine parseRedirection(std::string_view line) {
    ParsedLine parsed;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') quoted = !quoted;
        if (quoted || (c != '>' && c != '<' && c != '|')) {
            parsed.command += c;
            continue;
        }
        if (c != '>') {
            parsed.unsupported = true;
            continue;
        }
        parsed.appendOutput = i + 1 < line.size() && line[i + 1] == '>';
        if (parsed.appendOutput) ++i;
        std::size_t start = i + 1;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
        std::size_t end = start;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '>' && line[end] != '<' &&
               line[end] != '|') {
            ++end;
        }
        parsed.redirectTo = std::string(line.substr(start, end - start));
        i = end - 1;
    }
    return parsed;
}

std::string formatEntryTime(fs::file_time_type modified) {
    const auto system = std::chrono::file_clock::to_sys(modified);
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
    std::tm local{};
    localtime_r(&seconds, &local);
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %2d:%02d%c", local.tm_mon + 1, local.tm_mday, local.tm_year % 100,
                  hour12, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
    return text;
}

// One listing line: name in columns 1-8, extension in 10-12, size (or <DIR>) ending in column 21,
// date in 23-30, time in 32-37.
std::string listingLine(std::string_view name, bool isDirectory, std::uint64_t size, fs::file_time_type modified) {
    std::string base, ext;
    if (name == "." || name == "..") {
        base = std::string(name);
    } else {
        std::tie(base, ext) = splitExtension(upper(name));
    }
    char sizeText[24];
    if (isDirectory) {
        std::snprintf(sizeText, sizeof sizeText, " %-8s", "<DIR>");
    } else {
        std::snprintf(sizeText, sizeof sizeText, "%9llu", static_cast<unsigned long long>(size));
    }
    base.resize(std::max<std::size_t>(base.size(), 8), ' ');
    ext.resize(std::max<std::size_t>(ext.size(), 3), ' ');
    return base + " " + ext + sizeText + " " + formatEntryTime(modified);
}

// Copies one file's bytes onto an open output file, unchanged.
void appendFile(const DosDrive& drive, std::string_view dosPath, DosFile& out) {
    DosFile in = drive.open(dosPath, FileMode::Input);
    while (!in.eof()) out.write(in.readBytes(kCopyChunkBytes));
}

bool sameFile(const DosDrive& drive, std::string_view a, std::string_view b) {
    std::error_code ec;
    return fs::equivalent(drive.resolve(a), drive.resolve(b), ec);
}

// The files a COPY source names, in name order: a wildcard pattern, one file, or every file of
// a directory.
std::vector<std::string> expandSource(const DosDrive& drive, std::string_view source) {
    std::string pattern(source);
    if (!DosDrive::hasWildcards(pattern) && drive.isDirectory(pattern)) pattern = joinPath(pattern, "*.*");
    if (!DosDrive::hasWildcards(pattern)) {
        if (drive.exists(pattern) && !drive.isDirectory(pattern)) return {pattern};
        return {};
    }
    std::vector<std::string> files;
    const std::string directory = splitDirectory(pattern).first;
    try {
        for (const DirEntry& entry : drive.list(pattern)) {
            if (!entry.isDirectory) files.push_back(joinPath(directory, upper(entry.name)));
        }
    } catch (const DosError& error) {
        if (error.number() != kFileNotFound) throw;
    }
    return files;
}

using Words = std::vector<std::string>;

// Words of the form "/X" are switches; returns the others, or nullopt after an unknown switch.
std::optional<Words> takeSwitches(const Words& words, std::string_view known, Output& out) {
    Words rest;
    for (const std::string& word : words) {
        if (word.size() == 2 && word[0] == '/') {
            if (known.find(upper(word.substr(1))) == std::string_view::npos) {
                out.message("Invalid switch - " + word);
                return std::nullopt;
            }
            continue;
        }
        rest.push_back(word);
    }
    return rest;
}

int dirCommand(const DosDrive& drive, const Words& args, Output& out) {
    if (args.size() > 1) {
        out.message("Too many parameters - " + args[1]);
        return 1;
    }
    const std::string listing = dosDirectoryListing(drive, args.empty() ? std::string() : args[0]);
    out.text(listing);
    return listing.find("\r\nFile not found\r\n") == std::string::npos ? 0 : 1;
}

int copyCommand(const DosDrive& drive, const Words& args, Output& out) {
    // "a + b c" and "a+b c" are the same command: join the words and read the '+' joins.
    std::string joined;
    for (const std::string& word : args) {
        if (word.empty()) continue;
        const bool glue = !joined.empty() && (joined.back() == '+' || word.front() == '+');
        if (!joined.empty() && !glue) joined += ' ';
        joined += word;
    }
    const Words words = splitCommandWords(joined);
    if (words.empty()) {
        out.message("Required parameter missing");
        return 1;
    }
    if (words.size() > 2) {
        out.message("Too many parameters - " + words[2]);
        return 1;
    }
    Words pieces;
    for (std::size_t start = 0; start <= words[0].size();) {
        const auto plus = words[0].find('+', start);
        const std::string piece = words[0].substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    if (pieces.empty()) {
        out.message("Required parameter missing");
        return 1;
    }
    std::string destination = words.size() == 2 ? words[1] : (pieces.size() > 1 ? pieces[0] : ".");
    const bool destinationIsDirectory = drive.isDirectory(destination);
    const bool joining = pieces.size() > 1 ||
        (DosDrive::hasWildcards(pieces[0]) && words.size() == 2 && !destinationIsDirectory &&
         !DosDrive::hasWildcards(destination));
    const bool showNames = pieces.size() > 1 || DosDrive::hasWildcards(pieces[0]);

    Words sources;
    for (const std::string& piece : pieces) {
        for (std::string& file : expandSource(drive, piece)) sources.push_back(std::move(file));
    }
    if (sources.empty()) {
        out.message("File not found - " + pieces[0]);
        out.message(countLine(0, "copied"));
        return 1;
    }

    if (joining) {
        const std::string target =
            destinationIsDirectory ? joinPath(destination, splitDirectory(sources[0]).second) : destination;
        // The target, when it is also a source after the first, had its content replaced
        // before DOS read it; leave it out rather than join a copy of itself.
        Words parts;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (i > 0 && sameFile(drive, sources[i], target)) continue;
            parts.push_back(sources[i]);
        }
        drive.replaceFileWith(target, [&](DosFile& file) {
            for (const std::string& part : parts) appendFile(drive, part, file);
        });
        if (showNames) {
            for (const std::string& part : parts) out.message(upper(part));
        }
        out.message(countLine(1, "copied"));
        return 0;
    }

    int copied = 0;
    for (const std::string& source : sources) {
        const std::string name = splitDirectory(source).second;
        std::string target;
        if (destinationIsDirectory) {
            target = joinPath(destination, name);
        } else if (DosDrive::hasWildcards(destination)) {
            const auto [directory, pattern] = splitDirectory(destination);
            target = joinPath(directory, applyTemplate(pattern, name));
        } else {
            target = destination;
        }
        if (showNames) out.message(upper(source));
        if (sameFile(drive, source, target)) {
            out.message("File cannot be copied onto itself");
            continue;
        }
        drive.replaceFileWith(target, [&](DosFile& file) { appendFile(drive, source, file); });
        ++copied;
    }
    out.message(countLine(copied, "copied"));
    return copied > 0 ? 0 : 1;
}

int deleteCommand(const DosDrive& drive, const Words& args, Output& out) {
    if (args.empty()) {
        out.message("Required parameter missing");
        return 1;
    }
    if (args.size() > 1) {
        out.message("Too many parameters - " + args[1]);
        return 1;
    }
    std::string pattern = args[0];
    if (!DosDrive::hasWildcards(pattern) && drive.isDirectory(pattern)) pattern = joinPath(pattern, "*.*");
    drive.remove(pattern);
    return 0;
}

int renameCommand(const DosDrive& drive, const Words& args, Output& out) {
    if (args.size() != 2) {
        out.message(args.size() < 2 ? "Required parameter missing" : "Too many parameters - " + args[2]);
        return 1;
    }
    if (args[1].find_first_of("\\/:") != std::string::npos) {
        out.message("Invalid parameter");
        return 1;
    }
    const std::string directory = splitDirectory(args[0]).first;
    if (!DosDrive::hasWildcards(args[0])) {
        drive.rename(args[0], joinPath(directory, args[1]));
        return 0;
    }
    Words names;
    for (const DirEntry& entry : drive.list(args[0])) {
        if (!entry.isDirectory) names.push_back(entry.name);
    }
    int failed = 0;
    for (const std::string& name : names) {
        if (skipOnError([&] {
                drive.rename(joinPath(directory, name), joinPath(directory, applyTemplate(args[1], name)));
            }) != 0) {
            ++failed;
        }
    }
    if (failed > 0 || names.empty()) {
        out.message(dosMessageFor(kFileAlreadyExists));
        return 1;
    }
    return 0;
}

int typeCommand(const DosDrive& drive, const Words& args, Output& out) {
    if (args.size() != 1) {
        out.message(args.empty() ? "Required parameter missing" : "Too many parameters - " + args[1]);
        return 1;
    }
    if (DosDrive::hasWildcards(args[0])) {
        out.message("Invalid file name");
        return 1;
    }
    DosFile in = drive.open(args[0], FileMode::Input);
    while (!in.eof()) out.text(in.readBytes(kCopyChunkBytes));
    return 0;
}

int changeDirectoryCommand(DosDrive& drive, const Words& args, Output& out) {
    if (args.empty()) {
        out.line("C:" + drive.currentDirectory());
        return 0;
    }
    if (skipOnError([&] { drive.changeDirectory(args[0]); }) != 0) {
        out.message("Invalid directory");
        return 1;
    }
    return 0;
}

int makeDirectoryCommand(const DosDrive& drive, const Words& args, Output& out) {
    if (args.empty()) {
        out.message("Required parameter missing");
        return 1;
    }
    if (skipOnError([&] { drive.makeDirectory(args[0]); }) != 0) {
        out.message("Unable to create directory");
        return 1;
    }
    return 0;
}

int removeDirectoryCommand(const DosDrive& drive, const Words& args, Output& out) {
    if (args.empty()) {
        out.message("Required parameter missing");
        return 1;
    }
    if (skipOnError([&] { drive.removeDirectory(args[0]); }) != 0) {
        out.message("Invalid path, not directory,");
        out.message("or directory not empty");
        return 1;
    }
    return 0;
}

enum class Builtin { Dir, Copy, Delete, Rename, Type, ChangeDirectory, MakeDirectory, RemoveDirectory };

struct BuiltinName {
    std::string_view name;
    Builtin builtin;
    std::string_view switches;  // the switch letters it accepts (and ignores)
};

constexpr std::array<BuiltinName, 13> kBuiltins{{
    {"DIR", Builtin::Dir, "WPA"},
    {"COPY", Builtin::Copy, "ABVY"},
    {"DEL", Builtin::Delete, "P"},
    {"ERASE", Builtin::Delete, "P"},
    {"REN", Builtin::Rename, ""},
    {"RENAME", Builtin::Rename, ""},
    {"TYPE", Builtin::Type, ""},
    {"CD", Builtin::ChangeDirectory, ""},
    {"CHDIR", Builtin::ChangeDirectory, ""},
    {"MD", Builtin::MakeDirectory, ""},
    {"MKDIR", Builtin::MakeDirectory, ""},
    {"RD", Builtin::RemoveDirectory, ""},
    {"RMDIR", Builtin::RemoveDirectory, ""},
}};

// The built-in a command line starts with, and the rest of the line after its name. DOS reads
// "CD\", "CD..", "DIR/W" and "DIR>DIR" as the command followed by its argument.
std::optional<std::pair<BuiltinName, std::string>> findBuiltin(std::string_view line) {
    const std::string head = upper(line.substr(0, std::min<std::size_t>(line.size(), 8)));
    for (const BuiltinName& builtin : kBuiltins) {
        if (head.rfind(builtin.name, 0) != 0) continue;
        const std::size_t length = builtin.name.size();
        if (line.size() == length || std::string_view(" \t\\./").find(line[length]) != std::string_view::npos) {
            return std::make_pair(builtin, std::string(line.substr(length)));
        }
    }
    return std::nullopt;
}

int runBuiltin(Machine& machine, const BuiltinName& builtin, const Words& words, Output& out) {
    const std::optional<Words> args = takeSwitches(words, builtin.switches, out);
    if (!args) return 1;
    DosDrive& drive = machine.drive();
    switch (builtin.builtin) {
        case Builtin::Dir: return dirCommand(drive, *args, out);
        case Builtin::Copy: return copyCommand(drive, *args, out);
        case Builtin::Delete: return deleteCommand(drive, *args, out);
        case Builtin::Rename: return renameCommand(drive, *args, out);
        case Builtin::Type: return typeCommand(drive, *args, out);
        case Builtin::ChangeDirectory: return changeDirectoryCommand(drive, *args, out);
        case Builtin::MakeDirectory: return makeDirectoryCommand(drive, *args, out);
        case Builtin::RemoveDirectory: return removeDirectoryCommand(drive, *args, out);
    }
    return 1;
}

}  // namespace

std::string dosDirectoryListing(const DosDrive& drive, std::string_view dosPattern) {
    std::string pattern(trimBlanksAndTabs(dosPattern));
    if (pattern.empty() || (!DosDrive::hasWildcards(pattern) && drive.isDirectory(pattern))) {
        pattern = joinPath(pattern, "*.*");
    }
    auto [directory, namePattern] = splitDirectory(pattern);
    // DIR FOO lists FOO.* as DOS did; "FOO." is the name without extension only.
    if (namePattern.find('.') == std::string::npos) {
        namePattern += ".*";
        pattern = joinPath(directory, namePattern);
    }
    const std::string dosDirectory = drive.dosPathOf(directory.empty() ? std::string(".") : directory);
    const fs::path hostDirectory = drive.resolve(dosDirectory);
    if (!drive.isDirectory(dosDirectory)) throw DosError(kPathNotFound, "path not found: " + directory);

    std::string listing = " Volume in drive C is " + std::string(kVolumeLabel) + "\r\n";
    listing += " Directory of C:" + dosDirectory + "\r\n\r\n";

    int count = 0;
    std::error_code ec;
    if (dosDirectory != "\\" && DosDrive::matches(namePattern, ".")) {
        const fs::file_time_type modified = fs::last_write_time(hostDirectory, ec);
        listing += listingLine(".", true, 0, modified) + "\r\n";
        listing += listingLine("..", true, 0, fs::last_write_time(hostDirectory.parent_path(), ec)) + "\r\n";
        count += 2;
    }
    std::vector<DirEntry> entries;
    try {
        entries = drive.list(pattern);
    } catch (const DosError& error) {
        if (error.number() != kFileNotFound) throw;
    }
    for (const DirEntry& entry : entries) {
        listing += listingLine(entry.name, entry.isDirectory, entry.size, entry.modified) + "\r\n";
        ++count;
    }
    if (count == 0) return listing + "File not found\r\n";
    char total[80];
    std::snprintf(total, sizeof total, "%8d File(s) %9llu bytes free\r\n", count,
                  static_cast<unsigned long long>(drive.freeBytes(dosDirectory).value_or(0)));
    return listing + total;
}

std::string textForPager(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

bool hasLoneCarriageReturn(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return true;
    }
    return false;
}

std::vector<std::string> splitCommandWords(std::string_view commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

int runDosCommand(Machine& machine, std::string_view commandLine) {
    Output out(machine);
    const ParsedLine parsed = parseRedirection(trimBlanksAndTabs(commandLine));
    const std::string_view line = trimBlanksAndTabs(parsed.command);
    if (line.empty()) return 0;
    // "C:" alone changes to the only drive there is.
    if (line.size() == 2 && line[1] == ':' && (line[0] == 'C' || line[0] == 'c')) return 0;
    if (parsed.unsupported) {
        out.message("Input redirection and pipes are not supported");
        out.finish();
        return 1;
    }

    const auto builtin = findBuiltin(line);
    if (!builtin) {
        if (!parsed.redirectTo.empty()) {
            out.message("Output of a program cannot be redirected");
            out.finish();
            return 1;
        }
        const std::vector<std::string> argv = splitCommandWords(line);
        const std::optional<int> status = DosShell::startProgram(machine, argv);
        if (!status) {
            out.message("Bad command or file name");
            out.finish();
            return kFileNotFound;
        }
        return *status;
    }

    int status = 1;
    try {
        if (!parsed.redirectTo.empty()) out.redirect(machine.drive(), parsed.redirectTo, parsed.appendOutput);
        status = runBuiltin(machine, builtin->first, splitCommandWords(builtin->second), out);
        out.finish();
    } catch (const DosError& error) {
        out.message(dosMessageFor(error.number()));
        try {
            out.finish();
        } catch (const DosError&) {}
        status = 1;
    }
    return status;
}

}  // namespace meridian
