// The R and RM commands: a message with the header block a reader expects (number, type, date,
// from, to @ at-BBS, subject, BID) and its body from \MSG\<n>.MSG after the stored header.
// Personal mail only for its sender, its addressee and the operator. The formatting is pure;
// readMessages reads the store and sends the lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pbbs/pbbs_state.h"
#include "store/store.h"

namespace meridian {

// Lines of the stored header block at the top of every message file.
constexpr std::size_t kStoredHeaderLines = 7;

// The message's BID: the last BID.NUM line whose leading number is `number` (from its "$"
// on), else the "### Id: " line of the message file when it holds more than the number itself;
// empty when there is none.
std::string messageBid(std::string_view bidList, long number, std::string_view messageFile);

// The header block shown above the body.
std::vector<std::string> readerHeader(const DirectoryEntry& entry, std::string_view bid);

// The body lines of a message file: everything after the stored header, the closing line of
// one blank left out.
std::vector<std::string> messageBody(std::string_view messageFile);

// R n [n ...]: each message the caller may read, or the answer why not.
void readMessages(Pbbs& pbbs, const std::vector<long>& numbers);
// RM: the messages to the caller, oldest first, at most the numbers one R takes.
void readMessagesForCaller(Pbbs& pbbs);

}  // namespace meridian
