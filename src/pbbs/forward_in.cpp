// A neighbour BBS that connects to the station and forwards its mail.
#include "pbbs/forward_in.h"

#include "common/basic.h"
#include "common/store.h"

namespace meridian {

bool isSystemIdentifier(std::string_view line) {
    const std::string text = trimBlanks(std::string(line));
    if (text.size() < 5 || text.front() != '[' || text.back() != ']') return false;
    const std::size_t firstDash = text.find('-');
    if (firstDash == std::string::npos || firstDash < 2) return false;
    const std::size_t secondDash = text.find('-', firstDash + 1);
    return secondDash != std::string::npos && text[text.size() - 2] == '$';
}

void serveForwardingPartner(Pbbs& pbbs, std::string_view /*identifierLine*/) {
    sendToCaller(pbbs, kStationIdentifier);
    sendToCaller(pbbs, pbbs.block.ownCall + ">");
}

}  // namespace meridian
