// Case rules for the station's texts (plain ASCII letters only, so bytes of code page 437 and
// the host's locale never change what a comparison sees) and the one test of a part in a text.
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

// True when `text` holds `part` (an empty part is always held, as INSTR gives 1). Exact bytes;
// callers that compare with keywords upper-case first.
inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}
inline bool startsWith(std::string_view text, std::string_view part) {
    return text.substr(0, part.size()) == part;
}
inline bool endsWith(std::string_view text, std::string_view part) {
    return text.size() >= part.size() && text.substr(text.size() - part.size()) == part;
}
// The same with both sides in upper case.
inline bool startsWithNoCase(std::string_view text, std::string_view part) {
    return startsWith(upperCase(text), upperCase(part));
}
inline bool endsWithNoCase(std::string_view text, std::string_view part) {
    return endsWith(upperCase(text), upperCase(part));
}

// A name or a command word without the blanks and tabs around it, as the drive and the DOS
// interpreter take them. (Stored texts drop blanks only: `trimBlanks` in common/text_rules.h.)
inline std::string_view trimBlanksAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace meridian
