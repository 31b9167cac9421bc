// The H command's text: one line a command, each short enough for a terminal of 80 columns
// (a line of 80 characters wraps on many, leaving an empty line after it).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace meridian {

constexpr std::size_t kHelpLineMaxChars = 79;

inline constexpr std::array<std::string_view, 22> kHelpLines = {
    "Commands (upper or lower case, arguments after a blank):",
    "L          list new messages since your last L",
    "L n        list messages from number n on",
    "LL n       list the last n messages",
    "LM         list messages to you",
    "LB         list bulletins",
    "L< call    list messages from call",
    "L> call    list messages to call",
    "L@ area    list messages at a BBS or area",
    "R n [n..]  read messages",
    "RM         read messages to you",
    "S call     send a message (also SP call @ bbs, SB category @ area,",
    "           ST zip @ area); give the subject, then the text, ended with",
    "           /EX or Ctrl-Z",
    "CB call    look up the address of a station or a BBS, for S",
    "K n [n..]  kill messages to or from you",
    "KM         kill all messages to you",
    "I          information about this station",
    "SYS        ask for the sysop's rights (answer five numbers from the password)",
    "N name     tell the station your name",
    "B          leave (also BYE)",
    "H or ?     this help",
};

}  // namespace meridian
