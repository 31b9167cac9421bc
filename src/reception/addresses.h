// The reception's use of the address tables, the state table and the reject list: it reads them
// and learns addresses through the store's files. Their paths and the decisions on their content
// are the store's (store/address_tables.h); the console's inversion and repair is not here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reception/reception_io.h"
#include "store/address_tables.h"

namespace meridian {

// ADDRS.BBS as held during one reception.
struct LoadedAddressTable {
    std::string text;
};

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
