// GATHER, the reverse forwarder, step by step in the order the station has always run it: the
// start (curtain, COM port, sub port, stream), then for every BBS the poll set-up, the node and
// standard connects, the receive loop with the identification and the S lines handed to the
// reception routine, the end of the poll and what follows it, and finally the hand-back.
// The reception of one message belongs to reception/receive_message; the channel switch to
// common/tnc_switch.
#include "gather/gather.h"

#include <optional>

#include "common/text_rules.h"
#include "common/tnc_switch.h"
#include "common/drain.h"
#include "common/screen_guard.h"
#include "common/ring_tone.h"
#include "store/own_route.h"
#include "common/forwarder_settings.h"
#include "common/sounds.h"
#include "common/station_log.h"
#include "store/store.h"
#include "platform/colours.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "reception/receive_message.h"

namespace meridian {

namespace {

using namespace colour;
constexpr int kBlinkingLightGreen = kLightGreen + kBlink;
constexpr int kBlinkingLightRed = kLightRed + kBlink;

constexpr int kSilencePasses = 361;               // one-second passes without a line (about six minutes)
constexpr std::size_t kFirstLineMinBytes = 5;     // the first line is read once more than 4 bytes wait
constexpr std::size_t kLinkLineMaxBytes = 255;    // of a longer line the rest is dropped
constexpr std::size_t kPartnerScanChars = 60;
constexpr std::size_t kConfigFileMaxBytes = 256 * 1024;
constexpr std::size_t kConfigReadChunkBytes = 4096;
constexpr Micros kOneSecondMicros = 1'000'000;
constexpr Micros kSilentTncKeyMicros = 5'000'000;   // after this long without a reply a key gives up
constexpr Micros kLinkWaitSliceMicros = 60'000'000;  // a wait for the link without a limit looks round this often

const std::string kCtrlC(1, '\x03');
const std::string kSystemId = "[PU-4.37-NB$]";
const std::string kConfigFile = "\\MERIDIAN\\PBBS.CNF";

enum class Identification { NothingSent, SystemIdSent, MailAsked };

// How a poll ends: through its clean-up, or straight to what follows the poll.
enum class PollEnd { CleanUp, AfterPoll };

// A channel that is not open (error 52): GATHER hands straight back to MERIDIAN.
struct HandBackNow {};

struct Gather {
    Gather(Machine& m, HandoverBlock& b) : machine(m), block(b) {}
    Machine& machine;
    HandoverBlock& block;

    // answers of the run
    std::string subPortAnswer;
    std::string retryAnswer;
    std::string severalBbsAnswer;   // "N" when left empty

    // working fields of one poll
    std::string nodeRequest;
    std::string connectRequest;
    std::string lastLine;
    int passCounter = kSilencePasses;
    bool gotFirstLine = false;
    Identification identification = Identification::NothingSent;
    bool firstLineProcessed = false;
    std::string partialLine;        // a line from the link whose carriage return has not come yet
    bool lineLost = false;          // channel 1 failed (a TCP line closed, a device gone)

    std::string savedOwnRoute;      // ownRoute before the poll reloaded PBBS.CNF
    bool ownRouteSaved = false;
    std::string ownRouteAtStart;
    UnreadSectionLines extras;
    bool handingBack = false;
    int storedCount = 0;            // messages of the current poll stored whole
    int drainMode = 0;              // the discarding mode of the TNC input drain
    StoreFiles* storeFiles = nullptr;  // the message store's files; the drive's when none given
};

bool twoTncs(const Gather& g) { return g.block.twoTnc == "TNC=2"; }

// One operation: a failure sets abortFlag and the run goes on with the next step; a channel
// that is not open hands straight back (once the hand-back has begun, it only sets abortFlag).
template <typename Operation>
bool step(Gather& g, Operation&& operation) {
    return stepUnderPolicy(operation, [&](const DosError& error) {
        g.machine.debug("GATHER: ERROR #" + std::to_string(error.number()) + " " + error.what());
        if (error.number() == kBadFileNameOrNumber && !g.handingBack) throw HandBackNow{};
        g.block.abortFlag = 1;
    });
}

void send(Gather& g, int channel, std::string_view line) {
    step(g, [&] { g.machine.writeLine(channel, line); });
}

// An operation on channel 1 during a poll: a step, in which error 57 from the channel means the
// line to the TNC is gone; that is remembered, so the poll ends at once.
template <typename Operation>
bool linkStep(Gather& g, Operation&& operation) {
    bool lost = false;
    const bool done = step(g, [&] {
        try {
            operation();
        } catch (const DosError& error) {
            lost = error.number() == kDeviceIoError;
            throw;
        }
    });
    if (lost) g.lineLost = true;
    return done;
}

void sendOnLink(Gather& g, std::string_view line) {
    linkStep(g, [&] { g.machine.writeLine(1, line); });
}

std::size_t waitingOnLink(Gather& g) {
    std::size_t count = 0;
    linkStep(g, [&] { count = g.machine.bytesWaiting(1); });
    return count;
}

std::size_t waiting(Gather& g, int channel) {
    std::size_t count = 0;
    step(g, [&] { count = g.machine.bytesWaiting(channel); });
    return count;
}

std::string takeAllWaiting(Gather& g, int channel) {
    std::string bytes;
    step(g, [&] { bytes = g.machine.readAll(channel); });
    return bytes;
}

void colour(Gather& g, int foreground) { g.machine.screen().setColours(foreground, kBlack); }

void show(Gather& g, std::string_view text, int foreground) {
    colour(g, foreground);
    g.machine.screen().printLine(text);
}

int textColour(const Gather& g) { return static_cast<int>(g.block.textColour); }

// Any key at the console, taken.
bool keyPressed(Gather& g) { return !g.machine.inkey().empty(); }

std::string ask(Gather& g, std::string_view prompt) { return g.machine.inputLine(prompt); }

std::string withoutLineEndsAndBlanks(std::string_view line) {
    std::string text;
    for (char c : line) {
        if (c != '\r' && c != '\n') text += c;
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// A row outside the text window (the title bar, the status bar), leaving window, cursor and
// colours as they were.
void drawOutsideWindow(Gather& g, int row, int col, std::string_view text, int foreground, int background) {
    g.machine.screen().printAt(row, col, text, foreground, background);
}

// The port drain: a second for the TNC to finish, then everything waiting is read and thrown
// away, without a pause between reads, until nothing waits.
void portDrain(Gather& g) {
    TextScreen& screen = g.machine.screen();
    const bool keepWindows = g.block.lineCounter == 1;
    if (!keepWindows) {
        screen.setScrollWindow(2, 24);
        screen.locate(20, 1);
    }
    g.machine.pause(kOneSecondMicros);
    do {
        if (g.machine.channelOpen(1)) skipOnError([&] { g.machine.readAll(1); });
        if (twoTncs(g) && g.machine.channelOpen(2)) skipOnError([&] { g.machine.readAll(2); });
    } while (bytesWaitingOrNone(g.machine, 1) > 0 || (twoTncs(g) && bytesWaitingOrNone(g.machine, 2) > 0));
    if (!keepWindows) screen.setScrollWindow(2, 19);
}

// Port switching: the console's TNC switch with no port command, so that channel 1 is the
// addressed TNC; with one TNC only the drain.
void portSwitching(Gather& g) {
    if (twoTncs(g)) switchTnc(g.machine, g.block, "", g.drainMode);
    portDrain(g);
}

// The TNC's reply to the poll's commands: at least one byte, then seconds of discarding until a
// second passes with nothing new. A TNC that has not answered for some seconds can be given up
// with a key (it would otherwise hold the operator here for ever); the key stays for the next
// question, and keys typed ahead do not cut short the reply of a TNC that answers.
void waitForTncReply(Gather& g) {
    const Micros startedAt = g.machine.clockMicros();
    while (waiting(g, 1) == 0) {
        const Micros now = g.machine.clockMicros();
        if (now - startedAt >= kSilentTncKeyMicros) {
            if (g.machine.keyWaiting()) return;
            g.machine.waitForByteOrKey(now + kLinkWaitSliceMicros, {1});
        } else if (!g.machine.keyWaiting()) {
            // (Keys typed ahead would end this sleep at once: then the time is polled.)
            g.machine.waitForByteOrKey(startedAt + kSilentTncKeyMicros, {1});
        }
    }
    do {
        g.machine.pause(kOneSecondMicros);
        takeAllWaiting(g, 1);
    } while (waiting(g, 1) > 0);
}

void clearWorkingFields(Gather& g) {
    g.nodeRequest.clear();
    g.connectRequest.clear();
    g.lastLine.clear();
    g.passCounter = kSilencePasses;
    g.gotFirstLine = false;
    g.identification = Identification::NothingSent;
    g.partialLine.clear();
}

// --- start (once per run) ---------------------------------------------------------------------

void start(Gather& g) {
    Machine& m = g.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = g.block;

    // GATHER has no function-key events; a handler left bound by the program before must not run.
    m.setAllHotKeys(HotKeyState::Off);
    skipOnError([&] { m.drive().changeDirectory("\\MERIDIAN"); });
    // What an interrupted run left half written: messages it was receiving, files it was replacing.
    removeStaleWorkFiles(m.drive());

    // 1. The curtain effect, then a clear screen.
    b.abortFlag = 3;
    runScreenGuard(m, b);
    b.abortFlag = 0;
    colour(g, kYellow);
    screen.clearAll();

    // 2. Which TNC, with two.
    if (twoTncs(g)) {
        const double number = numberValue(ask(g, "Enter COM port number - (1/4)_"), kValNumber);
        b.addressedTnc = (number == b.tncNumber1 || number == b.tncNumber2) ? static_cast<float>(number) : b.tncNumber1;
    }

    // 3. The sub port.
    g.subPortAnswer = upperCase(ask(g, "Sub port - (Y/N)_"));

    // 4. Channel 1 to the addressed TNC.
    if (twoTncs(g)) portSwitching(g);

    // 5. Stream A on the sub port or on the main port.
    send(g, 1, "STREAMSW $7E/$7C");
    portDrain(g);
    send(g, 1, g.subPortAnswer == "Y" ? "~A" : "|A");
}

// --- one poll -----------------------------------------------------------------------------------

void reloadForwarderSection(Gather& g) {
    std::string text;
    const bool read = step(g, [&] {
        DosFile file = g.machine.drive().open(kConfigFile, FileMode::Input);
        while (!file.eof() && text.size() < kConfigFileMaxBytes) text += file.readBytes(kConfigReadChunkBytes);
    });
    if (!read) return;
    std::optional<ForwarderSection> section = parseForwarderSection(text);
    // A file without the marker or with too few lines reads past its end: a failed step.
    if (!section || !applyForwarderSection(*section, g.block, g.extras)) g.block.abortFlag = 1;
}

void drawPollScreen(Gather& g) {
    TextScreen& screen = g.machine.screen();
    drawOutsideWindow(g, 1, 1, std::string(kScreenCols, ' '), kBlack, kBlue);
    drawOutsideWindow(g, 1, 31, "*** Rev-Forward ***", kWhite, kBlue);
    drawOutsideWindow(g, 25, 1, std::string(kScreenCols, ' '), kBlue, kBlue);
    screen.setScrollWindow(2, 24);
    colour(g, textColour(g));
    screen.clearWindow();
}

void askSeveralBbs(Gather& g) {
    TextScreen& screen = g.machine.screen();
    for (;;) {
        screen.locate(12, 1);
        g.machine.tone(900, 1);
        colour(g, kWhite);
        g.severalBbsAnswer = upperCase(ask(g, "Are you going to connect to more than 1 bbs in this session? "));
        if (g.severalBbsAnswer.empty()) g.severalBbsAnswer = "N";
        if (waiting(g, 1) == 0) return;
        waitForTncReply(g);
    }
}

// Steps 7 to 13. False when the station did not prepare the run (no warm start, no own route).
bool pollSetUp(Gather& g) {
    Machine& m = g.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = g.block;

    // 7.
    b.textColour = 11;
    g.firstLineProcessed = false;

    // 8. Refusal.
    screen.setScrollWindow(1, 24);
    screen.clearWindow();
    if (b.warmStart == 0 || b.ownRoute.empty()) {
        colour(g, kLightRed);
        screen.locate(12, 1);
        screen.printLine("There must be a connect to the PBBS first!");
        attentionBeep(m);
        return false;
    }

    // 9. The BBS-side configuration, read again for every poll.
    b.forwardMode = 1;
    b.quietMode = 0;
    g.savedOwnRoute = b.ownRoute;
    g.ownRouteSaved = true;
    reloadForwarderSection(g);

    // 10.
    drawPollScreen(g);
    clearWorkingFields(g);
    b.linkUp = 1;
    attentionBeep(m);

    // 11. RETRY, sent as typed.
    screen.locate(4, 1);
    colour(g, kLightGreen);
    g.retryAnswer = ask(g, "Set RETRY - (1 to 10)_");
    if (g.retryAnswer.empty()) g.retryAnswer = "10";
    colour(g, kLightRed);
    send(g, 1, "RETRY " + g.retryAnswer);
    screen.printLine("RETRY set to " + g.retryAnswer + ".");

    // 12. Quiet TNC, then its reply.
    send(g, 1, "MONI OFF");
    send(g, 1, "CONOK OFF");
    send(g, 1, kCtrlC + "X");
    waitForTncReply(g);

    // 13.
    askSeveralBbs(g);
    return true;
}

// Step 15. True when the node answered (or failed with a report); false when the operator aborted.
bool nodeConnect(Gather& g) {
    Machine& m = g.machine;
    TextScreen& screen = m.screen();
    send(g, 1, g.nodeRequest);
    colour(g, kLightMagenta);
    screen.print("Attempting connection to Node " + (g.nodeRequest.size() > 2 ? g.nodeRequest.substr(2, 12) : "") +
                 ".  ");
    m.sleepSeconds(1);
    colour(g, kLightBlue);
    screen.printLine("    Hit Enter to ABORT!");
    colour(g, kLightRed);
    for (;;) {
        if (waiting(g, 1) > 0) {
            m.sleepSeconds(2);
            std::string text = takeAllWaiting(g, 1);
            if (startsWith(text, "cmd:")) text.erase(0, 4);
            screen.print(text);
            const std::string upper = upperCase(text);
            if (contains(upper, "*** C")) {
                ringTone(m, "");
                return true;
            }
            if (contains(upper, "***")) {
                m.tone(200, 1);
                return true;
            }
        }
        if (keyPressed(g)) {
            send(g, 1, kCtrlC + "D");
            send(g, 1, "D");
            m.tone(500, 1);
            show(g, "Aborted connect request!", kBlinkingLightRed);
            return false;
        }
        m.waitForByteOrKey(m.clockMicros() + kLinkWaitSliceMicros, {1});
    }
}

// Step 16. False when the request is not a connect command.
bool standardConnect(Gather& g) {
    TextScreen& screen = g.machine.screen();
    HandoverBlock& b = g.block;
    colour(g, kYellow);
    g.connectRequest = upperCase(ask(g, "Enter standard connect request_"));
    colour(g, kLightMagenta);
    screen.print("Attempting to: ");
    show(g, g.connectRequest, kLightGreen);
    send(g, 1, g.connectRequest);
    if (!startsWith(g.connectRequest, "C ")) {
        screen.clearWindow();
        screen.locate(12, 1);
        colour(g, kWhite);
        screen.printLine("Improper command...");
        return false;
    }
    b.partnerCall = partnerFromConnectRequest(g.connectRequest);
    b.requesterCall = b.partnerCall;
    drawOutsideWindow(g, 25, 10, " Rev-forwarding to " + b.partnerCall + " ", kWhite, kBlue);
    g.passCounter = kSilencePasses;
    g.gotFirstLine = false;
    g.storedCount = 0;
    logEvent(g.machine, "GATHER: poll of " + b.partnerCall + " begins");
    return true;
}

std::string takePartialLine(Gather& g) {
    std::string line;
    line.swap(g.partialLine);
    return line;
}

// The TNC's command prompt at the end of a line it has not ended (the prompt has no line end).
bool endsWithTncPrompt(std::string_view partial) {
    return partial.size() >= 4 && upperCase(partial.substr(partial.size() - 4)) == "CMD:";
}

// A line from channel 1 when there is one: bytes up to a carriage return, taken one at a time so
// that what follows stays waiting for the reception routine. Of a line over the bound only the
// first bytes are kept. A line whose end has not come is never taken (an S line may arrive in
// frames seconds apart), unless a whole quiet pass shows it ends with the TNC's prompt; then the
// prompt alone is taken, and the unfinished text before it is dropped. Until the first line is
// taken, reading begins only when more than 4 bytes wait.
std::optional<std::string> takeLinkLine(Gather& g) {
    std::size_t available = waitingOnLink(g);
    if (!g.gotFirstLine && g.partialLine.empty() && available < kFirstLineMinBytes) return std::nullopt;
    bool arrived = false;
    while (available > 0) {
        std::string byte;
        linkStep(g, [&] { byte = g.machine.readBytes(1, 1); });
        if (byte.empty()) break;
        arrived = true;
        if (byte[0] == '\r') return takePartialLine(g);
        if (g.partialLine.size() < kLinkLineMaxBytes) g.partialLine += byte;
        available = waitingOnLink(g);
    }
    if (!arrived && endsWithTncPrompt(g.partialLine)) {
        if (g.partialLine.size() > 4) g.machine.debug("GATHER: unfinished line dropped: " + g.partialLine);
        g.partialLine = g.partialLine.substr(g.partialLine.size() - 4);
        return takePartialLine(g);
    }
    return std::nullopt;
}

// Step 19: one S line through the reception routine. False when the message is not stored
// whole: the exchange then ends without "F>", so the BBS keeps the message for the next poll.
bool receiveAnnouncedMessage(Gather& g, std::string_view line) {
    HandoverBlock& b = g.block;
    b.commandLine = withoutLineEndsAndBlanks(line);
    const ReceptionResult result =
        g.storeFiles ? receiveMessage(g.machine, b, *g.storeFiles) : receiveMessage(g.machine, b);
    b.commandLine.clear();
    if (result == ReceptionResult::NotStored) {
        waitingOnLink(g);  // a reception cut off by a lost line: the poll must know it too
        return false;
    }
    if (result == ReceptionResult::Stored) ++g.storedCount;
    sendOnLink(g, "F>");
    show(g, "F>", kLightRed);
    return true;
}

// Steps 18 to 20 for one line. A value when the line ends the poll.
std::optional<PollEnd> processLine(Gather& g, std::string_view received) {
    TextScreen& screen = g.machine.screen();
    // 18.
    if (!received.empty() && received.front() == '\n') received.remove_prefix(1);
    g.passCounter = kSilencePasses;
    std::string line = upperCase(received);
    g.lastLine = line;
    if (contains(line, "***")) {
        show(g, line, kLightRed);
        screen.printLine("");
    } else {
        if (!(line == "CMD:" || contains(line, "ENTER COMMAND") || contains(line, "BYTES"))) show(g, line, textColour(g));
        if (g.identification == Identification::NothingSent && contains(line, ">")) {
            show(g, kSystemId, kYellow);
            send(g, 1, kSystemId);
            g.identification = Identification::SystemIdSent;
            line.clear();
        } else if (g.identification == Identification::SystemIdSent && contains(line, ">")) {
            send(g, 1, "F>");
            show(g, "F>", kYellow);
            g.identification = Identification::MailAsked;
            line.clear();
        }
        // 19.
        if (startsWith(line, "S") && !receiveAnnouncedMessage(g, line)) return PollEnd::AfterPoll;
    }
    // 20.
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

// Steps 17 to 21: one-second passes until a key, the silence limit or a line ends the poll.
PollEnd receiveLoop(Gather& g) {
    Machine& m = g.machine;
    for (;;) {
        m.sleepSeconds(1);
        if (keyPressed(g)) {
            attentionBeep(m);
            send(g, 1, kCtrlC + "D");
            send(g, 1, "D");
            m.screen().clearWindow();
            return PollEnd::CleanUp;
        }
        if (--g.passCounter < 1) {
            send(g, 1, kCtrlC + "D");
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

// Steps 14 to 21.
PollEnd connectAndReceive(Gather& g) {
    g.nodeRequest = upperCase(ask(g, "If going thru a NODE type connect request now or just Enter key_"));
    if (!g.nodeRequest.empty() && !nodeConnect(g)) return PollEnd::AfterPoll;
    if (!standardConnect(g)) return PollEnd::AfterPoll;
    return receiveLoop(g);
}

// The end of a poll: logged, the neighbour disconnected, back to MERIDIAN.
void endOfPoll(Gather& g) {
    HandoverBlock& b = g.block;
    logEvent(g.machine, "GATHER: poll of " + b.partnerCall + " ended, " + std::to_string(g.storedCount) + " received");
    send(g, 1, kCtrlC + "D");
    clearWorkingFields(g);
    b.commandLine.clear();
    b.partnerCall.clear();
    b.requesterCall.clear();
    b.abortFlag = 0;
    b.linkUp = 0;
    b.quietMode = 0;
    if (twoTncs(g)) {
        send(g, 2, kCtrlC + "D");
        send(g, 2, "D");
    }
}

// Step 23. True when the operator wants the next BBS.
bool afterPoll(Gather& g) {
    Machine& m = g.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = g.block;
    if (g.ownRouteSaved) b.ownRoute = g.savedOwnRoute;
    b.partnerCall.clear();
    b.requesterCall.clear();
    // The poll is over however it ended, so the link is no longer up.
    b.linkUp = 0;
    send(g, 1, kCtrlC + "D");
    if (g.firstLineProcessed) {
        m.tone(900, 1);
        show(g, "*** DISCONNECTED", kBlinkingLightGreen);
        supplyOwnRoute(m.drive());
    }
    // Over a line that is gone no other BBS can be polled; MERIDIAN opens it again.
    if (g.lineLost) return false;
    if (b.ownRoute.empty() || g.severalBbsAnswer.empty() || g.severalBbsAnswer == "N") return false;
    screen.printLine("");
    screen.printLine("");
    colour(g, kYellow);
    screen.locate(23, 1);
    return startsWith(upperCase(ask(g, "Connect to another? ")), "Y");
}

// The block as MERIDIAN must find it, the channels closed, and control to MERIDIAN.
[[noreturn]] void finishHandBack(Gather& g) {
    HandoverBlock& b = g.block;
    b.ownRoute = g.ownRouteAtStart;
    b.partnerCall.clear();
    b.requesterCall.clear();
    b.commandLine.clear();
    b.linkUp = 0;
    b.warmStart = 1;
    skipOnError([&] { g.machine.closeAllChannels(); });
    throw HandOver{"MERIDIAN"};
}

// Back to MERIDIAN: TNC 1 active and the channels closed first.
[[noreturn]] void handBack(Gather& g) {
    HandoverBlock& b = g.block;
    g.handingBack = true;
    send(g, 1, "|A");
    b.addressedTnc = b.tncNumber1;
    portSwitching(g);
    send(g, 1, "|A");
    finishHandBack(g);
}

[[noreturn]] void run(Gather& g) {
    start(g);
    // 6.
    if (g.block.abortFlag == 1) handBack(g);
    for (;;) {
        if (pollSetUp(g)) {
            if (connectAndReceive(g) == PollEnd::CleanUp) endOfPoll(g);
        }
        if (!afterPoll(g)) break;
    }
    handBack(g);
}

[[noreturn]] void runToHandBack(Gather& g) {
    Machine& machine = g.machine;
    g.ownRouteAtStart = g.block.ownRoute;
    try {
        run(g);
    } catch (const HandBackNow&) {
        machine.debug("GATHER: a channel is not open, handing straight back");
    } catch (const StopRequest&) {
        // The station is stopping: a poll under way ends as the operator's key ends it, with
        // the disconnect, and nothing is handed over.
        machine.debug("GATHER: stop requested");
        if (g.block.linkUp != 0) endOfPoll(g);
        if (g.ownRouteSaved) g.block.ownRoute = g.savedOwnRoute;
        g.block.partnerCall.clear();
        g.block.linkUp = 0;
        skipOnError([&] { machine.closeAllChannels(); });
        throw EndProgram{0};
    } catch (const std::exception& error) {
        // Whatever went wrong, the station must get back to MERIDIAN.
        machine.debug(std::string("GATHER: ") + error.what());
        logEvent(machine, std::string("GATHER: error: ") + error.what());
        TextScreen& screen = machine.screen();
        screen.setColours(kLightRed, kBlack);
        screen.printLine(std::string("GATHER stopped: ") + error.what());
    }
    finishHandBack(g);
}

}  // namespace

std::string partnerFromConnectRequest(std::string_view request) {
    if (!startsWith(request, "C ")) return "";
    const std::string_view considered = request.substr(2, kPartnerScanChars);
    return std::string(considered.substr(0, considered.find_first_of("- \r")));
}

void runGather(Machine& machine, HandoverBlock& block) {
    Gather g(machine, block);
    runToHandBack(g);
}

void runGatherOnStore(Machine& machine, HandoverBlock& block, StoreFiles& storeFiles) {
    Gather g(machine, block);
    g.storeFiles = &storeFiles;
    runToHandBack(g);
}

}  // namespace meridian
