// The poll exchange: the BBS's lines taken from the link, the identification ("[PU-...]" and
// "F>" at its prompts), the S lines handed to the reception, the end of the poll at the BBS's
// disconnect or prompt, the key and the silence limit.
#include "common/sounds.h"
#include "gather/gather_steps.h"

#include "common/ring_tone.h"

#include "common/screen_guard.h"
#include "common/text_rules.h"
#include "common/time_limits.h"

namespace meridian {

using namespace gathercolour;

namespace {

const std::string kSystemId = "[PU-4.37-NB$]";
constexpr std::size_t kFirstLineMinBytes = 5;  // the first line is read once more than 4 bytes wait

// A line from channel 1 when there is one: bytes up to a carriage return, taken one at a time so
// that what follows stays waiting for the reception routine. A line whose end has not come is
// never taken (an S line may arrive in frames seconds apart), unless a whole quiet pass shows it
// ends with the TNC's prompt; then the prompt alone is taken. Until the first line is taken,
// reading begins only when more than 4 bytes wait.
std::optional<std::string> takeLinkLine(Gather& g) {
    if (!g.gotFirstLine && g.lines.partial().empty() && g.link.waitingBytes() < kFirstLineMinBytes) return std::nullopt;
    return g.link.takeLine(g.lines, UnendedLine::TncPromptAtEnd);
}

// One line of the BBS: shown, answered while the identification is under way, an S line
// handed to the reception. A value when the line ends the poll.
std::optional<PollEnd> processLine(Gather& g, std::string_view received) {
    TextScreen& screen = g.machine.screen();
    if (!received.empty() && received.front() == '\n') received.remove_prefix(1);
    g.lastLineAt = g.machine.clockMicros();
    std::string line = upperCase(received);
    g.lastLine = line;
    if (contains(line, "***")) {
        show(g, line, kLightRed);
        screen.printLine("");
    } else {
        if (!(line == "CMD:" || contains(line, "ENTER COMMAND") || contains(line, "BYTES")))
            show(g, line, textColour(g));
        if (g.identification == Identification::NothingSent && contains(line, ">")) {
            show(g, kSystemId, kYellow);
            g.link.sendLine(kSystemId);
            g.identification = Identification::SystemIdSent;
            line.clear();
        } else if (g.identification == Identification::SystemIdSent && contains(line, ">")) {
            g.link.sendLine("F>");
            show(g, "F>", kYellow);
            g.identification = Identification::MailAsked;
            line.clear();
        }
        // An S line: the message goes to the reception.
        if (startsWith(line, "S") && !receiveAnnouncedMessage(g, line)) return PollEnd::AfterPoll;
    }
    // The connect, shown; the BBS's disconnect, its retries or a prompt after the first line end the poll.
    if (contains(line, "*** CONNECTED")) {
        screen.clearWindow();
        screen.locate(22, 1);
        show(g, line, textColour(g));
        ringTone(g.machine, "");
    }
    if (g.firstLineProcessed &&
        (contains(line, "*** D") || contains(line, "*** RETR") || contains(line, "CMD:") || contains(line, ">"))) {
        return PollEnd::CleanUp;
    }
    g.firstLineProcessed = true;
    return std::nullopt;
}

}  // namespace

// One-second passes until a key, the silence limit or a line ends the poll.
PollEnd receiveLoop(Gather& g) {
    Machine& m = g.machine;
    for (;;) {
        m.sleepSeconds(1);
        if (g.link.keyPressed()) {
            attentionBeep(m);
            g.link.disconnectTwice();
            m.screen().clearWindow();
            return PollEnd::CleanUp;
        }
        if (m.clockMicros() >= g.lastLineAt + kNeighbourSilenceMicros) {
            g.link.disconnect();
            return PollEnd::CleanUp;
        }
        std::optional<std::string> line = takeLinkLine(g);
        if (g.lineLost && !line) {
            // Everything the line brought before it went has been read: nothing more can come.
            show(g, "The line to the TNC is lost.", kLightRed);
            return PollEnd::CleanUp;
        }
        if (!line) continue;
        if (!g.gotFirstLine) {
            // The first line (the echo of the connect request) is never processed.
            g.gotFirstLine = true;
            continue;
        }
        if (std::optional<PollEnd> end = processLine(g, *line)) return *end;
    }
}

}  // namespace meridian
