// RELAY's state: the machine, the hand-over block and the fields RELAY's modules share, with the
// small habits they have in common (a line in a colour, the run's counted error handling, the
// hand-back). The run and the dialogue that fill the exchange fields live in their own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/forwarder_settings.h"
#include "common/handover.h"
#include "link/link.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "store/store.h"

namespace meridian {

namespace relaycolour {
using namespace colour;
inline constexpr int kBlinkingLightRed = kLightRed + kBlink;
}  // namespace relaycolour

// Handled errors after which RELAY gives up and hands back to MERIDIAN at once.
constexpr int kRelayErrorLimit = 2500;

struct Relay {
    Relay(Machine& m, HandoverBlock& b);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    Machine& machine;
    HandoverBlock& block;
    // The TNC channels: a failed step is counted (countError), a lost line is `lineGone`.
    Link link;

    int handledErrors = 0;             // failing steps counted and skipped during the run
    bool lineLost = false;             // channel 1 failed: the line to the TNC is gone for this run
    std::string savedOwnRoute;         // `ownRoute` as PBBS.CNF gave it; reception uses the field as scratch
    ForwardingSettings settings;       // the PBBS.CNF lines RELAY alone uses
    StoreFiles* storeFiles = nullptr;  // the message store's files; the drive's when none given

    std::vector<std::string> neighbours;  // the neighbour table, in listing order

    // The exchange with one neighbour.
    std::string exchangeCall;                 // whose list it serves
    std::optional<std::string> listAtStart;   // the list file as the exchange found it (nullopt: none)
    bool listRewritten = false;               // the file was rewritten during the exchange
    std::vector<std::string> directoryTable;  // the non-empty lines of MESSAGE.FWD
    std::vector<std::string> neighbourList;   // the lines of its .MFD; position 1 is index 0
    std::vector<std::string> listOverflow;    // its lines past the 350 one exchange handles
    std::vector<std::string> listAsLoaded;    // the positions before any was handled
    std::string partnerKind;                  // "" a BBS that identified, "P" a TNC mailbox
    std::string killList;                     // delivered personal mail: "12 15 "
    bool sentLogHeadingWritten = false;
    int deliveredCount = 0;  // messages the neighbour took, this exchange
    int storedCount = 0;     // messages of its reverse turn stored whole
};

// One exchange handles at most this many entries of a neighbour's list.
constexpr std::size_t kListEntriesPerExchange = 350;
// The neighbour table holds at most this many neighbours.
constexpr std::size_t kNeighbourTableSize = 30;

// The message store's files for one step: the ones the run was given, else the drive's.
class RelayFiles {
public:
    explicit RelayFiles(Relay& relay);
    StoreFiles& operator*() { return *files_; }
    StoreFiles* operator->() { return files_; }

private:
    std::optional<DriveStoreFiles> own_;
    StoreFiles* files_;
};

// Show one line in a colour, then go back to the normal text colour.
void showLine(Relay& relay, std::string_view text, int colour);
void showEmptyLine(Relay& relay);

// The hand-back with the fields MERIDIAN expects: `partnerCall` empty, `forwardMode` 0,
// `warmStart` 1, `ownRoute` from its saved copy, `abortFlag` 0. Throws HandOver.
[[noreturn]] void handBackToMeridian(Relay& relay);

// Count one handled error; past the limit RELAY hands back at once.
void countError(Relay& relay, const DosError& error);

// The run's error handling around one step: a failure is counted and the step skipped.
// True when the step succeeded.
template <typename Step>
bool countedStep(Relay& relay, Step&& step) {
    return stepUnderPolicy(step, [&](const DosError& error) { countError(relay, error); });
}

// The error handling of the steps after which nothing is counted: a failure is only skipped.
template <typename Step>
bool quietStep(Relay& relay, Step&& step) {
    return stepUnderPolicy(step, [&](const DosError& error) {
        relay.machine.debug(std::string("RELAY: skipped step, ERROR #") + std::to_string(error.number()) + " " +
                            error.what());
    });
}

}  // namespace meridian
