// The one number reader (VAL and the store's two whole-number ways), and number texts.
#include "common/text_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace meridian {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

double radixValue(std::string_view text, std::size_t pos, int radix) {
    double value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos])));
        int digit = -1;
        if (isDigit(c))
            digit = c - '0';
        else if (radix == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0 || digit >= radix) break;
        value = value * radix + digit;
    }
    // The old hexadecimal and octal constants are 16-bit signed integers.
    if (value > 65535) value = std::fmod(value, 65536.0);
    if (value > 32767) value -= 65536;
    return value;
}

}  // namespace

double numberValue(std::string_view text, const NumberRules& rules) {
    // Beyond any count the store keeps; a whole number adds no digit past it.
    constexpr double kLargestWholeNumber = 100'000'000'000.0;
    auto skip = [&](std::size_t from, std::string_view bytes) {
        while (from < text.size() && bytes.find(text[from]) != std::string_view::npos) ++from;
        return from;
    };
    std::size_t pos = skip(0, rules.skippedBefore);
    if (rules.fractionAndRadix && pos + 1 < text.size() && text[pos] == '&') {
        const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos + 1])));
        if (kind == 'H') return radixValue(text, pos + 2, 16);
        if (kind == 'O') return radixValue(text, pos + 2, 8);
        if (isDigit(text[pos + 1])) return radixValue(text, pos + 1, 8);
        return 0;
    }
    double sign = 1;
    if (rules.sign && pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        if (text[pos] == '-') sign = -1;
        pos = skip(pos + 1, rules.skippedAfterSign);
    }
    double mantissa = 0;
    bool anyDigit = false;
    for (; pos < text.size(); ++pos) {
        if (rules.blanksBetweenDigits && text[pos] == ' ') continue;
        if (!isDigit(text[pos])) break;
        if (rules.fractionAndRadix || mantissa <= kLargestWholeNumber) mantissa = mantissa * 10 + (text[pos] - '0');
        anyDigit = true;
    }
    if (!rules.fractionAndRadix) return sign * mantissa;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        double scale = 0.1;
        for (; pos < text.size(); ++pos) {
            if (text[pos] == ' ') continue;
            if (!isDigit(text[pos])) break;
            mantissa += (text[pos] - '0') * scale;
            scale /= 10;
            anyDigit = true;
        }
    }
    if (!anyDigit) return 0;
    if (pos < text.size()) {
        const char e = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos])));
        if (e == 'E' || e == 'D') {
            std::size_t p = pos + 1;
            int expSign = 1;
            if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
                if (text[p] == '-') expSign = -1;
                ++p;
            }
            int exponent = 0;
            bool expDigit = false;
            for (; p < text.size() && isDigit(text[p]); ++p) {
                if (exponent < 400) exponent = exponent * 10 + (text[p] - '0');
                expDigit = true;
            }
            if (expDigit) mantissa *= std::pow(10.0, expSign * exponent);
        }
    }
    const double value = sign * mantissa;
    return std::isfinite(value) ? value : 0;
}

long wholeNumber(std::string_view text, const NumberRules& rules) {
    // Far inside long's range; only a VAL-read number can come near it.
    constexpr double kBound = 1e15;
    return static_cast<long>(std::clamp(numberValue(text, rules), -kBound, kBound));
}

std::string basicNumberText(double value) {
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return buffer;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.7g", value);
    return buffer;
}

std::string trimBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string fieldCall(std::string_view call) {
    return cutToFieldCall(upperCase(trimBlanks(call)));
}

std::string withoutControlBytes(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) kept += c;
    }
    return kept;
}

std::string withoutStreamSwitches(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (kStreamSwitchCharacters.find(c) == std::string_view::npos) kept += c;
    }
    return kept;
}

}  // namespace meridian
