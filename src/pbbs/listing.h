// The L commands: which MESSAGE.DAT lines a caller sees, newest first, with personal mail only
// for those who may read it, and the bound on one listing. The selection is pure; listMessages
// reads the directory and the caller's record and sends the lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pbbs/commands.h"
#include "pbbs/pbbs_state.h"
#include "store/store.h"

namespace meridian {

// Mail "to you": addressed to the caller's call, and for one who holds the sysop's rights (the
// operator at the keyboard, a caller after SYS) also to SYSOP, where the station's own mail goes.
bool addressedTo(const DirectoryEntry& entry, std::string_view callerBase, bool sysopRights);

// Who may see (list or read) a message: a bulletin everyone; personal mail (every type but
// "B", as the store counts it) its sender, its addressee and the operator at the keyboard; mail
// to SYSOP also one who holds the sysop's rights.
bool mayRead(const DirectoryEntry& entry, std::string_view callerBase, bool operatorAsks, bool sysopRights = false);

// One directory line as the directory holds it and as it reads.
struct DirectoryLine {
    std::string text;  // as stored, trailing blanks trimmed
    DirectoryEntry entry;
};
// The lines of MESSAGE.DAT that begin with a message number.
std::vector<DirectoryLine> directoryLines(std::string_view directoryContent);

struct Listing {
    std::vector<std::string> lines;  // newest first, at most the bound
    std::size_t notShown = 0;        // lines that matched beyond the bound
    long highestListed = 0;          // the highest number among `lines`; 0 when none
};
// The lines of MESSAGE.DAT a listing shows. `lastListed` is the caller's number for L.
Listing selectListing(std::string_view directoryContent, const ListQuery& query, std::string_view callerBase,
                      bool operatorAsks, long lastListed, std::size_t maxLines = kListMaxLines,
                      bool sysopRights = false);

// The whole L command: the heading and the lines, or "No messages."; for L the caller's
// last-listed number moves on to the highest listed.
void listMessages(Pbbs& pbbs, const ListQuery& query);

// The number of messages to the caller (addressedTo), for the greeting.
std::size_t messagesForCaller(std::string_view directoryContent, std::string_view callerBase, bool sysopRights);

// MESSAGE.DAT's content; empty when it is missing or cannot be read.
std::string readDirectory(Machine& machine);

}  // namespace meridian
