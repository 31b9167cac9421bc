// Outgoing message preparation: before RELAY offers a listed message to a neighbour, whether it
// goes at all, and the fields of its S line (offered type, destination, From, BID). The rules are
// one pure function over texts read beforehand; prepareMessage reads the files, shows and logs
// what the rules decided. Sending the S line and reading the answer belong to the dialogue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/relay_state.h"
#include "store/store.h"

namespace meridian {

// Why a list entry is not offered. All but Unreadable handle it: it then leaves the list.
enum class SkipReason {
    Hole,              // an empty or "0" line: carried in the list, never shown
    NoMessageFile,     // the message file is missing or shorter than 5 bytes: "No message found!"
    NotInDirectory,    // not in MESSAGE.FWD: dropped without a word
    NotForAnotherBbs,  // no @BBS, or @ the own BBS
    Held,              // MESSAGE.HLD names its From, To or @BBS
    NoBid,             // a bulletin (or mail to no callsign) without a BID
    Unreadable,        // its message file or a table the rules need could not be read: it stays
                       // listed for the next run (only a read that succeeded says what is absent)
};

// A message to offer, as the dialogue needs it.
struct OutgoingMessage {
    long number = 0;
    std::string directoryLine;  // as read from MESSAGE.FWD, for the sent log
    std::string offeredType;    // the letter after "S": "P", "B", "T" ...; empty for a stored "A"
    std::string workingType;    // the classification's type; "B" for everything sent as a bulletin
    std::string to;
    std::string atBbs;  // completed from ADDRS.BBS when that table knew the BBS
    std::string from;
    std::string subject;
    std::string addressLine;  // the ADDRESS.BBS line that gave the destination, or empty
    std::string sLine;        // "SP Q3RST @ Q6UVW.CA.USA.NA", without the From and BID
    std::string bid;          // "$123_Q6UVW", or empty
    bool atHasDigit = false;  // the stored @BBS holds a digit
    bool toHasDigit = false;  // the stored To holds a digit
    std::string content;      // the message file as read whole, whose body is sent
};

// The line RELAY sends: S line, " < ", From, a blank, the BID (so it ends in a blank without one).
std::string offerLine(const OutgoingMessage& message);
// Delivered personal mail to a callsign is killed afterwards: To holds a digit, not a bulletin.
bool killedAfterDelivery(const OutgoingMessage& message);

struct OutgoingDecision {
    std::optional<SkipReason> skip;  // nullopt: send `message`
    OutgoingMessage message;
};

// The tables the rules read, each asked for only when a rule needs it. A missing file is "";
// a table that cannot be read throws DosError, and the decision is not made.
struct OutgoingTables {
    std::function<std::string()> holdLine;       // the first line of MESSAGE.HLD
    std::function<std::string()> bbsAddresses;   // ADDRS.BBS
    std::function<std::string()> homeAddresses;  // ADDRESS.BBS
    std::function<std::string()> bidList;        // BID.NUM
};

// The first table line whose leading number equals the entry's; nullptr when none.
const std::string* findDirectoryLine(const std::vector<std::string>& table, std::string_view entry);

// The rules, in their order: message file, fields, own BBS, hold, classification, address
// completion, S line, BID, BID requirement. `messageFileBytes` is 0 for a missing file.
OutgoingDecision decideOutgoing(std::string_view entry, const std::string* directoryLine,
                                std::uint64_t messageFileBytes, std::string_view ownCall, const OutgoingTables& tables);

// The address completion on its own is the table's: bbsAddressFor and homeAddressFor
// (reception/addresses.h).
// The BID text of a message: from the "$" of its BID.NUM line to the end; empty for none.
std::string bidFor(std::string_view bidList, long number);

// MESSAGE.FWD's non-empty lines into `relay.directoryTable` (a missing file gives none). False
// when the file could not be read (the failure is counted): the table then says nothing.
bool loadDirectoryTable(Relay& relay);
bool loadDirectoryTable(Relay& relay, StoreFiles& files);

// Prepare list position `position` (1-based) of `relay.neighbourList`: sets `forwardMode` and
// `addressedTnc` to 0, shows the memory status and the directory line, decides, and for a
// skipped entry shows and logs what the operator must know (HOLDING.MSG, NO-BID.MSG). A file
// that cannot be read is counted as an error and makes the entry Unreadable.
OutgoingDecision prepareMessage(Relay& relay, int position);
OutgoingDecision prepareMessage(Relay& relay, int position, StoreFiles& files);

}  // namespace meridian
