// Who is on the other end, and the one way every text reaches the caller.
#include "pbbs/pbbs_state.h"

#include "common/station_log.h"
#include "common/text_rules.h"
#include "platform/errors.h"
#include "store/store.h"

namespace meridian {

namespace {
constexpr std::size_t kCallMaxChars = 9;
constexpr int kDupBidAnswerLine = 17;
constexpr int kRejectAnswerLine = 18;
constexpr std::string_view kRefusalAnswer = "NO";
}  // namespace

void loadRefusalAnswers(HandoverBlock& block, const std::optional<ForwarderSection>& section) {
    auto take = [&](int line, std::string& field) {
        if (section) field = trimBlanks(section->line(line).value_or(""));
    };
    take(kDupBidAnswerLine, block.dupBidAnswer);
    take(kRejectAnswerLine, block.rejectAnswer);
    if (trimBlanks(block.dupBidAnswer).empty()) block.dupBidAnswer = kRefusalAnswer;
    if (trimBlanks(block.rejectAnswer).empty()) block.rejectAnswer = kRefusalAnswer;
}

std::string callerInConnectReport(const HandoverBlock& block) {
    std::string line = block.commandLine;
    const std::string prefix = upperCase(block.connectText);
    if (!prefix.empty() && startsWith(upperCase(line), prefix)) line = line.substr(prefix.size());
    std::string call;
    for (char ch : line) {
        if (ch == '\r' || ch == ' ' || ch == '\x07') {
            if (call.empty()) continue;
            break;
        }
        call += ch;
    }
    return cutTo(upperCase(call), kCallMaxChars);
}

std::string baseCall(std::string_view call) {
    const std::size_t dash = call.find('-');
    return std::string(dash == std::string_view::npos ? call : call.substr(0, dash));
}

std::string textForTnc(std::string_view text) {
    return withoutStreamSwitches(withoutControlBytes(text));
}

std::optional<std::string> readStationFile(const DosDrive& drive, std::string_view dosPath) {
    std::optional<std::string> content;
    DriveStoreFiles files(drive);
    skipOnError([&] { content = files.read(dosPath); });
    return content;
}

void disconnectCaller(Pbbs& pbbs) {
    pbbs.link.disconnect();
}

void sendToCaller(Pbbs& pbbs, std::string_view line) {
    if (pbbs.atKeyboard) {
        pbbs.machine.screen().printLine(std::string(line));
        return;
    }
    const std::string safe = textForTnc(line);
    pbbs.link.sendLine(safe);
}

// WHO.CON is kept to this size (the older half goes), so months of callers cannot fill the disk.
constexpr std::uint64_t kWhoConLimitBytes = 64 * 1024;

void logCall(Machine& m, const std::string& text) {
    const std::string line = m.dateText() + " " + m.timeText() + " " + text;
    skipOnError([&] { appendToBoundedFile(m.drive(), "\\MERIDIAN\\WHO.CON", line, kWhoConLimitBytes); });
}

void sendPrompt(Pbbs& pbbs) {
    sendToCaller(pbbs, pbbs.block.ownCall + ">");
}

}  // namespace meridian
