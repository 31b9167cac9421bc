// RELAY's side of the TNC channels: lines sent (a failure is a counted error), the bytes that
// wait, taken whole and bounded, lines from the neighbour read whole, the silence limit of a
// wait, the input drain and the flow-control wait while a body is sent. What is sent when is
// the dialogue's.
#pragma once

#include <string>
#include <string_view>

#include "common/link_lines.h"
#include "relay/relay_state.h"

namespace meridian {

inline const std::string kCtrlC(1, '\x03');
inline const std::string kCtrlZ(1, '\x1A');
constexpr char kXon = 17;
constexpr char kXoff = 19;

// Longest the flow-control wait waits for the TNC's XON.
constexpr int kFlowWaitSeconds = 600;
// Of a text taken from the link, the beginning and the end are kept up to this many bytes each.
constexpr std::size_t kTakenTextKeepBytes = 255;
// A neighbour that sends this much without the text a wait waits for is not answering, however
// busy the link: the wait ends as the silence limit ends it. Ample for any answer, prompt or
// greeting; it keeps a neighbour that talks without end from holding the station.
constexpr std::size_t kMostUnansweredBytes = 64 * 1024;
inline constexpr const char* kTalkedOutText = "The neighbour sends, but no answer.";

// A step on a channel: a failure is counted and skipped. On channel 1 a device error (57: a TCP
// line closed, a serial server restarting) means the line to the TNC is gone: `lineLost` and
// `abortFlag` are set, so the wait or exchange in progress ends at once by its abort path.
void lineGone(Relay& relay);
template <typename Step>
bool channelStep(Relay& relay, int channel, Step&& step) {
    bool lost = false;
    const bool done = countedStep(relay, [&] {
        try {
            step();
        } catch (const DosError& error) {
            lost = channel == 1 && error.number() == kDeviceIoError;
            throw;
        }
    });
    if (lost) lineGone(relay);
    return done;
}

void sendLine(Relay& relay, std::string_view line, int channel = 1);
// Ctrl-C, then the command: the TNC back in command mode runs it.
void sendCommand(Relay& relay, std::string_view command, int channel = 1);

std::size_t waitingBytes(Relay& relay, int channel = 1);
// Everything waiting, read in bounded pieces; of a longer text the first and the last
// kTakenTextKeepBytes are kept. Line feeds and carriage returns at its start are dropped.
// `taken`, when given, is increased by the number of bytes read.
std::string takeWaiting(Relay& relay, int channel = 1, std::size_t* taken = nullptr);

// A key at the console, taken.
bool keyPressed(Relay& relay);

// Received text meets a configured text: without regard to case, and an empty configured
// text never matches.
bool containsText(std::string_view received, std::string_view configured);

// How long the neighbour has said nothing: every byte restarts it. And how much it has said
// since the wait began: over kMostUnansweredBytes the wait is talked out.
class SilenceWatch {
public:
    explicit SilenceWatch(Machine& machine) : machine_(machine), lastHeard_(machine.clockMicros()) {}
    void heard(std::size_t bytes = 0) {
        lastHeard_ = machine_.clockMicros();
        bytesHeard_ += bytes;
    }
    // A new wait: silence and talk count from now.
    void restart() {
        lastHeard_ = machine_.clockMicros();
        bytesHeard_ = 0;
    }
    bool expired() { return machine_.clockMicros() >= deadline(); }
    // When the silence limit ends the wait, if nothing is heard before.
    Micros deadline() const { return lastHeard_ + Micros{kNeighbourSilenceSeconds} * 1'000'000; }
    Micros quietMicros() { return machine_.clockMicros() - lastHeard_; }
    Micros lastHeard() const { return lastHeard_; }
    bool talkedOut() const { return bytesHeard_ > kMostUnansweredBytes; }

private:
    Machine& machine_;
    Micros lastHeard_;
    std::size_t bytesHeard_ = 0;
};

// A pass of a wait for the neighbour that heard nothing: sleeps until a byte comes on channel 1,
// a key is pressed (it stays for the wait's key test) or the silence limit ends the wait.
// With a begun line that may be the neighbour's unended prompt, the sleep ends when the quiet
// second that makes it the prompt is over.
void waitForLinkOrKey(Relay& relay, const SilenceWatch& silence, const LinkLines* pending = nullptr);

// Which unended line is taken when nothing more comes.
enum class UnendedLine {
    Taken,          // the TNC's texts during the connect and identification
    PromptOnly,     // the neighbour's lines: only the TNC's "cmd:" counts without its CR
};
// The next line from channel 1 when one has come, read byte by byte so that what follows stays
// waiting. A line without its CR is taken only when nothing more has come since the last call.
// `taken`, when given, is increased by the number of bytes read.
std::optional<std::string> takeLine(Relay& relay, LinkLines& lines, UnendedLine unended, std::size_t* taken = nullptr);

// A neighbour whose prompt waits on its own line, without a CR ("...Q6UVW BBS>"): once the link
// has been quiet this long, a begun line that ends in ">" is the prompt.
constexpr Micros kUnendedPromptQuietMicros = 1'000'000;
// That prompt, taken, when `quietMicros` of quiet have passed since the last byte.
std::optional<std::string> takeUnendedPrompt(LinkLines& lines, Micros quietMicros);

// The input drain: what the TNC(s) still send is read and thrown away until nothing more comes.
// A key or `abortFlag` 1 ends it with `abortFlag` 1; so does a TNC that keeps sending past
// kMostUnansweredBytes (a neighbour that talks without end: the exchange cannot go on).
void drainInput(Relay& relay);

// Entered when bytes arrive while a body is sent: XOFF holds the sending until XON, carriage
// returns and line feeds are passed over; any other byte, a key, or no XON within
// kFlowWaitSeconds disconnects (Ctrl-C, "D") with `abortFlag` 1.
void waitForXon(Relay& relay);

}  // namespace meridian
