// The address tables the station learns from passing mail (ADDRS.BBS: full BBS addresses;
// ADDRESS.BBS: which station lives at which BBS), the state table STATES.ABB that reduces an
// address to one designator, and the reject list REJECT.MSG. The pure decisions are separate
// functions; the operations read and write the tables through the store's files.
// The console's inversion and repair of the tables is not here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reception/reception_io.h"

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

// ADDRS.BBS as held during one reception.
struct LoadedAddressTable {
    std::string text;
};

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

// --- operations --------------------------------------------------------------------------------

// Read ADDRS.BBS into the table, cutting the file when it is over the capacity (or when a
// failure was already counted and the file is over the cut size).
void loadAddressTable(ReceptionContext& context, LoadedAddressTable& table);
// Append the message's H-address when the table does not hold it; in forward mode the table
// is loaded again afterwards.
void learnHAddress(ReceptionContext& context, LoadedAddressTable& table, std::string_view hAddress);
// Forward mode: learn the address of one R: line (already extracted).
void learnFromRLine(ReceptionContext& context, LoadedAddressTable& table, std::string_view address);
// User mode: the first ADDRS.BBS line that holds `at`.
std::optional<std::string> findHAddress(ReceptionContext& context, std::string_view at);
// Learn the sender's home address at the end of a reception. Returns ADDRESS.BBS's length as
// measured before learning (0 when missing), for cutAddressFile.
std::uint64_t learnHomeAddress(ReceptionContext& context, std::string_view from, std::string_view origin,
                               std::string_view bidBbs);
// Cut ADDRESS.BBS to its first 10000 bytes when it was over 50000 before learning.
void cutAddressFile(ReceptionContext& context, std::uint64_t lengthBeforeLearning);
// User mode: the reject-list test, with its message when the list cannot be read.
bool rejectedByList(ReceptionContext& context, std::string_view upperSLine);
// Reduce an H-suffix with STATES.ABB. False when the file failed (the routing step then stops).
bool reduceToDesignator(ReceptionContext& context, std::string& value);

}  // namespace meridian
