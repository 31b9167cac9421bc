// The forwarding partners the operator named, through the readers RELAY and the routing step use.
#include "pbbs/neighbours.h"

#include <string>

#include "common/text_rules.h"
#include "platform/errors.h"
#include "relay/connect.h"
#include "relay/relay_state.h"
#include "store/store.h"
#include "store/store_logs.h"

namespace meridian {

namespace {

constexpr std::string_view kConnectScripts = "\\BBS\\MFR\\*.CON";

std::string comparable(std::string_view call) {
    return upperCase(trimBlanks(baseCall(call)));
}

// The name of a connect script without its ".CON".
std::string scriptStem(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

bool connectScriptFor(Pbbs& pbbs, const std::string& caller) {
    std::vector<DirEntry> scripts;
    skipOnError([&] { scripts = pbbs.machine.drive().list(kConnectScripts); });
    for (const DirEntry& file : scripts) {
        if (file.isDirectory) continue;
        const std::string stem = scriptStem(file.name);
        if (comparable(stem) != caller) continue;
        Relay relay(pbbs.machine, pbbs.block);
        const std::optional<std::vector<std::string>> script = readConnectScript(relay, upperCase(stem));
        if (script && !script->empty()) return true;
    }
    return false;
}

}  // namespace

bool routingFileNames(const std::vector<RoutingLine>& routingLines, std::string_view callerBase) {
    const std::string caller = comparable(callerBase);
    if (caller.empty()) return false;
    for (const RoutingLine& line : routingLines) {
        if (comparable(line.call) == caller) return true;
    }
    return false;
}

bool isNamedNeighbour(Pbbs& pbbs) {
    if (pbbs.atKeyboard) return false;
    const std::string caller = comparable(pbbs.callerBase);
    if (caller.empty()) return false;
    const std::optional<std::string> routing = readStationFile(pbbs.machine.drive(), forwardpath::kRoutingFile);
    if (routing && routingFileNames(parseRoutingFile(*routing), caller)) return true;
    return connectScriptFor(pbbs, caller);
}

}  // namespace meridian
