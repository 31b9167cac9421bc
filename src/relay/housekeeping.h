// The end of every RELAY run: the "Mail for:" list sent once unconnected and set as the TNC's
// beacon, `sysopMail`, the "DISCONNECTED at" statistics line, the BID.NUM trim and the purge of
// an empty base. The list and the cuts are pure functions; endOfRunHousekeeping does the sending,
// showing and file work. The forwarding itself is the run's and the dialogue's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "relay/relay_state.h"
#include "store/store.h"

namespace meridian {

inline constexpr std::string_view kDirectoryNewestFirstFile = "\\MSG\\MESSAGE.BAK";
inline constexpr std::string_view kMailListStart = "Mail for: ";

constexpr std::size_t kDirectorySnapshotLines = 512;
constexpr std::size_t kNewestFirstMinChars = 40;   // a shorter line ends MESSAGE.BAK
constexpr std::size_t kMailListMaxChars = 240;     // the list stops growing past this
constexpr std::size_t kBeaconCutAfterChars = 120;  // the beacon is cut at the first blank after this
constexpr std::size_t kShortestListedAddressee = 3;
constexpr std::uint64_t kBidListTrimOverBytes = 4000;
constexpr std::size_t kBidListKeepBytes = 3000;

// Who the "Mail for:" list names.
enum class BeaconMode {
    EveryAddressee,  // line 16 "N"
    PersonalMail,    // line 16 "Y" or empty, or line 22 "CLOSED": the addressees of all but bulletins
    Nobody,          // anything else
};
BeaconMode beaconModeOf(std::string_view line16, std::string_view line22);
BeaconMode beaconModeOf(const ForwardingSettings& settings);

// MESSAGE.BAK's lines: the snapshot from its last line to its first, up to the first line
// shorter than 40 characters.
std::vector<std::string> newestFirst(const std::vector<std::string>& snapshot);

struct MailList {
    std::string text;              // "Mail for: Q3RST Q5LMN "
    bool mailForOperator = false;  // a line is addressed to `ownCall`
};
// The list from MESSAGE.BAK's lines: each addressee (columns 15-20, upper case, without control
// bytes) of 3 characters or more once, as the mode allows, until the text is past 240 characters.
MailList collectMailList(const std::vector<std::string>& newestFirstLines, BeaconMode mode, std::string_view ownCall);

// The beacon text: the list cut before the first blank after its 120th character.
std::string beaconText(std::string_view mailList);

// The last `keepBytes` of BID.NUM without the partial line the cut leaves at the front.
std::string bidListTail(std::string_view content, std::size_t keepBytes);

// The housekeeping, once per run after the last neighbour; channel 2 too with two TNCs.
void endOfRunHousekeeping(Relay& relay, BeaconMode mode);
void endOfRunHousekeeping(Relay& relay, BeaconMode mode, StoreFiles& files);

}  // namespace meridian
