// MT.CNF: the parser, the default file and the creation dialogue.
#include "thief/thief_config.h"

#include <cctype>

#include "common/text_rules.h"
#include "platform/colours.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "store/store.h"

namespace meridian {

namespace {

using namespace colour;

std::string upperCased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

std::optional<std::string> forwardListCall(std::string_view line) {
    std::string call = upperCased(trimBlanks(line));
    if (call.empty() || call.size() > 6) return std::nullopt;
    for (char c : call) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return call;
}

std::optional<ThiefConfig> parseThiefConfig(std::string_view content) {
    if (content.size() > kThiefConfigMaxBytes) return std::nullopt;
    const std::vector<std::string> lines = splitLines(content);
    if (lines.size() < static_cast<std::size_t>(kThiefConfigLines)) return std::nullopt;
    ThiefConfig config;
    config.autoMode = withoutControlBytes(cutTo(lines[0], 8));
    config.atSubstitute = withoutControlBytes(cutToFieldCall(lines[1]));
    config.ownCall = withoutControlBytes(cutTo(lines[2], kThiefCallMaxChars));
    const std::string& line4 = lines[3];
    if (!line4.empty() && line4 != "*") {
        if (std::optional<std::string> call = forwardListCall(line4)) {
            config.pbbsCall = *call;
        } else {
            config.pbbsCallRefused = true;
        }
    }
    config.strict = lines[4] == "Y";
    config.leaveHour = withoutControlBytes(cutTo(lines[5], 8));
    const double limit = numberValue(cutTo(lines[6], 32), kValNumber);
    config.badFrameLimit = (limit < 1 || limit > 10) ? kDefaultBadFrameLimit : static_cast<int>(limit);
    config.kantronicsExit = cutTo(lines[7], kExitSequenceMaxBytes);
    config.otherExit = cutTo(lines[8], kExitSequenceMaxBytes);
    return config;
}

std::string callWithoutSsid(std::string_view answer) {
    return std::string(answer.substr(0, answer.find('-')));
}

std::pair<std::string, std::string> hostModeExitSequences(std::optional<std::string_view> content) {
    const ThiefConfig defaults = *parseThiefConfig(defaultThiefConfig("", ""));
    std::optional<ThiefConfig> config;
    if (content) config = parseThiefConfig(*content);
    if (!config) return {defaults.kantronicsExit, defaults.otherExit};
    return {config->kantronicsExit.empty() ? defaults.kantronicsExit : config->kantronicsExit,
            config->otherExit.empty() ? defaults.otherExit : config->otherExit};
}

std::pair<std::string, std::string> stationHostModeExitSequences(Console& c) {
    std::optional<std::string> content;
    skipOnError([&] { content = DriveStoreFiles(c.machine.drive()).read(kThiefConfigFile); });
    return hostModeExitSequences(content ? std::optional<std::string_view>(*content) : std::nullopt);
}

std::string defaultThiefConfig(std::string_view myCall, std::string_view pbbsCall) {
    std::string text = "ON\r\nBUCKET\r\n";
    text += std::string(myCall) + "\r\n";
    text += std::string(pbbsCall) + "\r\n";
    text += "Y\r\n*\r\n10\r\n";
    text += std::string(1, static_cast<char>(192)) + "Q" + std::string(1, static_cast<char>(192)) + "\r\n";
    text += "\x03\x03\x03\r\n";
    return text;
}

namespace {

void showConfigError(Console& c, int errorNumber) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    skipOnError([&] { c.captureFile.close(); });
    screen.setScrollWindow(1, 24);
    screen.setColours(kYellow, 0);
    m.tone(900, 1);
    screen.clearWindow();
    screen.locate(12, 1);
    screen.printLine("ERROR " + basicNumberText(errorNumber) + " in the MT.CNF file!");
}

// The dialogue: a new file from two answers, then the end of the program.
[[noreturn]] void createThiefConfig(Console& c, StoreFiles& files) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    screen.printLine("Creating a new one...");
    screen.setColours(kWhite, 0);
    screen.printLine("");
    std::string myCall =
        callWithoutSsid(withoutControlBytes(m.inputLine("Enter the call you have in the MYC of the TNC_")));
    screen.printLine("");
    if (myCall.empty()) myCall = "NONE";
    std::string pbbsCall = callWithoutSsid(
        withoutControlBytes(m.inputLine("Enter the call of the PBBS you wish to forward captured msgs_")));
    screen.printLine("");
    // The old file stays beside the new one, so settings typed into it are not lost.
    skipOnError([&] {
        if (std::optional<std::string> old = files.read(kThiefConfigFile)) files.replace(kThiefConfigOld, *old);
    });
    skipOnError([&] { files.replace(kThiefConfigFile, defaultThiefConfig(myCall, pbbsCall)); });
    screen.printLine("");
    screen.setColours(kLightCyan, 0);
    screen.printLine("You can re-edit this MT.CNF file if you wish to change any of the settings.");
    screen.printLine("The last 2 entries are the sequence of characters used to exit the HOST");
    screen.printLine("mode for the Kantronics and others.");
    screen.printLine("");
    screen.print("Press a key when ready to continue...");
    m.waitKey();
    screen.setColours(kLightCyan, 0);
    screen.clearAll();
    throw EndProgram{0};
}

}  // namespace

std::optional<ThiefConfig> readThiefConfig(Console& c, ThiefConfigUse use) {
    DriveStoreFiles files(c.machine.drive());
    skipOnError([&] { c.machine.drive().changeDirectory("\\MERIDIAN"); });
    int errorNumber = 0;
    std::optional<ThiefConfig> config;
    try {
        std::optional<std::uint64_t> length = files.length(kThiefConfigFile);
        if (!length) throw DosError(kFileNotFound, "MT.CNF not found");
        if (*length > kThiefConfigMaxBytes) throw DosError(kInputPastEnd, "MT.CNF too long");
        std::optional<std::string> content = files.read(kThiefConfigFile);
        if (!content) throw DosError(kFileNotFound, "MT.CNF not found");
        config = parseThiefConfig(*content);
        if (!config) throw DosError(kInputPastEnd, "MT.CNF has fewer than nine lines");
    } catch (const DosError& error) {
        errorNumber = error.number();
    }
    if (config) return config;
    showConfigError(c, errorNumber);
    if (use == ThiefConfigUse::Operator) createThiefConfig(c, files);
    // Nobody may be at the station: say what is wrong and go back to the console.
    c.machine.screen().setColours(kLightRed, 0);
    c.machine.screen().printLine("MESSAGE THIEF not started: press ALT B to make a new MT.CNF.");
    c.machine.debug("thief: MT.CNF unusable, error " + std::to_string(errorNumber));
    c.machine.sleepSeconds(3);
    return std::nullopt;
}

}  // namespace meridian
