// Fuzz target: the S-line parse, its field cleaning and type rules, and the R: address
// extraction, fed arbitrary bytes. The fields must stay within their widths whatever comes in.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reception/addresses.h"
#include "reception/sline.h"
#include "store/store.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meridian;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string line = upperCase(bytes);

    SLineFields fields = readSLine(line, "Q9XYZ");
    adjustTypeForBulletins(fields);
    require(fields.to.size() <= 6 && fields.at.size() <= 6 && fields.from.size() <= 6);
    require(fields.bid.empty() || fields.bid.front() == '$');
    require(fields.hSuffix.empty() || fields.hSuffix.front() == '.');
    require(fields.to.find('\r') == std::string::npos && fields.bid.find('\r') == std::string::npos);
    require(finalType(fields) != 0);
    (void)bidWorthChecking(fields.bid);
    // A BID the reception takes fits the neighbours' limit and holds nothing a TNC acts on.
    if (wellFormedBid(fields.bid)) {
        require(fields.bid.size() >= 2 && fields.bid.size() <= 1 + kBidMaxChars);
        require(fields.bid.find_first_of(" |~\r\n") == std::string::npos);
    }

    // The directory line built from the fields reads back with the same number and type.
    DirectoryEntry entry;
    entry.number = 123456;
    entry.type = finalType(fields);
    entry.size = static_cast<long>(size);
    entry.to = fields.to;
    entry.atBbs = fields.at;
    entry.from = fields.from;
    entry.date = "03-14-1993";
    entry.subject = std::string(bytes.substr(0, 60));
    const std::string directoryLine = formatDirectoryLine(entry);
    require(directoryLine.size() <= 101);
    require(directoryLine.find_first_of("\r\n") == std::string::npos);
    std::optional<DirectoryEntry> back = parseDirectoryLine(directoryLine);
    require(back && back->number == 123456 && back->type == entry.type);

    const std::string address = extractRAddress(bytes);
    require(address.size() <= kRLineMaxChars && address.find(':') == std::string::npos);
    return 0;
}
