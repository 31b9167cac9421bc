// The CB command: a call looked up in the station's address tables (ADDRS.BBS for a BBS's full
// address, ADDRESS.BBS for a station's home BBS), as a caller needs it for an S line. The
// answer is pure; lookUpAddress reads the tables and sends it. The tables are the reception's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pbbs/pbbs_state.h"

namespace meridian {

// The lines that answer CB for `call` (upper case): the station's home address line, then the
// BBS's full address, whichever the tables hold; one "not found" line when they hold neither.
std::vector<std::string> addressLookupAnswer(std::string_view bbsAddresses, std::string_view homeAddresses,
                                             std::string_view call);

// The whole CB command.
void lookUpAddress(Pbbs& pbbs, std::string_view call);

}  // namespace meridian
