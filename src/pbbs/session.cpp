// The PBBS session: greets the caller on channel 1 (or, with `quietMode` 1, the operator at the
// keyboard), reads one command after another and hands each to its module, keeps the call
// within its limits (10 minutes of silence, the longest call of PBBS.SET), says goodbye on B,
// logs the call in WHO.CON and hands control back to MERIDIAN by name with `warmStart` 1. The
// greeting opens with the station's system identifier; a neighbour BBS the station forwards with
// (neighbours) that answers with its own is served as a forwarding partner (forward_in). The
// commands themselves live in their own files.
#include "pbbs/pbbs.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/forwarder_settings.h"
#include "common/station_log.h"
#include "common/text_rules.h"
#include "common/time_limits.h"
#include "pbbs/address_lookup.h"
#include "pbbs/caller_input.h"
#include "pbbs/caller_records.h"
#include "pbbs/commands.h"
#include "pbbs/forward_in.h"
#include "pbbs/help.h"
#include "pbbs/info.h"
#include "pbbs/killing.h"
#include "pbbs/listing.h"
#include "pbbs/neighbours.h"
#include "pbbs/pbbs_state.h"
#include "pbbs/reading.h"
#include "pbbs/sending.h"
#include "pbbs/sysop.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "store/store.h"

namespace meridian {

namespace {

constexpr Micros kMinuteMicros = 60'000'000;
// How much of an unknown command is repeated to the caller.
constexpr std::size_t kEchoedCommandChars = 40;

// The end of a call: its line in WHO.CON and in the station's log.
void logCallEnded(Machine& m, const std::string& who) {
    logCall(m, who);
    logEvent(m, "PBBS: call of " + who + " ended");
}

// Who may ask for the sysop's rights, where the station is and the reception's refusal answers: PBBS.CNF's
// second section, read without touching the block's other fields.
void readStationSettings(Pbbs& pbbs) {
    Machine& m = pbbs.machine;
    HandoverBlock& b = pbbs.block;
    std::optional<ForwarderSection> section;
    skipOnError([&] { section = readForwarderSection(m.drive()); });
    pbbs.privilegedCalls = b.privilegedCalls;
    pbbs.locationText = b.qthText;
    if (section) {
        if (const std::optional<std::string> line = section->line(12)) pbbs.privilegedCalls = trimBlanks(*line);
        if (pbbs.locationText.empty()) pbbs.locationText = trimBlanks(section->line(4).value_or(""));
    }
    if (trimBlanks(pbbs.privilegedCalls).empty()) pbbs.privilegedCalls = b.ownCall;
    loadRefusalAnswers(b, section);

    const CallLimit limit = parseCallLimit(readStationFile(m.drive(), kSettingsFile));
    if (limit.bad) {
        m.screen().printLine("PBBS.SET does not hold a number of minutes (1 to " + std::to_string(kLongestCallMinutes) +
                             "): calls last at most " + std::to_string(limit.minutes) + " minutes.");
    }
    pbbs.callMicros = limit.minutes * kMinuteMicros;
}

// A caller first hears the station's identifier, as the called side of a BBS exchange speaks
// first: a neighbour that calls in to forward waits for it before it gives its own and its S
// lines, and takes a station without one for a user's mailbox. A user sees one line.
void greet(Pbbs& pbbs) {
    if (!pbbs.atKeyboard) sendToCaller(pbbs, kStationIdentifier);
    const CallerRecord record = loadCallerRecord(pbbs.machine.drive(), pbbs.callerBase);
    const std::string who = !record.name.empty() ? record.name : pbbs.atKeyboard ? "operator" : pbbs.caller;
    sendToCaller(pbbs, "Welcome to " + pbbs.block.ownCall + "'s PBBS, " + who + ".");
    const std::size_t mail = messagesForCaller(readDirectory(pbbs.machine), pbbs.callerBase, hasSysopRights(pbbs));
    if (mail > 0) {
        sendToCaller(
            pbbs,
            "You have " + std::to_string(mail) + (mail == 1 ? " message" : " messages") + ": LM lists, RM reads.");
    }
    sendToCaller(pbbs, "Type H for help.");
    sendPrompt(pbbs);
}

void setName(Pbbs& pbbs, std::string_view typed) {
    const std::string name = cleanCallerName(typed);
    if (name.empty()) {
        sendToCaller(pbbs, "A name of letters, please: N Ann");
        return;
    }
    CallerRecord record = loadCallerRecord(pbbs.machine.drive(), pbbs.callerBase);
    record.name = name;
    if (saveCallerRecord(pbbs.machine.drive(), pbbs.callerBase, record)) {
        sendToCaller(pbbs, "Thank you, " + name + ".");
    } else {
        sendToCaller(pbbs, "Your name could not be kept.");
    }
}

void showInfo(Pbbs& pbbs) {
    for (const std::string& line :
         infoLines(readStationFile(pbbs.machine.drive(), kInfoFile), pbbs.block.ownCall, pbbs.locationText)) {
        sendToCaller(pbbs, line);
    }
}

// Carries out one command; false when the caller says goodbye.
bool dispatch(Pbbs& pbbs, const std::string& line) {
    const Command command = parseCommand(line);
    switch (command.kind) {
        case CommandKind::Empty: return true;
        case CommandKind::Bye: return false;
        case CommandKind::Help:
            for (const std::string_view help : kHelpLines) sendToCaller(pbbs, help);
            break;
        case CommandKind::List: listMessages(pbbs, command.list); break;
        case CommandKind::Read: readMessages(pbbs, command.numbers); break;
        case CommandKind::ReadMine: readMessagesForCaller(pbbs); break;
        case CommandKind::Send: sendMessage(pbbs, command.argument); break;
        case CommandKind::Kill: killNumbers(pbbs, command.numbers); break;
        case CommandKind::KillMine: killMessagesForCaller(pbbs); break;
        case CommandKind::Info: showInfo(pbbs); break;
        case CommandKind::Name: setName(pbbs, command.argument); break;
        case CommandKind::Sysop: sysopChallenge(pbbs); break;
        case CommandKind::AddressLookup: lookUpAddress(pbbs, command.argument); break;
        case CommandKind::Invalid: sendToCaller(pbbs, command.error); break;
        case CommandKind::Unknown:
            sendToCaller(pbbs, "Unknown command: " + cutTo(line, kEchoedCommandChars) + ". Type H for help.");
            break;
    }
    if (!pbbs.linkDown) sendPrompt(pbbs);
    return true;
}

enum class CallEnd { Bye, Silence, TimeUp, LinkDown, Partner };

CallEnd converse(Pbbs& pbbs) {
    Machine& m = pbbs.machine;
    for (;;) {
        const CallerInput input = readCallerLine(pbbs);
        switch (input.event) {
            case InputEvent::LinkDown: return CallEnd::LinkDown;
            case InputEvent::Deadline:
                return m.clockMicros() - pbbs.lastHeard >= kCallerSilenceMicros ? CallEnd::Silence : CallEnd::TimeUp;
            case InputEvent::TooLong:
                sendToCaller(pbbs,
                             "Line too long (over " + std::to_string(kCallerLineMaxBytes) + " characters): not taken.");
                sendPrompt(pbbs);
                continue;
            case InputEvent::Line: break;
        }
        if (!pbbs.atKeyboard) {
            m.screen().printLine(pbbs.caller + ": " + input.text);
            if (isSystemIdentifier(input.text) && isNamedNeighbour(pbbs)) {
                serveForwardingPartner(pbbs, input.text);
                return CallEnd::Partner;
            }
        }
        if (!dispatch(pbbs, input.text)) return CallEnd::Bye;
        if (pbbs.linkDown) return CallEnd::LinkDown;
    }
}

void serve(Pbbs& pbbs) {
    Machine& m = pbbs.machine;
    if (!pbbs.atKeyboard) m.screen().printLine("Caller " + pbbs.caller + " on channel 1.");
    greet(pbbs);
    const CallEnd end = converse(pbbs);
    switch (end) {
        case CallEnd::Bye: sendToCaller(pbbs, "73 de " + pbbs.block.ownCall + ", thanks for the call."); break;
        case CallEnd::Silence:
            sendToCaller(pbbs,
                         "Nothing from you for " + std::to_string(kCallerSilenceMicros / kMinuteMicros) +
                             " minutes: 73 de " + pbbs.block.ownCall + ", disconnecting.");
            break;
        case CallEnd::TimeUp:
            sendToCaller(pbbs,
                         "Your call has lasted " + std::to_string(pbbs.callMicros / kMinuteMicros) +
                             " minutes, the longest a call may: 73 de " + pbbs.block.ownCall + ", disconnecting.");
            break;
        case CallEnd::LinkDown:
        case CallEnd::Partner: pbbs.linkDown = true; break;
    }
    if (pbbs.atKeyboard || pbbs.linkDown) return;
    m.pause(kGoodbyeMicros);
    disconnectCaller(pbbs);
    m.pause(kDisconnectMicros);
}

}  // namespace

void runPbbs(Machine& m, HandoverBlock& b) {
    TextScreen& screen = m.screen();
    screen.setScrollWindow(1, 25);
    screen.setColours(15, 1);
    screen.clearAll();
    screen.printLine("PBBS for " + b.ownCall);
    screen.setColours(11, 0);
    screen.setScrollWindow(3, 24);
    screen.locate(3, 1);
    Pbbs pbbs(m, b);
    pbbs.atKeyboard = b.quietMode == 1;
    pbbs.caller = pbbs.atKeyboard ? upperCase(b.ownCall) : callerInConnectReport(b);
    if (pbbs.caller.empty()) pbbs.caller = "UNKNOWN";
    pbbs.callerBase = baseCall(pbbs.caller);
    const std::string logged = pbbs.atKeyboard ? pbbs.caller + " (operator)" : pbbs.caller;
    logEvent(m, "PBBS: call of " + logged + " begins");
    try {
        readStationSettings(pbbs);
        pbbs.callStart = m.clockMicros();
        pbbs.lastHeard = pbbs.callStart;
        serve(pbbs);
    } catch (const DosError& error) {
        screen.printLine("ERROR #" + std::to_string(error.number()) + " " + error.what());
    } catch (const HandOver&) {
        // A forwarding partner that asked for the station's mail: RELAY takes the link.
        logCallEnded(m, logged);
        throw;
    } catch (const StopRequest&) {
        // The station is stopping: the caller is told and disconnected, the call logged, and
        // nothing is handed over.
        m.debug("PBBS: stop requested");
        if (!pbbs.atKeyboard && !pbbs.linkDown) {
            skipOnError([&] { sendToCaller(pbbs, "The station is closing down: 73 de " + b.ownCall + "."); });
            m.pause(kGoodbyeMicros);
            skipOnError([&] { disconnectCaller(pbbs); });
            m.pause(kDisconnectMicros);
        }
        logCallEnded(m, logged);
        b.linkUp = 0;
        skipOnError([&] { m.closeAllChannels(); });
        throw EndProgram{0};
    }
    logCallEnded(m, logged);
    b.warmStart = 1;
    b.abortFlag = 0;
    b.linkUp = 0;
    b.quietMode = 0;
    b.commandLine.clear();
    throw HandOver{"MERIDIAN"};
}

}  // namespace meridian
