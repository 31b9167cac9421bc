// The link session: the one way every program talks to its neighbour over the TNC channels.
// Lines and commands sent, the bytes that wait (taken whole and bounded), lines taken by an
// explicit rule for an unfinished line, the key check, the silence deadline, the disconnect and
// the stream selection. A failing step goes to the owner's error policy; error 57 on channel 1
// (a TCP line closed, a serial server restarting) also tells the owner that the line to the
// TNC is gone. What is sent when is the dialogue's: RELAY's, GATHER's, the reception's, the
// PBBS program's.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/time_limits.h"
#include "platform/errors.h"
#include "platform/line_assembler.h"
#include "platform/machine.h"

namespace meridian {

constexpr int kLinkChannel = 1;
inline const std::string kCtrlC(1, '\x03');
inline const std::string kCtrlZ(1, '\x1A');

// Of a text taken from the link, the beginning and the end are kept up to this many bytes each.
constexpr std::size_t kTakenTextKeepBytes = 255;

// A neighbour's lines: a CR ends a line, the LF of a CR LF line end is dropped, a line over 255
// bytes is given in pieces.
inline constexpr LineRules kNeighbourLines{255, LineFeedAtStart::Dropped, LongLine::GivenAtBound, LineEnd::Removed};

// Which unended line is taken when nothing more comes.
enum class UnendedLine {
    Taken,           // the TNC's texts during the connect and identification
    PromptOnly,      // the neighbour's lines: only one holding the TNC's "cmd:" counts without its CR
    TncPromptAtEnd,  // a poll's lines: only the TNC's "cmd:" at the end, alone (the text before it is dropped)
};

// A neighbour whose prompt waits on its own line, without a CR ("...Q6UVW BBS>"): once the link
// has been quiet this long, a begun line that ends in ">" is the prompt.
constexpr Micros kUnendedPromptQuietMicros = 1'000'000;

class SilenceWatch;

// Received text meets a configured text: without regard to case, and an empty configured
// text never matches.
bool containsText(std::string_view received, std::string_view configured);

// A prompt left unended, taken, when `quietMicros` of quiet have passed since the last byte.
std::optional<std::string> takeUnendedPrompt(LineAssembler& lines, Micros quietMicros);

class Link {
public:
    // What a failed step does: the owner's policy (count it, set `abortFlag`, hand back). It
    // may throw.
    using FailedStep = std::function<void(const DosError&)>;
    // What the owner does when the line to the TNC is gone.
    using LineGone = std::function<void()>;

    // A channel that is not open: its bytes waiting read as none, or the read fails (error 52)
    // and goes to the policy.
    enum class ClosedChannel { ReadsEmpty, Fails };

    Link(Machine& machine, FailedStep failed, LineGone gone = {}, ClosedChannel closed = ClosedChannel::ReadsEmpty)
        : machine_(machine), failed_(std::move(failed)), gone_(std::move(gone)), closed_(closed) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    Machine& machine() const { return machine_; }

    // One operation on a channel, under the owner's policy. True when it succeeded.
    template <typename Operation>
    bool step(int channel, Operation&& operation) {
        bool lost = false;
        try {
            operation();
            return true;
        } catch (const DosError& error) {
            lost = channel == kLinkChannel && error.number() == kDeviceIoError;
            if (failed_) failed_(error);
        }
        if (lost && gone_) gone_();
        return false;
    }

    void sendLine(std::string_view line, int channel = kLinkChannel);
    // Ctrl-C, then the command: the TNC back in command mode runs it.
    void sendCommand(std::string_view command, int channel = kLinkChannel);
    // The TNC's disconnect: Ctrl-C and "D" as one line.
    void disconnect(int channel = kLinkChannel);
    // The disconnect once more as a plain "D", for a TNC that was still in converse mode.
    void disconnectTwice(int channel = kLinkChannel);
    // The stream switch characters set, then stream A on the sub port ("~A") or on the main
    // port ("|A"), as `onSubPort` answers between the two commands (after what the caller does
    // meanwhile: the TNC's answer drained, the port shown).
    void selectStreamA(const std::function<bool()>& onSubPort);

    // Bytes waiting; 0 on a channel that is not open.
    std::size_t waitingBytes(int channel = kLinkChannel);
    // The same for a loop that waits itself between its checks (a wait for the link, a paced
    // send): a check that finds nothing never waits an idle step.
    std::size_t waitingBytesNoWait(int channel = kLinkChannel);
    // Everything waiting, read in bounded pieces; of a longer text the first and the last
    // kTakenTextKeepBytes are kept. Line feeds and carriage returns at its start are dropped.
    // `taken`, when given, is increased by the number of bytes read.
    std::string takeWaiting(int channel = kLinkChannel, std::size_t* taken = nullptr);
    // Everything waiting, as it is.
    std::string takeAll(int channel = kLinkChannel);

    // The next line from channel 1 when one has come, read byte by byte so that what follows
    // stays waiting (for the reception). A line without its CR is taken, by `unended`, only
    // when nothing more has come since the last call. `taken`, when given, is increased by the
    // number of bytes read.
    std::optional<std::string> takeLine(LineAssembler& lines, UnendedLine unended, std::size_t* taken = nullptr);

    // A key at the console, taken.
    bool keyPressed();
    // The same, and a stop of the station reads as the operator's key.
    bool keyPressedOrStopping();
    // The same check in a loop that waits itself between its checks.
    bool keyPressedOrStoppingNoWait();

    // A pass of a wait for the neighbour that heard nothing: sleeps until a byte comes on
    // channel 1, a key is pressed (it stays for the wait's key test) or the silence limit ends
    // the wait. With a begun line that may be the neighbour's unended prompt, the sleep ends
    // when the quiet second that makes it the prompt is over.
    void waitForLinkOrKey(const SilenceWatch& silence, const LineAssembler* pending = nullptr);

private:
    Machine& machine_;
    FailedStep failed_;
    LineGone gone_;
    ClosedChannel closed_;
};

// A neighbour that sends this much without the text a wait waits for is not answering, however
// busy the link: the wait ends as the silence limit ends it. Ample for any answer, prompt or
// greeting; it keeps a neighbour that talks without end from holding the station.
constexpr std::size_t kMostUnansweredBytes = 64 * 1024;
inline constexpr const char* kTalkedOutText = "The neighbour sends, but no answer.";

// How long the neighbour has said nothing: every byte restarts it. And how much it has said
// since the wait began: over kMostUnansweredBytes the wait is talked out.
class SilenceWatch {
public:
    // Starting the watch and hearing a byte read the clock without an empty poll: they are not
    // the checks of a loop, and a byte heard is progress.
    explicit SilenceWatch(Machine& machine) : machine_(machine), lastHeard_(machine.clockMicrosNoWait()) {}
    void heard(std::size_t bytes = 0) {
        lastHeard_ = machine_.clockMicrosNoWait();
        bytesHeard_ += bytes;
    }
    // A new wait: silence and talk count from now.
    void restart() {
        lastHeard_ = machine_.clockMicrosNoWait();
        bytesHeard_ = 0;
    }
    bool expired() { return machine_.clockMicros() >= deadline(); }
    // The same check in a loop that waits for the link itself at the end of each pass.
    bool expiredNoWait() { return machine_.clockMicrosNoWait() >= deadline(); }
    // When the silence limit ends the wait, if nothing is heard before.
    Micros deadline() const { return lastHeard_ + kNeighbourSilenceMicros; }
    Micros quietMicros() { return machine_.clockMicros() - lastHeard_; }
    Micros lastHeard() const { return lastHeard_; }
    bool talkedOut() const { return bytesHeard_ > kMostUnansweredBytes; }

private:
    Machine& machine_;
    Micros lastHeard_;
    std::size_t bytesHeard_ = 0;
};

}  // namespace meridian
