// The small text rules RELAY's modules share (the number a record begins with is read by
// `wholeNumber` with `kListedNumber`).
#pragma once

#include <string>
#include <string_view>

#include "common/text_rules.h"

namespace meridian {

bool holdsDigit(std::string_view text);

}  // namespace meridian
