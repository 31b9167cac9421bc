// The names a transfer works with: which names are binary files, which names may be written
// or read (never outside the drive, never a device, never the station's own files), and the
// PRINT USING figures the transfer screens show.
#include <algorithm>
#include <array>

#include "common/text_rules.h"
#include "platform/errors.h"
#include "platform/shell.h"
#include "transfer/transfer.h"

namespace meridian {

namespace {

// Configuration and state files of \MERIDIAN that no capture or download may replace: every
// file the programs read there (the PBBS program's too; SYSOP.PWD holds the sysop password).
constexpr std::array<std::string_view, 31> kStationFiles = {
    "PBBS.CNF",    "COMPORT.SET",  "TNCPARMS.SET", "FWD.TIM",    "PROT.TIM",   "MAIL.HLD",   "OPTION.BAT",
    "MT.CNF",      "LIMIT.MSG",    "CHANGE.TO",    "CHANGE.AT",  "RELAY.BBS",  "PORT2.BBS",  "SUBPORT.TNC",
    "MESSAGE.HLD", "ADDRS.BBS",    "ADDRESS.BBS",  "STATES.ABB", "REJECT.MSG", "MY-ADD.HAD", "COUNT.MSG",
    "WHO.CON",     "HOLDING.MSG",  "SCRNDMP.TXT",  "LOGO.TXT",   "INFO.TXT",   "PBBS.SET",   "SYSOP.PWD",
    "WHAT.NEW",    "TNCBANNR.SET", "STATION.LOG",
};

// One of the outside programs the station runs from \MERIDIAN (EDITOR.EXE, LIST.BAT ...).
bool isStationTool(std::string_view file) {
    std::string_view stem = file;
    for (const std::string_view extension : kProgramExtensions) {
        if (stem.size() > extension.size() && stem.substr(stem.size() - extension.size()) == extension) {
            stem.remove_suffix(extension.size());
            break;
        }
    }
    return std::find(kStationTools.begin(), kStationTools.end(), stem) != kStationTools.end();
}

// Directories whose files belong to the message store and the forwarder.
constexpr std::array<std::string_view, 3> kStationDirectories = {"\\MSG\\", "\\BBS\\RELAY\\", "\\BBS\\MFR\\"};

constexpr std::array<std::string_view, 5> kDeviceNames = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};

bool isDeviceName(std::string_view part) {
    std::string base = upperCase(part.substr(0, part.find('.')));
    if (std::find(kDeviceNames.begin(), kDeviceNames.end(), base) != kDeviceNames.end()) return true;
    if (base.size() == 4 && (startsWith(base, "COM") || startsWith(base, "LPT")) && base[3] >= '0' && base[3] <= '9') {
        return true;
    }
    return false;
}

// The checks both directions share; on success `dosPath` is the absolute DOS form.
std::optional<std::string> refusedName(const DosDrive& drive, std::string_view name, std::string& dosPath) {
    if (name.empty()) return "No file name given.";
    if (name.size() > kTransferNameLimit) {
        return "Name too long, at most " + std::to_string(kTransferNameLimit) + " characters.";
    }
    std::string text(name);
    std::replace(text.begin(), text.end(), '/', '\\');
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\\', start);
        const std::string_view part =
            std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return "No \"..\" in a file name, please.";
        if (isDeviceName(part.substr(part.find(':') == std::string_view::npos ? 0 : part.find(':') + 1))) {
            return "That is a device, not a file.";
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!text.empty() && text.back() == '\\') return "That is a directory, not a file.";
    try {
        dosPath = drive.dosPathOf(text);
    } catch (const DosError& error) {
        return "Not a file name (ERROR #" + std::to_string(error.number()) + ").";
    }
    if (drive.isDirectory(dosPath)) return "That is a directory, not a file.";
    return std::nullopt;
}

}  // namespace

bool isBinaryName(std::string_view name) {
    const std::string upper = upperCase(name);
    return contains(upper, ".EXE") || contains(upper, "ARC") || contains(upper, ".COM") || contains(upper, ".ZIP");
}

std::optional<std::string> refusedWriteName(const DosDrive& drive, std::string_view name) {
    std::string dosPath;
    if (auto reason = refusedName(drive, name, dosPath)) return reason;
    for (std::string_view directory : kStationDirectories) {
        if (startsWith(dosPath, directory))
            return "The station's own files are in " + std::string(directory.substr(0, directory.size() - 1)) + ".";
    }
    const std::string_view home = "\\MERIDIAN\\";
    if (startsWith(dosPath, home)) {
        const std::string file = dosPath.substr(home.size());
        if (std::find(kStationFiles.begin(), kStationFiles.end(), file) != kStationFiles.end()) {
            return file + " is one of the station's own files.";
        }
        if (isStationTool(file)) return file + " would be run as one of the station's programs.";
    }
    return std::nullopt;
}

std::optional<std::string> refusedReadName(const DosDrive& drive, std::string_view name) {
    std::string dosPath;
    return refusedName(drive, name, dosPath);
}

std::string usingCommas(std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    if (out.size() < width) out.insert(0, width - out.size(), ' ');
    return out;
}

}  // namespace meridian
