// The CB command over the address tables.
#include "pbbs/address_lookup.h"

#include <optional>

#include "store/address_tables.h"

namespace meridian {

std::vector<std::string> addressLookupAnswer(std::string_view bbsAddresses, std::string_view homeAddresses,
                                             std::string_view call) {
    std::vector<std::string> lines;
    if (std::optional<std::string> home = homeAddressFor(homeAddresses, call)) lines.push_back(*home);
    if (std::optional<std::string> bbs = bbsAddressFor(bbsAddresses, call)) lines.push_back(*bbs);
    if (lines.empty()) lines.push_back("No address for " + std::string(call) + " in this station's address tables.");
    return lines;
}

void lookUpAddress(Pbbs& pbbs, std::string_view call) {
    const DosDrive& drive = pbbs.machine.drive();
    const std::string bbsAddresses = readStationFile(drive, tablepath::kBbsAddresses).value_or(std::string());
    const std::string homeAddresses = readStationFile(drive, tablepath::kHomeAddresses).value_or(std::string());
    for (const std::string& line : addressLookupAnswer(bbsAddresses, homeAddresses, call)) sendToCaller(pbbs, line);
}

}  // namespace meridian
