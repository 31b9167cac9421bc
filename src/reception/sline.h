// The S command a sending station announces a message with ("SB ALL @ USA < Q5LMN $1234_Q6UVW"):
// the character-by-character parse, the cleaning of its fields and the type-letter rules.
// Pure text in, values out; no I/O. The reception routine (receive_message.h) runs these in its order.
#pragma once

#include <string>
#include <string_view>

#include "common/text_rules.h"

namespace meridian {

// The fields of one S line.
struct SLineFields {
    std::string to;        // at most 6 characters after cleaning
    std::string at;        // at-BBS, at most 6
    std::string from;      // at most 6
    std::string bid;       // begins with "$"; empty for none
    std::string hSuffix;   // the at-field from its first "." on: ".CA.USA.NA"
    std::string hAddress;  // at + H-suffix, when there is an H-suffix
    std::string bidBbs;    // the BID's part after "_", up to ".", "-" or CR
    char givenType = 0;    // the letter after "S" ("E" counts as "B"); 0 when none
    char type = 0;         // the type so far; 0 when none yet
    bool atHasDigit = false;
    bool toHasDigit = false;
};

// The raw fields (to, at, from, BID, H-suffix) of an upper-cased S line, by the parse's states.
SLineFields parseSLineFields(std::string_view line);

// Trim to, at, from and BID; SYSOPS becomes SYSOP; H-address; cut to 6; BID-BBS.
void cleanSLineFields(SLineFields& fields, std::string_view ownCall);

// The given letter (the line's second character when its third is a blank) and the first type.
void applyTypeRules(SLineFields& fields, std::string_view line);

// Parse, clean and type an upper-cased S line. Control bytes (below 32, and 127) are taken out
// of the line first: no field the store keeps, and later sends to a TNC, carries one.
SLineFields readSLine(std::string_view line, std::string_view ownCall);

// True when the BID is one the known-BID test applies to ("_" or "-" in it, or more than 4
// characters with its "$").
bool bidWorthChecking(std::string_view bid);

// The later type adjustment: "B" when neither at nor to holds a digit, when to is "ALL",
// or when the given letter is "T". `fields.type` is changed.
void adjustTypeForBulletins(SLineFields& fields);

// The type that is stored: the given letter, else the computed type, else "A".
char finalType(const SLineFields& fields);

}  // namespace meridian
