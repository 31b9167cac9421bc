// Callsigns as a TNC takes them, shared by the TNC, the air and the scenario reader.
#pragma once

#include <cctype>
#include <charconv>
#include <string_view>

#include "platform/text.h"

namespace tncsim {

using meridian::lowerCase;
using meridian::upperCase;

inline bool sameCall(std::string_view a, std::string_view b) {
    return upperCase(a) == upperCase(b);
}

// 1 to 6 letters and digits, optionally "-" and an SSID 0-15.
inline bool validCall(std::string_view call) {
    const std::size_t dash = call.find('-');
    const std::string_view base = call.substr(0, dash);
    if (base.empty() || base.size() > 6) return false;
    for (char c : base) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    if (dash == std::string_view::npos) return true;
    const std::string_view ssid = call.substr(dash + 1);
    int number = -1;
    auto [end, error] = std::from_chars(ssid.data(), ssid.data() + ssid.size(), number);
    return error == std::errc() && end == ssid.data() + ssid.size() && ssid.size() <= 2 && number >= 0 && number <= 15;
}

}  // namespace tncsim
