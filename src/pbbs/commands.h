// A caller's command line taken apart: the command letter (or word), its message numbers,
// checked, and its text argument. Pure text in, a command out; no I/O. What each command does is
// in its own file (listing, reading, sending, killing, caller_records, info).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridian {

// The most message numbers one R or K command takes, and the most lines one listing shows.
constexpr std::size_t kNumbersPerCommand = 10;
constexpr std::size_t kListMaxLines = 50;
constexpr std::size_t kNameMaxChars = 20;

enum class CommandKind {
    Empty,          // nothing typed
    Help,           // H, ?
    List,           // L and its forms
    Read,           // R n [n ...]
    ReadMine,       // RM
    Send,           // S, SP, SB, ST
    Kill,           // K n [n ...]
    KillMine,       // KM
    Info,           // I
    Name,           // N name
    Sysop,          // SYS
    AddressLookup,  // CB call
    Bye,            // B, BYE
    Unknown,
    Invalid,  // a known command with a bad argument; `error` says what is wrong
};

enum class ListKind {
    New,         // L: newer than the caller's last-listed number
    FromNumber,  // L n
    Last,        // LL n
    Mine,        // LM
    Bulletins,   // LB
    FromCall,    // L< call
    ToCall,      // L> call
    AtArea,      // L@ area
};

struct ListQuery {
    ListKind kind = ListKind::New;
    long number = 0;   // L n, LL n
    std::string text;  // the call or area, upper case
};

struct Command {
    CommandKind kind = CommandKind::Empty;
    ListQuery list;
    std::vector<long> numbers;  // R, K
    std::string argument;       // N: the name; S: the whole line; CB: the call, upper case
    std::string error;          // Invalid: the answer for the caller
};

// A message number as a caller may give it: digits only, 1 to 999999.
std::optional<long> messageNumber(std::string_view word);

// The blank-separated words of a line.
std::vector<std::string> splitWords(std::string_view line);

// The command in a caller's line (control bytes already taken out).
Command parseCommand(std::string_view line);

}  // namespace meridian
