// GATHER's state: the machine, the hand-over block, the link session and the fields of the run
// and of one poll, with the small habits its steps share (a line in a colour, the TNC's reply
// waited for, the port drain and switch). The steps themselves are in gather_steps.h.
#pragma once

#include <string>
#include <string_view>

#include "common/forwarder_settings.h"
#include "common/handover.h"
#include "link/link.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "store/store.h"

namespace meridian {

namespace gathercolour {
using namespace colour;
inline constexpr int kBlinkingLightGreen = kLightGreen + kBlink;
inline constexpr int kBlinkingLightRed = kLightRed + kBlink;
}  // namespace gathercolour

// A poll's lines: a CR ends a line, a line feed stays at its start, of a longer line the rest
// is dropped.
inline constexpr LineRules kPollLines{255, LineFeedAtStart::Kept, LongLine::RestDropped, LineEnd::Removed};

enum class Identification { NothingSent, SystemIdSent, MailAsked };

// How a poll ends: through its clean-up, or straight to what follows the poll.
enum class PollEnd { CleanUp, AfterPoll };

// A channel that is not open (error 52): GATHER hands straight back to MERIDIAN.
struct HandBackNow {};

struct Gather {
    Gather(Machine& m, HandoverBlock& b);
    Gather(const Gather&) = delete;
    Gather& operator=(const Gather&) = delete;
    Machine& machine;
    HandoverBlock& block;
    // The TNC channels: a failed step sets `abortFlag` (a channel not open hands back), a lost
    // line sets `lineLost`.
    Link link;

    // answers of the run
    std::string subPortAnswer;
    std::string retryAnswer;
    std::string severalBbsAnswer;  // "N" when left empty

    // working fields of one poll
    std::string nodeRequest;
    std::string connectRequest;
    std::string lastLine;
    Micros lastLineAt = 0;  // when the BBS last sent a line: the silence limit runs from it
    bool gotFirstLine = false;
    Identification identification = Identification::NothingSent;
    bool firstLineProcessed = false;
    LineAssembler lines{kPollLines};  // the line from the link whose carriage return has not come yet
    bool lineLost = false;            // channel 1 failed (a TCP line closed, a device gone)

    std::string savedOwnRoute;  // ownRoute before the poll reloaded PBBS.CNF
    bool ownRouteSaved = false;
    std::string ownRouteAtStart;
    UnreadSectionLines extras;
    bool handingBack = false;
    int storedCount = 0;               // messages of the current poll stored whole
    int drainMode = 0;                 // the discarding mode of the TNC input drain
    StoreFiles* storeFiles = nullptr;  // the message store's files; the drive's when none given
};

// A failed operation sets abortFlag and the run goes on with the next step; a channel that is
// not open hands straight back (once the hand-back has begun, it only sets abortFlag).
void failedStep(Gather& g, const DosError& error);
template <typename Operation>
bool step(Gather& g, Operation&& operation) {
    try {
        operation();
        return true;
    } catch (const DosError& error) {
        failedStep(g, error);
        return false;
    }
}

void setColour(Gather& g, int foreground);
void show(Gather& g, std::string_view text, int foreground);
int textColour(const Gather& g);
std::string ask(Gather& g, std::string_view prompt);
// A row outside the text window (the title bar, the status bar), leaving window, cursor and
// colours as they were.
void drawOutsideWindow(Gather& g, int row, int col, std::string_view text, int foreground, int background);

// The port drain: a second for the TNC to finish, then everything waiting is read and thrown
// away, without a pause between reads, until nothing waits.
void portDrain(Gather& g);
// Port switching: the console's TNC switch with no port command, so that channel 1 is the
// addressed TNC; with one TNC only the drain.
void portSwitching(Gather& g);
// The TNC's reply to the poll's commands: at least one byte, then seconds of discarding until a
// second passes with nothing new. A TNC that has not answered for some seconds can be given up
// with a key; the key stays for the next question.
void waitForTncReply(Gather& g);
void clearWorkingFields(Gather& g);

}  // namespace meridian
