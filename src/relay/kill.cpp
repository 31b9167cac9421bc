// RELAY's kill command and purge over the store's.
#include "relay/kill.h"

namespace meridian {

namespace {

// A result line on the screen, and on the link when the user is not the console operator.
void report(Relay& relay, std::string_view record, std::string_view line, int recordColour, int lineColour) {
    if (!record.empty()) showLine(relay, trimBlanks(record), recordColour);
    showLine(relay, line, lineColour);
    if (relay.block.quietMode == 0) {
        countedStep(relay, [&] {
            if (!record.empty()) relay.machine.write(1, record);
            relay.machine.writeLine(1, line);
        });
    }
}

void finishKill(Relay& relay) {
    relay.block.commandLine.clear();
    while (!relay.machine.inkey().empty()) {}
}

StoreStep countedStoreStep(Relay& relay) {
    return [&relay](const std::function<void()>& step) { return countedStep(relay, step); };
}

StoreStep quietStoreStep(Relay& relay) {
    return [&relay](const std::function<void()>& step) { return quietStep(relay, step); };
}

}  // namespace

void killMessages(Relay& relay, StoreFiles& files) {
    using namespace relaycolour;
    HandoverBlock& block = relay.block;
    if (block.partnerCall.empty()) return;
    const std::string numberList = killNumberList(block.commandLine);
    KillSteps steps;
    steps.counted = countedStoreStep(relay);
    steps.quiet = quietStoreStep(relay);
    steps.killed = [&relay](const std::string& record, long number) {
        report(relay, record, "===> Message #" + std::to_string(number) + " KILLED <===", kYellow, kLightRed);
    };
    if (killFromStore(files, numberList, steps) == KillOutcome::NothingFound) {
        report(relay, "", "Nothing found for " + block.partnerCall + ".", kYellow, static_cast<int>(block.textColour));
        report(relay, "",
               "Message #" + numberList + " not TO or FROM you " + block.requesterCall + " or it doesn't exist!",
               kYellow, static_cast<int>(block.textColour));
    }
    finishKill(relay);
}

void killMessages(Relay& relay) {
    RelayFiles files(relay);
    killMessages(relay, *files);
}

void killDelivered(Relay& relay, std::string_view numbers) {
    HandoverBlock& b = relay.block;
    b.quietMode = 1;
    const std::string partner = b.partnerCall;
    b.partnerCall = b.ownCall;
    b.commandLine = "K " + std::string(numbers);
    killMessages(relay);
    b.partnerCall = partner;
    b.commandLine.clear();
}

bool purgeIfEmpty(Relay& relay, StoreFiles& files) {
    if (!purgeEmptyStore(files, relay.machine.drive(), quietStoreStep(relay))) return false;
    showEmptyLine(relay);
    showLine(relay, "Purging PBBS...", relaycolour::kLightRed);
    quietStep(relay, [&] { relay.machine.writeLine(1, "Purging PBBS..."); });
    relay.machine.tone(900, 1);
    return true;
}

bool purgeIfEmpty(Relay& relay) {
    RelayFiles files(relay);
    return purgeIfEmpty(relay, *files);
}

}  // namespace meridian
