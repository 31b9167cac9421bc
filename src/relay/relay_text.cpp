// The digit test RELAY's modules share.
#include "relay/relay_text.h"

#include <algorithm>

namespace meridian {

bool holdsDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace meridian
