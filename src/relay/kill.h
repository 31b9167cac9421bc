// Killing delivered personal mail ("K 12 15 " in `commandLine`) out of the message directory, and
// the purge of a message base whose directory has become empty. The plan of a kill is pure; the
// routine writes the new directory whole, puts it in place in one rename, and only then deletes
// the message files and writes COUNT.MSG, so a failure or a crash leaves the old directory or
// the new one. Who is killed (the dialogue's kill list) is decided elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/store.h"
#include "relay/relay_state.h"

namespace meridian {

inline constexpr std::string_view kDirectoryWorkFile = "\\MSG\\MESSAGE.TMP";

// The numbers of a kill command with a blank before and after, so each stands between blanks:
// "K 12 15 " gives " 12 15  ".
std::string killNumberList(std::string_view commandLine);

// A directory line as a fixed field of 80 characters: cut, or padded with blanks.
std::string fixedDirectoryRecord(std::string_view line);

struct KillPlan {
    std::vector<std::string> keptRecords;     // 80-character records of the new directory
    std::vector<std::string> killedRecords;   // 80-character records taken out
    std::vector<long> killedNumbers;          // their numbers, in directory order
};
// Records whose leading number stands between blanks in `numberList` are killed; the others are
// kept when they begin with a number above 0 and dropped when they do not.
KillPlan planKill(std::string_view directoryContent, std::string_view numberList);

// COUNT.MSG as the kill writes it: a blank, the digits, a blank, CR LF.
std::string killCountText(long kept);

// The kill routine: reads `commandLine`, `partnerCall` (nothing happens when it is empty) and
// `quietMode` (0 also sends the results to the link); returns with `commandLine` empty and the
// keyboard buffer emptied. A directory that cannot be read or written changes nothing.
void killMessages(Relay& relay);
void killMessages(Relay& relay, StoreFiles& files);

// Delivered personal mail ("12 15 ") killed as the forwarder kills it: quietly (`quietMode` 1),
// in the station's own name (`partnerCall` is `ownCall` for the kill and restored afterwards).
void killDelivered(Relay& relay, std::string_view numbers);

// The directories a purge empties, in order (a file or a pattern of files).
extern const std::vector<std::string_view> kPurgedFiles;

// The purge: only when MESSAGE.DAT was really read and found empty (a missing one is created
// empty, as the station always did). Returns true when it purged.
bool purgeIfEmpty(Relay& relay);
bool purgeIfEmpty(Relay& relay, StoreFiles& files);

}  // namespace meridian
