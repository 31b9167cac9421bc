// A neighbour BBS that connects to the station and forwards its mail, once it has answered the
// greeting's identifier and prompt with its own: line by line, an S line goes to the reception
// in forward mode, "F>" hands the link to RELAY, which sends what the station holds for the
// neighbour; B, BYE, FQ and "*** DONE" end the session. The neighbour is acknowledged (given the
// prompt) only after a message stored whole or refused before it was sent: after anything else
// the link is dropped, so the neighbour keeps the message and offers it again.
#include "pbbs/forward_in.h"

#include <cctype>
#include <optional>
#include <string>

#include "common/text_rules.h"
#include "common/time_limits.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "reception/receive_message.h"
#include "store/own_route.h"
#include "store/store.h"

namespace meridian {

namespace {

constexpr Micros kSecondMicros = 1'000'000;
// The longest forwarding session, and the most lines one may take: what a neighbour has not
// forwarded by then it still holds, and offers at its next connect.
constexpr Micros kSessionMicros = 3 * 60 * 60 * kSecondMicros;
constexpr int kMostLines = 1000;
// Lines that are neither an S line nor a command: a neighbour that sends more is not forwarding.
constexpr int kMostUnknownLines = 20;
// How often the wait for the next line looks round (a key, the TNC's prompt).
constexpr Micros kReadSliceMicros = kSecondMicros;
constexpr Micros kAfterDisconnectMicros = kSecondMicros;
// How long the LF of a CR LF line end may come after its CR.
constexpr Micros kLineFeedMicros = 500'000;
constexpr std::size_t kLineLimit = 255;
constexpr std::size_t kCallMaxChars = 6;

// How a line from the neighbour leaves the session.
enum class Next {
    Prompt,      // the station's prompt, then the next line
    NextLine,    // the next line, nothing said
    Disconnect,  // the station drops the link and the session ends
    Gone,        // the link is down already: the session ends
};

// A callsign fit to name the neighbour's forwarding list: letters and digits only.
bool isPlainCall(std::string_view call) {
    if (call.empty() || call.size() > kCallMaxChars) return false;
    for (const char ch : call) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
    }
    return true;
}

class ForwardingPartner {
public:
    ForwardingPartner(Pbbs& pbbs, StoreFiles* files) : pbbs_(pbbs), m_(pbbs.machine), b_(pbbs.block), files_(files) {}

    void serve(std::string_view identifierLine) {
        show("BBS " + pbbs_.caller + " forwards: " + withoutControlBytes(cutTo(identifierLine, kLineLimit)));
        // The greeting gave the station's identifier; the neighbour that answered with its own
        // waits for the prompt before its first S line.
        prompt();
        const Micros start = m_.clockMicros();
        Micros lastLine = start;
        int lines = 0;
        for (;;) {
            const Micros now = m_.clockMicros();
            if (now - lastLine >= kNeighbourSilenceMicros) return endSession("silent for 6 minutes", Next::Disconnect);
            if (now - start >= kSessionMicros || lines >= kMostLines || unknownLines_ > kMostUnknownLines)
                return endSession("the session is over its bounds", Next::Disconnect);
            std::optional<std::string> line;
            try {
                line = m_.readLineWithin(1, kReadSliceMicros);
            } catch (const DosError& error) {
                return endSession(std::string("the link is lost: ") + error.what(), Next::Gone);
            }
            if (!line) {
                if (m_.keyWaiting()) {
                    m_.inkey();
                    return endSession("ended at the console", Next::Disconnect);
                }
                std::string begun;
                skipOnError([&] { begun = m_.peekBytes(1, kLineLimit); });
                if (contains(upperCase(begun), kTncPrompt))
                    return endSession("the TNC is in command mode", Next::Disconnect);
                continue;
            }
            lastLine = m_.clockMicros();
            ++lines;
            if (!line->empty() && line->front() == '\n') crLfLines_ = true;
            if (crLfLines_) takeLineFeed();
            switch (take(*line)) {
                case Next::Prompt: prompt(); break;
                case Next::NextLine: break;
                case Next::Disconnect: return endSession("", Next::Disconnect);
                case Next::Gone: return endSession("", Next::Gone);
            }
        }
    }

private:
    void show(const std::string& text) { m_.screen().printLine(text); }

    void prompt() { sendPrompt(pbbs_); }

    // A neighbour whose lines end in CR LF (F6FBB's do): the LF after a line's CR belongs to
    // that line, and comes right behind it. Left waiting after an S line, the reception would
    // take it for the end of an empty subject and store the subject as the first body line.
    void takeLineFeed() {
        skipOnError([&] {
            const Micros until = m_.clockMicros() + kLineFeedMicros;
            // A look that finds nothing waits a moment for the line.
            while (m_.bytesWaiting(1) == 0 && m_.clockMicros() < until) continue;
            if (m_.peekBytes(1, 1) == "\n") m_.readBytes(1, 1);
        });
    }

    // The first exchange with a BBS gives the console its own route, when it has none yet.
    void routeSupplied() {
        if (routeChecked_) return;
        routeChecked_ = true;
        if (supplyOwnRoute(m_.drive())) show("MY-ADD.HAD written with the station's route.");
    }

    Next take(std::string line) {
        while (!line.empty() && line.front() == '\n') line.erase(0, 1);
        line = trimBlanks(cutTo(line, kLineLimit));
        const std::string upper = upperCase(line);
        if (!line.empty()) show(pbbs_.caller + ": " + withoutControlBytes(line));
        if (!b_.disconnectText.empty() && contains(upper, upperCase(b_.disconnectText))) return Next::Gone;
        if (startsWith(upper, kTncPrompt)) return Next::Disconnect;
        if (upper.empty()) return Next::NextLine;
        if (upper.front() == 'S') return receive(line);
        if (upper == "F>") return reverseTurn();
        if (upper == "B" || upper == "BYE" || upper == "FQ" || upper == "*** DONE") {
            routeSupplied();
            return Next::Disconnect;
        }
        ++unknownLines_;
        return Next::Prompt;
    }

    // One S line through the reception, which answers it and reads the message that follows.
    Next receive(const std::string& sendLine) {
        const std::string ownRoute = b_.ownRoute;  // the reception's scratch
        b_.commandLine = sendLine;
        b_.forwardMode = 1;
        b_.quietMode = 0;
        b_.partnerCall = pbbs_.callerBase;
        const ReceptionResult result = files_ != nullptr ? receiveMessage(m_, b_, *files_) : receiveMessage(m_, b_);
        b_.commandLine.clear();
        b_.abortFlag = 0;
        b_.ownRoute = ownRoute;
        routeSupplied();
        if (result == ReceptionResult::NotStored) {
            show("The message is not stored whole; " + pbbs_.caller + " keeps it.");
            return Next::Disconnect;
        }
        return Next::Prompt;
    }

    // "F>": the neighbour has forwarded all it had and asks for ours. RELAY's linked run takes
    // the link as it stands, sends what is listed for the neighbour and its own "F>".
    Next reverseTurn() {
        routeSupplied();
        if (!isPlainCall(pbbs_.callerBase)) {
            show("No forwarding list can be named after " + pbbs_.caller + ".");
            return Next::Disconnect;
        }
        show("Forwarding to " + pbbs_.callerBase + ".");
        b_.partnerCall = pbbs_.callerBase;
        b_.warmStart = 1;
        b_.abortFlag = 0;
        b_.commandLine.clear();
        b_.forwardMode = 0;
        b_.quietMode = 0;
        throw HandOver{"RELAY"};
    }

    void endSession(const std::string& why, Next how) {
        if (!why.empty()) show(pbbs_.caller + ": " + why + ".");
        if (how == Next::Disconnect) {
            disconnectCaller(pbbs_);
            m_.pause(kAfterDisconnectMicros);
        }
        // Nothing of the forwarding may reach the next program: a partner call here would make
        // RELAY treat the neighbour as connected.
        b_.partnerCall.clear();
        b_.forwardMode = 0;
        b_.commandLine.clear();
        b_.abortFlag = 0;
    }

    Pbbs& pbbs_;
    Machine& m_;
    HandoverBlock& b_;
    StoreFiles* files_;
    int unknownLines_ = 0;
    bool crLfLines_ = false;  // the neighbour's lines have been seen to end in CR LF
    bool routeChecked_ = false;
};

}  // namespace

bool isSystemIdentifier(std::string_view line) {
    const std::string text = trimBlanks(std::string(line));
    if (text.size() < 5 || text.front() != '[' || text.back() != ']') return false;
    const std::size_t firstDash = text.find('-');
    if (firstDash == std::string::npos || firstDash < 2) return false;
    const std::size_t secondDash = text.find('-', firstDash + 1);
    return secondDash != std::string::npos && text[text.size() - 2] == '$';
}

void serveForwardingPartner(Pbbs& pbbs, std::string_view identifierLine) {
    if (pbbs.atKeyboard) return;
    ForwardingPartner(pbbs, nullptr).serve(identifierLine);
}

void serveForwardingPartner(Pbbs& pbbs, std::string_view identifierLine, StoreFiles& files) {
    if (pbbs.atKeyboard) return;
    ForwardingPartner(pbbs, &files).serve(identifierLine);
}

}  // namespace meridian
