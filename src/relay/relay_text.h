// The small text rules RELAY's modules share: the bytes a stored text may not carry to the TNC.
// The number a record begins with is read by `wholeNumber` with `kListedNumber`.
#pragma once

#include <string>
#include <string_view>

#include "common/text_rules.h"
#include "store/store.h"

namespace meridian {

bool holdsDigit(std::string_view text);

}  // namespace meridian
