// The address tables the station learns from passing mail (ADDRS.BBS: full BBS addresses;
// ADDRESS.BBS: which station lives at which BBS), the state table STATES.ABB that reduces an
// address to one designator, and the reject list REJECT.MSG: their paths, their sizes and the
// decisions on their content, without I/O. The reception reads and writes them
// (reception/addresses.h); the maintenance repairs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace meridian {

namespace tablepath {
inline constexpr std::string_view kBbsAddresses = "\\BBS\\RELAY\\ADDRS.BBS";
inline constexpr std::string_view kHomeAddresses = "\\BBS\\RELAY\\ADDRESS.BBS";
inline constexpr std::string_view kStates = "\\BBS\\RELAY\\STATES.ABB";
inline constexpr std::string_view kRejects = "\\BBS\\RELAY\\REJECT.MSG";
}  // namespace tablepath

// The largest ADDRS.BBS text held in memory, and the cutting margins stated against it.
constexpr std::size_t kAddressTableCapacityBytes = 32'000;
constexpr std::size_t kAddressTableMarginBytes = 1'000;
constexpr std::size_t kAddressTableCutBytes = 14'000;
constexpr std::size_t kHomeSearchPieceBytes = 5'000;
constexpr std::uint64_t kHomeTableCutOverBytes = 50'000;
constexpr std::size_t kHomeTableKeepBytes = 10'000;
constexpr std::size_t kRLineMaxChars = 79;
constexpr std::size_t kLearnedAddressMaxChars = 30;
constexpr std::size_t kLearnedAddressMinChars = 11;

// --- pure decisions ----------------------------------------------------------------------------

// The @ address of an R: line: "R:920101/1200Z @:Q6UVW-2.#NCA.CA.USA.NA ..." gives
// "Q6UVW.#NCA.CA.USA.NA"; empty when the line has no "@".
std::string extractRAddress(std::string_view rLine);
// True when an R: line's address is one to append to ADDRS.BBS (given the loaded table).
bool worthLearning(std::string_view address, std::string_view loadedTable);
// The ADDRS.BBS line whose callsign (the text before its first ".") is `atBbs`, or nullopt.
// A line is given trimmed and without control bytes, and only when it is not longer than a
// configuration line may be (it goes into S lines).
std::optional<std::string> bbsAddressFor(std::string_view bbsAddresses, std::string_view atBbs);
// The ADDRESS.BBS line whose callsign (its first 6 characters up to a blank or "@") is `to`, or
// nullopt; given as bbsAddressFor gives its line.
std::optional<std::string> homeAddressFor(std::string_view homeAddresses, std::string_view to);
// True when a REJECT.MSG line longer than 2 characters occurs in the upper-cased S line.
bool rejectListMatches(std::string_view rejectContent, std::string_view upperSLine);
// The first STATES.ABB designator ("." + line, upper case) found in `value`, or `value` itself.
std::string reduceByStates(std::string_view statesContent, std::string_view value);

}  // namespace meridian
