// A new station for an operator's first day: a few questions (callsign, location, TNC device,
// own route, a first neighbour if there is one), answered on a stream, and the complete station
// written from the sample's files with those values in every line that carries them: PBBS.CNF,
// MT.CNF, LOGO.TXT, COMPORT.SET, MY-ADD.HAD, RELAY.BBS and the neighbour's connect script. The
// sample's mail and its made-up neighbours stay behind.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace meridian {

struct StationAnswers {
    std::string callsign;   // the station's call without SSID, upper case
    std::string location;   // the town for the R: lines
    std::string zip;        // may be empty
    std::string device;     // TNC 1 as COMPORT.SET names it, ending in ":"
    std::string ownRoute;   // the hierarchical route, "#NCA.CA.USA.NA"
    std::string neighbour;  // a neighbour BBS's call; empty: none yet
};

// Each check takes an answer as typed and gives the value to keep, or the reason it is refused.
struct Checked {
    std::optional<std::string> value;
    std::string refusal;
};
Checked checkCallsign(std::string_view answer);
Checked checkLocation(std::string_view answer);
Checked checkZip(std::string_view answer);
Checked checkDevice(std::string_view answer);
Checked checkOwnRoute(std::string_view answer);
Checked checkNeighbour(std::string_view answer, std::string_view ownCall);

// Asks the questions on `out`, reading one line per answer from `in`; a refused answer is
// explained and asked again. nullopt when the input ends first.
std::optional<StationAnswers> askStationQuestions(std::istream& in, std::ostream& out);

// Writes the station below `root` (created when missing). Refused with std::runtime_error when
// the directory already holds a station (\MERIDIAN\PBBS.CNF); a file that is already there is
// never replaced. Returns what it kept as it was.
std::vector<std::string> writeNewStation(const std::filesystem::path& root, const StationAnswers& answers);

// "meridian --init DIR": the questions, then the station; the exit status (0 done, 1 not).
int initStationCommand(const std::filesystem::path& root, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace meridian
