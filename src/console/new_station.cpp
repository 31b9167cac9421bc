// A new station from the sample's files: the questions with their checks, and the files written
// with the operator's values.
#include "console/new_station.h"

#include <cctype>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "console/startup.h"
#include "console/station_template.h"
#include "platform/drive.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "platform/text.h"
#include "store/store.h"

namespace meridian {

namespace {

// The sample's own values, which a new station's values replace.
constexpr std::string_view kSampleCall = "N0CALL";
// The files of the sample a new station takes (the rest are its mail and its neighbours).
const std::vector<std::string> kTakenFiles{"MERIDIAN/PBBS.CNF", "MERIDIAN/MT.CNF", "MERIDIAN/LOGO.TXT",
                                           "MERIDIAN/FWD.TIM", "MERIDIAN/TNCPARMS.SET"};
// PBBS.CNF's second section, counted from its marker line: location, ZIP, own route.
constexpr int kLocationLine = 4;
constexpr int kZipLine = 5;
constexpr int kOwnRouteLine = 21;
// MT.CNF line 4: "*" hands captured messages to no forward list.
constexpr int kThiefForwardLine = 4;
constexpr std::size_t kMaxTextAnswer = 40;

Checked refused(std::string why) {
    return {std::nullopt, std::move(why)};
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

bool printable(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 32 || c == 127) return false;
    }
    return true;
}

// A base callsign: 3 to 6 letters and digits, a digit in it and a letter at its end.
bool looksLikeCallsign(std::string_view call) {
    if (call.size() < 3 || call.size() > 6) return false;
    bool digit = false;
    for (char c : call) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = true;
        else if (!std::isupper(static_cast<unsigned char>(c)))
            return false;
    }
    return digit && std::isupper(static_cast<unsigned char>(call.back()));
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string pbbsCnfFor(const std::string& sample, const StationAnswers& a) {
    std::vector<std::string> lines = splitLines(replacedAll(sample, kSampleCall, a.callsign));
    std::size_t marker = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (contains(lines[i], "*** EOF") || contains(lines[i], "*** eof")) {
            marker = i;
            break;
        }
    }
    if (marker + kOwnRouteLine >= lines.size()) throw std::runtime_error("the sample PBBS.CNF has no second section");
    lines[marker + kLocationLine] = a.location;
    lines[marker + kZipLine] = a.zip;
    lines[marker + kOwnRouteLine] = a.ownRoute;
    return joinLines(lines);
}

std::string mtCnfFor(const std::string& sample, const StationAnswers& a) {
    std::vector<std::string> lines = splitLines(replacedAll(sample, kSampleCall, a.callsign));
    if (lines.size() < static_cast<std::size_t>(kThiefForwardLine))
        throw std::runtime_error("the sample MT.CNF is short");
    lines[kThiefForwardLine - 1] = "*";
    return joinLines(lines);
}

// The whole content of each file of the new station, by DOS path.
std::vector<std::pair<std::string, std::string>> stationFiles(const StationAnswers& a) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const TemplateFile& file : stationTemplate()) {
        bool taken = false;
        for (const std::string& name : kTakenFiles) taken = taken || file.path == name;
        if (!taken) continue;
        std::string content;
        if (file.path == "MERIDIAN/PBBS.CNF")
            content = pbbsCnfFor(file.bytes, a);
        else if (file.path == "MERIDIAN/MT.CNF")
            content = mtCnfFor(file.bytes, a);
        else
            content = replacedAll(file.bytes, kSampleCall, a.callsign);
        std::string dosPath = "\\" + file.path;
        for (char& c : dosPath)
            if (c == '/') c = '\\';
        files.emplace_back(dosPath, content);
    }
    files.emplace_back("\\MERIDIAN\\COMPORT.SET", joinLines({a.device, kComportDefaults[1], "1", "2"}));
    files.emplace_back("\\MERIDIAN\\MY-ADD.HAD", joinLines({a.ownRoute}));
    files.emplace_back("\\MERIDIAN\\COUNT.MSG", joinLines({" 0"}));
    files.emplace_back("\\MSG\\MESSAGE.DAT", "");
    if (a.neighbour.empty()) {
        files.emplace_back("\\MERIDIAN\\RELAY.BBS", "");
    } else {
        std::string line = a.neighbour;
        line.resize(6, ' ');
        files.emplace_back("\\MERIDIAN\\RELAY.BBS", joinLines({line + " " + a.neighbour}));
        files.emplace_back("\\BBS\\MFR\\" + a.neighbour + ".CON", joinLines({"C " + a.neighbour}));
    }
    return files;
}

struct Question {
    const char* prompt;
    std::string StationAnswers::*field;
};

}  // namespace

Checked checkCallsign(std::string_view answer) {
    const std::string call = upperCase(trimmed(answer));
    if (call.empty()) return refused("the station needs its callsign");
    if (call.find('-') != std::string::npos) return refused("give the callsign without an SSID (no \"-\")");
    if (!looksLikeCallsign(call))
        return refused("\"" + call +
                       "\" is not a callsign (3 to 6 letters and digits with a digit, ending in a letter)");
    if (call == kSampleCall) return refused("N0CALL is the sample's made-up call; give the station's own");
    return {call, ""};
}

Checked checkLocation(std::string_view answer) {
    const std::string text = trimmed(answer);
    if (text.empty()) return refused("the location is shown in the R: line of every message; give the town");
    if (text.size() > kMaxTextAnswer || !printable(text))
        return refused("at most " + std::to_string(kMaxTextAnswer) + " plain characters");
    return {text, ""};
}

Checked checkZip(std::string_view answer) {
    const std::string text = trimmed(answer);
    if (text.size() > 10 || !printable(text) || text.find(' ') != std::string::npos)
        return refused("at most 10 characters without blanks (or nothing)");
    return {text, ""};
}

Checked checkDevice(std::string_view answer) {
    std::string device = trimmed(answer);
    if (device.empty()) return refused("the station needs its TNC's device");
    if (device.back() != ':') device += ':';
    if (device.find_first_of(" ,") != std::string::npos || !printable(device))
        return refused("a device name has no blanks or commas");
    const std::string upper = upperCase(device);
    const bool comPort =
        upper.size() > 4 && startsWith(upper, "COM") && upper.find_first_not_of("0123456789", 3) == upper.size() - 1;
    const bool path = device.front() == '/';
    const bool tcp = startsWith(device, "tcp:");
    if (!comPort && !path && !tcp) return refused("name COM1, a device path such as /dev/ttyUSB0, or tcp:HOST:PORT");
    try {
        parseOpenText(device + "9600,N,8,1,CS0,DS0,CD0");
    } catch (const DosError& error) {
        return refused(std::string("no line can be opened as \"") + device + "\" (" + error.what() + ")");
    }
    return {device, ""};
}

Checked checkOwnRoute(std::string_view answer) {
    const std::string route = upperCase(trimmed(answer));
    if (route.empty()) return refused("give the station's route, such as #NCA.CA.USA.NA");
    if (route.size() > kMaxTextAnswer ||
        route.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.#-") != std::string::npos)
        return refused("a route is letters, digits, \".\" and \"#\", such as #NCA.CA.USA.NA");
    return {route, ""};
}

Checked checkNeighbour(std::string_view answer, std::string_view ownCall) {
    const std::string call = upperCase(trimmed(answer));
    if (call.empty()) return {std::string(), ""};
    if (!looksLikeCallsign(call)) return refused("\"" + call + "\" is not a callsign (without SSID)");
    if (call == ownCall) return refused("that is the station's own call");
    return {call, ""};
}

std::optional<StationAnswers> askStationQuestions(std::istream& in, std::ostream& out) {
    StationAnswers answers;
    const Question questions[] = {
        {"Callsign of the station (without SSID): ", &StationAnswers::callsign},
        {"Location (the town, for the R: line of every message): ", &StationAnswers::location},
        {"ZIP or postcode (Enter for none): ", &StationAnswers::zip},
        {"Device of the TNC (/dev/ttyUSB0, COM1, tcp:HOST:PORT): ", &StationAnswers::device},
        {"The station's own route (such as #NCA.CA.USA.NA): ", &StationAnswers::ownRoute},
        {"A neighbour BBS to forward to (its call; Enter for none yet): ", &StationAnswers::neighbour},
    };
    for (const Question& question : questions) {
        for (;;) {
            out << question.prompt << std::flush;
            std::string line;
            if (!std::getline(in, line)) {
                out << "\n";
                return std::nullopt;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Checked checked;
            if (question.field == &StationAnswers::callsign)
                checked = checkCallsign(line);
            else if (question.field == &StationAnswers::location)
                checked = checkLocation(line);
            else if (question.field == &StationAnswers::zip)
                checked = checkZip(line);
            else if (question.field == &StationAnswers::device)
                checked = checkDevice(line);
            else if (question.field == &StationAnswers::ownRoute)
                checked = checkOwnRoute(line);
            else
                checked = checkNeighbour(line, answers.callsign);
            if (checked.value) {
                answers.*question.field = *checked.value;
                break;
            }
            out << "  Not taken: " << checked.refusal << ".\n";
        }
    }
    return answers;
}

std::vector<std::string> writeNewStation(const std::filesystem::path& root, const StationAnswers& answers) {
    const std::vector<std::pair<std::string, std::string>> files = stationFiles(answers);
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error) throw std::runtime_error("cannot make " + root.string() + ": " + error.message());
    DosDrive drive(root);
    if (drive.exists("\\MERIDIAN\\PBBS.CNF"))
        throw std::runtime_error(root.string() + " already holds a station (MERIDIAN/PBBS.CNF); nothing was changed");
    std::vector<std::string> directories{"\\MERIDIAN"};
    directories.insert(directories.end(), kStationDirectories.begin(), kStationDirectories.end());
    for (const std::string& directory : directories) {
        if (!drive.isDirectory(directory)) drive.makeDirectory(directory);
    }
    std::vector<std::string> kept;
    // PBBS.CNF last: a station that is not whole has none, so it is never started half made.
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (file->first == "\\MERIDIAN\\PBBS.CNF") continue;
        if (drive.exists(file->first)) {
            kept.push_back(file->first);
            continue;
        }
        drive.replaceFile(file->first, file->second);
    }
    for (const auto& [path, content] : files) {
        if (path == "\\MERIDIAN\\PBBS.CNF") drive.replaceFile(path, content);
    }
    return kept;
}

int initStationCommand(const std::filesystem::path& root, std::istream& in, std::ostream& out, std::ostream& err) {
    const std::filesystem::path absolute = std::filesystem::absolute(root);
    if (std::filesystem::exists(absolute) && DosDrive(absolute).exists("\\MERIDIAN\\PBBS.CNF")) {
        err << "meridian: " << absolute.string()
            << " already holds a station (MERIDIAN/PBBS.CNF); nothing was changed\n";
        return 1;
    }
    out << "A new MERIDIAN station in " << absolute.string() << ".\n";
    const std::optional<StationAnswers> answers = askStationQuestions(in, out);
    if (!answers) {
        err << "meridian: the answers ended before the last question; nothing was written\n";
        return 1;
    }
    try {
        const std::vector<std::string> kept = writeNewStation(absolute, *answers);
        out << "The station " << answers->callsign << " is written in " << absolute.string() << ".\n";
        for (const std::string& path : kept) out << "  " << path << " was there already and is kept as it was.\n";
        out << "Start it with:  MERIDIAN_ROOT=" << absolute.string() << " meridian\n"
            << "What else to look at (the TNC's set-up lines, the forwarding hours): docs/configuration.md.\n";
        return 0;
    } catch (const std::exception& error) {
        err << "meridian: " << error.what() << "\n";
        return 1;
    } catch (...) {
        err << "meridian: the station could not be written\n";
        return 1;
    }
}

}  // namespace meridian
