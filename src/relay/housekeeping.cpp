// The mail beacon and the end-of-run housekeeping.
#include "relay/housekeeping.h"

#include "common/sounds.h"
#include "common/text_rules.h"
#include "relay/kill.h"
#include "relay/relay_text.h"
#include "store/store.h"
#include "store/store_logs.h"

namespace meridian {

namespace {

constexpr Micros kConversePauseMicros = 1'000'000;

// The TNC channels the housekeeping talks to: 1, and 2 with two TNCs.
std::vector<int> tncChannels(const Relay& relay) {
    return twoTncs(relay.block) ? std::vector<int>{1, 2} : std::vector<int>{1};
}

}  // namespace

BeaconMode beaconModeOf(std::string_view line16, std::string_view line22) {
    if (line22 == "CLOSED") return BeaconMode::PersonalMail;
    if (line16 == "N") return BeaconMode::EveryAddressee;
    if (line16 == "Y" || line16.empty()) return BeaconMode::PersonalMail;
    return BeaconMode::Nobody;
}

BeaconMode beaconModeOf(const ForwardingSettings& settings) {
    return beaconModeOf(settings.beaconMode, settings.closedMark);
}

std::vector<std::string> newestFirst(const std::vector<std::string>& snapshot) {
    std::vector<std::string> lines;
    for (auto line = snapshot.rbegin(); line != snapshot.rend(); ++line) {
        if (line->size() < kNewestFirstMinChars) break;
        lines.push_back(*line);
    }
    return lines;
}

MailList collectMailList(const std::vector<std::string>& newestFirstLines, BeaconMode mode, std::string_view ownCall) {
    MailList list{std::string(kMailListStart), false};
    const std::string operatorCall = upperCase(ownCall);
    for (const std::string& line : newestFirstLines) {
        const char type = line.size() >= 7 ? line[6] : ' ';
        std::string addressee =
            line.size() >= 15 ? upperCase(withoutControlBytes(std::string_view(line).substr(14, 6))) : std::string();
        addressee.erase(addressee.find_last_not_of(' ') + 1);
        if (!operatorCall.empty() && addressee == operatorCall) list.mailForOperator = true;
        // Once the list is full only the operator's mail is still looked for.
        if (list.text.size() > kMailListMaxChars) continue;
        const bool allowed =
            mode == BeaconMode::EveryAddressee || (mode == BeaconMode::PersonalMail && isPersonalType(type));
        // Each entry stands between blanks, so a call already listed is found whole, never inside another.
        if (allowed && addressee.size() >= kShortestListedAddressee && !contains(list.text, " " + addressee + " ")) {
            list.text += addressee + " ";
        }
    }
    return list;
}

std::string beaconText(std::string_view mailList) {
    const std::size_t blank = mailList.find(' ', kBeaconCutAfterChars);
    return std::string(mailList.substr(0, blank));
}

std::string bidListTail(std::string_view content, std::size_t keepBytes) {
    if (content.size() <= keepBytes) return std::string(content);
    const std::size_t start = content.size() - keepBytes;
    const std::string_view tail = content.substr(start);
    const char before = content[start - 1];
    const bool atLineStart = before == '\n' || (before == '\r' && tail.front() != '\n');
    if (atLineStart) return std::string(tail);
    std::size_t end = tail.find_first_of("\r\n");
    if (end == std::string_view::npos) return {};
    if (tail[end] == '\r' && end + 1 < tail.size() && tail[end + 1] == '\n') ++end;
    return std::string(tail.substr(end + 1));
}

void endOfRunHousekeeping(Relay& relay, BeaconMode mode, StoreFiles& files) {
    using namespace relaycolour;
    Machine& machine = relay.machine;
    HandoverBlock& block = relay.block;
    TextScreen& screen = machine.screen();

    // Steps up to the beacon: a failure is taken as a missing directory and said so.
    auto beaconStep = [&](auto&& step) {
        try {
            step();
            return true;
        } catch (const DosError& error) {
            machine.debug(std::string("RELAY: housekeeping, ERROR #") + std::to_string(error.number()) + " " +
                          error.what());
            block.abortFlag = 1;
            showLine(relay, "No MESSAGE.DAT file found, send a message to create this file.", kLightRed);
            machine.tone(900, 2);
            return false;
        }
    };
    auto missingIsError = [](std::string_view path) { return DosError(kFileNotFound, std::string(path)); };

    for (int channel : tncChannels(relay)) beaconStep([&] { machine.writeLine(channel, kCtrlC + "D"); });
    block.abortFlag = 0;
    block.lineCounter = 0;
    screen.setScrollWindow(1, 24);
    screen.locate(24, 1);

    std::optional<std::string> directory;
    beaconStep([&] {
        directory = files.read(storepath::kDirectory);
        if (!directory) throw missingIsError(storepath::kDirectory);
    });
    bool mailForOperator = false;
    if (directory) {
        std::vector<std::string> snapshot = splitLines(*directory);
        // The newest lines are at the end: a longer directory keeps its last 512.
        if (snapshot.size() > kDirectorySnapshotLines) {
            snapshot.erase(snapshot.begin(), snapshot.end() - static_cast<long>(kDirectorySnapshotLines));
        }
        std::string newestFirstText;
        for (const std::string& line : newestFirst(snapshot)) newestFirstText += line + "\r\n";
        beaconStep([&] { files.replace(kDirectoryNewestFirstFile, newestFirstText); });

        std::vector<std::string> newestFirstLines;
        if (block.abortFlag != 1) {
            beaconStep([&] {
                std::optional<std::string> written = files.read(kDirectoryNewestFirstFile);
                if (!written) throw missingIsError(kDirectoryNewestFirstFile);
                newestFirstLines = splitLines(*written);
            });
        }
        const MailList list = collectMailList(newestFirstLines, mode, block.ownCall);
        mailForOperator = list.mailForOperator;

        showEmptyLine(relay);
        showLine(relay, list.text, kWhite);
        for (int channel : tncChannels(relay)) {
            beaconStep([&] {
                machine.writeLine(channel, "CONVERS");
                machine.pause(kConversePauseMicros);
                machine.writeLine(channel, list.text);
                machine.writeLine(channel, kCtrlC);
            });
        }
        const std::string beacon = beaconText(list.text);
        for (int channel : tncChannels(relay)) beaconStep([&] { machine.writeLine(channel, kCtrlC + "BT " + beacon); });
    }
    if (block.abortFlag == 1) {
        for (int channel : tncChannels(relay)) {
            beaconStep([&] { machine.writeLine(channel, kCtrlC + "BT " + std::string(kMailListStart)); });
        }
    }

    // From here on a failure is skipped without a word.
    block.sysopMail = mailForOperator ? "Y" : "N";
    std::vector<DirEntry> backups;
    quietStep(relay, [&] { backups = machine.drive().list("\\MSG\\*.BAK"); });
    for (const DirEntry& backup : backups) {
        if (!backup.isDirectory) quietStep(relay, [&] { files.remove("\\MSG\\" + backup.name); });
    }

    const std::string dateText = machine.dateText();
    quietStep(relay, [&] {
        appendLines(files, forwardpath::statistics(dateText),
                    statisticsDisconnectLine(machine.timeText(), dateText) + "\r\n");
    });

    quietStep(relay, [&] {
        std::optional<std::string> bids = files.read(storepath::kBidList);
        if (!bids || bids->size() <= kBidListTrimOverBytes) return;
        files.replace(storepath::kBidList, bidListTail(*bids, kBidListKeepBytes));
        showEmptyLine(relay);
        showLine(relay, "Reducing BID.NUM file!", kLightRed);
        attentionBeep(machine);
    });

    purgeIfEmpty(relay, files);
    block.abortFlag = 0;
}

void endOfRunHousekeeping(Relay& relay, BeaconMode mode) {
    RelayFiles files(relay);
    endOfRunHousekeeping(relay, mode, *files);
}

}  // namespace meridian
