// Message search (ALT R): the SEARCH menu, the scan of every message file of \MSG for a text
// and the paged display of each file that holds it. The console's frame around it (the READ
// window, the drain, the colours) is console/keys'; the outside reader DR is the shell's.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace meridian {

constexpr std::size_t kSearchTextLength = 10;  // characters of the operator's answer kept
constexpr int kSearchPageLines = 21;           // lines shown between two "More?" prompts
constexpr std::size_t kSearchIgnoredTail = 3;  // the last bytes of a file the match does not see
// A message line is shown in pieces of at most this many bytes (the old string limit).
constexpr std::size_t kSearchShownLineBytes = 255;

// The directory list the search makes with "DIR>DIR" in \MSG, and removes when it is left.
inline constexpr std::string_view kSearchListFile = "\\MSG\\DIR";

// ALT R: the menu until "Q" (or an empty answer). Ends with the list removed and \MERIDIAN
// current, also when a hot key takes control away in the middle.
void searchMessages(Console& console);

// The search text of an answer: upper case, cut to its first 10 characters.
std::string searchTextOf(std::string_view answer);

// The message file a line of the directory list names ("123.MSG"), or "" for a line the scan
// passes over (the heading, the totals, names without "MSG").
std::string listedMessageFile(std::string_view listingLine);

// True when the file, upper-cased and without its last 3 bytes, holds `text` (already upper
// case). The file is read in pieces, so its size does not matter; a file of fewer than 3
// bytes, or one that cannot be read, holds nothing.
bool messageFileHolds(const DosDrive& drive, std::string_view dosPath, std::string_view text);

}  // namespace meridian
