// The small text rules RELAY's modules share: the number a record begins with, and the bytes a
// stored text may not carry to the TNC.
#pragma once

#include <string>
#include <string_view>

#include "common/text_rules.h"

namespace meridian {

// The value of the digits a text begins with (leading blanks skipped): "124$123_Q6UVW" gives
// 124, "12    P ..." gives 12. 0 when it does not begin with a digit. Digits beyond any number
// the store keeps do not make it overflow.
long leadingNumber(std::string_view text);

bool holdsDigit(std::string_view text);

}  // namespace meridian
