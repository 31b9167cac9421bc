// Fuzz target: RELAY's rules over stored texts fed arbitrary bytes: the outgoing preparation of a
// directory line with its tables, the kill plan of a directory, the mail list and the BID.NUM
// tail. No control byte may reach an offer line or the beacon, every kept record is 80
// characters, and the BID.NUM tail is a whole-line end of the file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "relay/housekeeping.h"
#include "relay/kill.h"
#include "relay/outgoing.h"
#include "store/store.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool clean(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return false;
    }
    return true;
}

// The input in up to five parts, separated by NUL bytes.
std::vector<std::string> parts(std::string_view bytes) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (result.size() < 4) {
        const std::size_t end = bytes.find('\0', start);
        if (end == std::string_view::npos) break;
        result.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    result.emplace_back(bytes.substr(std::min(start, bytes.size())));
    result.resize(5);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meridian;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> part = parts(bytes);
    const std::vector<std::string> table = splitLines(part[0]);

    OutgoingTables tables;
    tables.holdLine = [&] { return part[1]; };
    tables.bbsAddresses = [&] { return part[2]; };
    tables.homeAddresses = [&] { return part[3]; };
    tables.bidList = [&] { return part[4]; };
    for (const std::string& line : table) {
        const OutgoingDecision decision = decideOutgoing(line.substr(0, 6), &line, 100, "Q9XYZ", tables);
        if (decision.skip) continue;
        require(decision.message.number > 0);
        require(clean(offerLine(decision.message)));
        require(clean(decision.message.subject));
        require(offerLine(decision.message).rfind("S", 0) == 0);
    }

    const KillPlan plan = planKill(part[0], killNumberList("K " + part[1]));
    for (const std::string& record : plan.keptRecords) require(record.size() == kDirectoryLineKillWidth);
    require(plan.killedRecords.size() == plan.killedNumbers.size());

    const MailList list = collectMailList(newestFirst(table), BeaconMode::EveryAddressee, "Q9XYZ");
    require(clean(list.text) && list.text.size() <= kMailListMaxChars + 7);
    const std::string beacon = beaconText(list.text);
    require(list.text.rfind(beacon, 0) == 0);

    const std::string tail = bidListTail(part[4], 3000);
    require(tail.size() <= part[4].size() && part[4].compare(part[4].size() - tail.size(), tail.size(), tail) == 0);
    if (!tail.empty() && tail.size() < part[4].size()) {
        const char before = part[4][part[4].size() - tail.size() - 1];
        require(before == '\n' || before == '\r');
    }
    return 0;
}
