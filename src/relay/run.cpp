// The forwarder run, step by step in the order the station has always run it: the counted
// error handling, the directory listing of the lists, the linked run's command-mode recovery,
// the screen, PBBS.CNF, the neighbour table, the statistics, then either the one exchange of a
// linked run or one attempt per neighbour, the housekeeping and the hand-back to MERIDIAN.
#include "relay/relay.h"

#include "common/forwarder_settings.h"
#include "common/screen_guard.h"
#include "common/sounds.h"
#include "common/station_log.h"
#include "common/text_rules.h"
#include "common/tnc_switch.h"
#include "platform/control.h"
#include "relay/connect.h"
#include "relay/exchange.h"
#include "relay/housekeeping.h"
#include "relay/identify.h"
#include "relay/link.h"
#include "store/own_route.h"
#include "store/store.h"
#include "store/store_logs.h"

namespace meridian {

namespace {

inline constexpr std::string_view kListingDirectory = "\\BBS\\MFR";
inline constexpr std::string_view kListingFile = "\\BBS\\MFR\\DIR";
inline constexpr std::string_view kSecondTncFile = "\\MERIDIAN\\PORT2.BBS";
// With more neighbours than the table holds: the one the next run starts with.
inline constexpr std::string_view kNextNeighbourFile = "\\BBS\\MFR\\NEXT.NBR";
constexpr std::size_t kListingMaxNeighbours = 1000;
constexpr int kRecoveryPasses = 4;

std::string fileText(Relay& relay, std::string_view path) {
    std::optional<std::string> text;
    countedStep(relay, [&] {
        if (!relay.machine.drive().exists(path)) return;
        RelayFiles files(relay);
        text = files->read(path);
    });
    return text.value_or("");
}

// The listing of the forwarding directory, DIR of \BBS\MFR into its file DIR.
void makeListing(Relay& relay) {
    DosDrive& drive = relay.machine.drive();
    if (countedStep(relay, [&] { drive.changeDirectory(kListingDirectory); })) {
        countedStep(relay, [&] { relay.machine.runCommand("DIR>DIR"); });
    }
    countedStep(relay, [&] { drive.changeDirectory("\\MERIDIAN"); });
}

// A linked run finds the TNC in converse mode with the link up.
void bringTncToCommandMode(Relay& relay) {
    Machine& m = relay.machine;
    for (int pass = 1; pass <= kRecoveryPasses; ++pass) {
        m.sleepSeconds(2);
        countedStep(relay, [&] { m.write(1, kCtrlC + kCtrlC + kCtrlC); });
        m.sleepSeconds(2);
        if (pass == kRecoveryPasses) return;
        relay.link.sendLine("CR ON");
        m.sleepSeconds(1);
        if (contains(relay.link.takeWaiting(), "CR ")) return;
    }
}

// The screen guard's wipe, then the forwarder's own screen.
void drawScreen(Relay& relay) {
    TextScreen& screen = relay.machine.screen();
    HandoverBlock& b = relay.block;
    screen.setScrollWindow(1, 24);
    b.abortFlag = 3;
    runScreenGuard(relay.machine, b);
    b.abortFlag = 0;
    screen.setColours(static_cast<int>(b.textColour), relaycolour::kBlue);
    screen.clearAll();
    screen.printAt(1, 32, "Mail Forwarding", relaycolour::kLightRed, relaycolour::kBlue);
    screen.printAt(2, 1, std::string(kScreenCols, '='), relaycolour::kLightGreen, relaycolour::kBlue);
    screen.setScrollWindow(3, 24);
    screen.locate(3, 1);
}

// The forwarders' section of PBBS.CNF into the block and the forwarder's settings.
void readConfiguration(Relay& relay) {
    std::optional<ForwarderSection> section;
    countedStep(relay, [&] { section = readForwarderSection(relay.machine.drive()); });
    if (section) {
        UnreadSectionLines extras;
        applyForwarderSection(*section, relay.block, extras);
        relay.settings = forwardingSettings(*section);
    }
    relay.savedOwnRoute = relay.block.ownRoute;
    relay.block.abortFlag = 0;
}

}  // namespace

std::vector<std::string> neighboursInListing(std::string_view listing) {
    std::vector<std::string> calls;
    for (const std::string& line : splitLines(listing)) {
        if (!contains(line, "MFD")) continue;
        std::string call = trimBlanks(line.substr(0, 6));
        if (!call.empty() && calls.size() < kListingMaxNeighbours) calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<std::string> neighbourTable(const std::vector<std::string>& listed, std::string_view startCall,
                                        std::string& nextCall) {
    const std::string start(startCall);  // it may be `nextCall` itself
    nextCall.clear();
    if (listed.size() <= kNeighbourTableSize) return listed;
    std::size_t first = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] == start) first = i;
    }
    std::vector<std::string> table;
    for (std::size_t i = 0; i < kNeighbourTableSize; ++i) table.push_back(listed[(first + i) % listed.size()]);
    nextCall = listed[(first + kNeighbourTableSize) % listed.size()];
    return table;
}

void openTncChannels(Relay& relay) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    countedStep(relay, [&] { m.closeChannel(1); });
    countedStep(relay, [&] { m.closeChannel(2); });
    std::string first, second;
    if (b.addressedTnc == b.tncNumber1) {
        first = b.comDevice1;
        second = b.comDevice2;
    } else if (b.addressedTnc == b.tncNumber2) {
        first = b.comDevice2;
        second = b.comDevice1;
    }
    if (!first.empty()) countedStep(relay, [&] { m.openChannel(1, channelOpenTextFor(first, b.comParams)); });
    if (!second.empty()) countedStep(relay, [&] { m.openChannel(2, channelOpenTextFor(second, b.comParams)); });
    showEmptyLine(relay);
    m.screen().printAt(24, 1, "Addressing " + first, relaycolour::kLightRed, relaycolour::kBlue);
    drainInput(relay);
}

namespace {

// The neighbours with mail found, shown and logged. True when there are lists to serve.
bool findNeighbours(Relay& relay) {
    Machine& m = relay.machine;
    TextScreen& screen = m.screen();
    // A listing that could not be read says nothing about the lists: this run serves none, and
    // the forwarding files stay for the next.
    std::optional<std::string> listing;
    const bool listingRead = countedStep(relay, [&] {
        RelayFiles files(relay);
        listing = files->read(kListingFile);
    });
    const std::vector<std::string> listed = neighboursInListing(listing.value_or(""));
    std::string nextCall;
    relay.neighbours = neighbourTable(listed, trimBlanks(fileText(relay, kNextNeighbourFile)), nextCall);
    if (!nextCall.empty()) {
        countedStep(relay, [&] { RelayFiles(relay)->replace(kNextNeighbourFile, nextCall + "\r\n"); });
    }
    for (const std::string& call : relay.neighbours) {
        showLine(relay, " There are messages to Forward to " + call, relaycolour::kLightBlue);
    }
    // No lists: the mail flag, MESSAGE.FWD and the listing go.
    // No "*** Done" goes to the TNC here: it is in command mode in every run (MERIDIAN hands over
    // from PBBS-ready mode, a linked run has just brought it back), where the line is only an
    // unknown command that nobody on the link reads; a linked neighbour hears RELAY's own "F>"
    // after the empty turn instead.
    if (relay.neighbours.empty() && listingRead) {
        quietStep(relay, [&] { m.drive().remove(forwardpath::kMailFlag); });
        quietStep(relay, [&] { m.drive().remove(storepath::kForward); });
        relay.savedOwnRoute.clear();
        quietStep(relay, [&] { m.drive().remove(kListingFile); });
    }
    // The attempt written to the day's statistics.
    countedStep(relay, [&] {
        RelayFiles files(relay);
        appendLines(*files, forwardpath::statistics(m.dateText()),
                    statisticsAttemptLines(m.timeText(), m.dateText()) + "\r\n");
    });
    // The divider, and the scroll window below it.
    const int row = screen.cursorRow();
    screen.printAt(row, 1, std::string(kScreenCols, '='), relaycolour::kLightGreen, relaycolour::kBlue);
    screen.setScrollWindow(std::min(row + 1, 24), 24);
    screen.locate(std::min(row + 1, 24), 1);
    attentionBeep(m);
    return !relay.neighbours.empty();
}

// One attempt per neighbour, in table order.
void serveNeighbours(Relay& relay) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    for (const std::string& call : relay.neighbours) {
        if (b.abortFlag == 1) break;
        if (m.stopRequested()) {
            m.debug("RELAY: stop requested, no more neighbours");
            break;
        }
        // The neighbour's connect script; without one, on to the next neighbour.
        const std::optional<std::vector<std::string>> script = readConnectScript(relay, call);
        if (!script) {
            showEmptyLine(relay);
            showLine(relay, "No CONNECT file in the \\BBS\\MFR dir. found for " + call + ".",
                     relaycolour::kBlinkingLightRed);
            m.tone(500, 1);
            logEvent(m, "RELAY: no connect script for " + call + " (\\BBS\\MFR\\" + call + ".CON)");
            continue;
        }
        // Old input drained.
        if (relay.link.waitingBytes() > 0) drainInput(relay);
        // The partner named.
        b.partnerCall = call;
        // The TNC the neighbour is heard on (PORT2.BBS names those on the second).
        const std::string secondTncCalls = fileText(relay, kSecondTncFile);
        if (twoTncs(relay.block)) {
            b.addressedTnc = contains(secondTncCalls, call) ? b.tncNumber2 : b.tncNumber1;
            openTncChannels(relay);
        }
        // Connect.
        const ConnectOutcome outcome = connectToNeighbour(relay, call, *script);
        if (outcome == ConnectOutcome::Aborted) break;
        if (outcome == ConnectOutcome::Failed) {
            logEvent(m, "RELAY: the connect to " + call + " failed");
            continue;
        }
        identifyPartner(relay, call);
        supplyOwnRoute(m.drive());
        b.abortFlag = 0;
        b.ownRoute = relay.savedOwnRoute;
        // Over a line that is gone no other neighbour can be reached; MERIDIAN opens it again.
        if (relay.lineLost) break;
    }
}

// Channel 1 back on TNC 1 for MERIDIAN, whichever TNC the last neighbour needed.
void addressFirstTnc(Relay& relay) {
    HandoverBlock& b = relay.block;
    const bool moved = relay.machine.channelOpenText(1) != channelOpenTextFor(b.comDevice1, b.comParams);
    b.addressedTnc = b.tncNumber1;
    if (twoTncs(relay.block) && moved) openTncChannels(relay);
}

[[noreturn]] void run(Relay& relay) {
    Machine& m = relay.machine;
    HandoverBlock& b = relay.block;
    m.setAllHotKeys(HotKeyState::Off);
    quietStep(relay, [&] { m.drive().changeDirectory("\\MERIDIAN"); });
    // What an interrupted run left half written.
    removeStaleWorkFiles(m.drive());
    // The listing of the forwarding directory.
    makeListing(relay);
    // A linked run brings the TNC back to command mode first.
    const bool linked = !b.partnerCall.empty();
    if (linked) bringTncToCommandMode(relay);
    // The screen, the configuration, the neighbours with mail.
    drawScreen(relay);
    readConfiguration(relay);
    findNeighbours(relay);

    if (linked) {
        // A linked run forwards to the partner on the link, then hands back.
        m.screen().printAt(25, 1, "Forwarding to " + b.partnerCall + ".", relaycolour::kWhite, relaycolour::kBlue);
        relay.partnerKind.clear();
        exchangeMessages(relay, b.partnerCall);
        relay.link.disconnect();
        endOfRunHousekeeping(relay, beaconModeOf(relay.settings));
        handBackToMeridian(relay);
    }

    // TNC 1 addressed, monitor and connect-OK off, its input drained.
    b.addressedTnc = b.tncNumber1;
    openTncChannels(relay);
    relay.link.sendLine("MONI OFF");
    relay.link.sendLine("CONOK OFF");
    drainInput(relay);
    // Each neighbour connected and served.
    serveNeighbours(relay);
    // The end of the run: TNC 1 back, the link down, the housekeeping.
    b.warmStart = 1;
    b.abortFlag = 0;
    addressFirstTnc(relay);
    relay.link.disconnectTwice();
    drainInput(relay);
    b.abortFlag = 0;
    endOfRunHousekeeping(relay, beaconModeOf(relay.settings));
    quietStep(relay, [&] { m.writeLine(1, "RETRY 10"); });
    // Back to MERIDIAN.
    handBackToMeridian(relay);
}

}  // namespace

namespace {

[[noreturn]] void runRelayWith(Machine& machine, HandoverBlock& block, StoreFiles* storeFiles) {
    // RELAY takes a stop request itself, as the operator's key, and ends after its housekeeping.
    const Machine::StopHold stopHold(machine);
    Relay relay(machine, block);
    relay.storeFiles = storeFiles;
    relay.savedOwnRoute = block.ownRoute;
    try {
        run(relay);
    } catch (const HandOver&) {
        throw;
    } catch (const std::exception& error) {
        // Whatever went wrong, the station must get back to MERIDIAN.
        machine.debug(std::string("RELAY: ") + error.what());
        logEvent(machine, std::string("RELAY: error: ") + error.what());
        showLine(relay, std::string("RELAY stopped: ") + error.what(), relaycolour::kLightRed);
    }
    handBackToMeridian(relay);
}

}  // namespace

void runRelay(Machine& machine, HandoverBlock& block) {
    runRelayWith(machine, block, nullptr);
}

void runRelayOnStore(Machine& machine, HandoverBlock& block, StoreFiles& storeFiles) {
    runRelayWith(machine, block, &storeFiles);
}

}  // namespace meridian
