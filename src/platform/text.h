// Case rules for the station's texts: plain ASCII letters only, so bytes of code page 437 and
// the host's locale never change what a comparison sees.
#pragma once

#include <string>
#include <string_view>

namespace meridian {

inline std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

inline std::string lowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace meridian
