// The number a record begins with, control bytes taken out, the digit test.
#include "relay/relay_text.h"

#include <algorithm>

namespace meridian {

long leadingNumber(std::string_view text) {
    constexpr long kBeyondAnyNumber = 100'000'000'000L;
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kBeyondAnyNumber) value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool holdsDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace meridian
