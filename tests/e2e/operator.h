// The operator at the terminal of a real station: what the terminal was sent, as text, and
// answers typed to the questions a program shows there, each once it shows.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "real_station.h"

namespace meridian::e2e {

// The text the terminal was sent, without its control sequences (cursor moves, colours).
inline std::string withoutControlSequences(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\x1b') {
            if (c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) text += c;
            continue;
        }
        if (i + 1 >= bytes.size()) break;
        const char kind = bytes[++i];
        if (kind == '[') {
            while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7e)) ++i;
            ++i;  // the final byte
        } else if (kind == '(' || kind == ')') {
            ++i;  // the character set's name
        }
    }
    return text;
}

// What of a prompt is sure to reach the terminal: it sends only the cells that changed, so the
// first letters (and a trailing blank) may already have stood on the row before.
inline std::string visiblePartOf(const std::string& prompt) {
    std::string part = prompt.substr(std::min<std::size_t>(3, prompt.size()));
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
}

// The operator at the terminal: answers a question once it shows, never before (a key typed
// ahead would end GATHER's wait for the TNC or its poll).
class Operator {
public:
    explicit Operator(RealStation& station) : station_(station) {}

    // Waits until `prompt` shows in what the terminal got since the last answer, then types the
    // answer and Enter. False when the prompt did not show in time.
    bool answer(const std::string& prompt, const std::string& text, double seconds) {
        const std::string part = visiblePartOf(prompt);
        const bool shown = station_.waitUntil(
            [&] {
                const std::string& bytes = station_.screenBytes();
                if (bytes.size() < seenUpTo_) seenUpTo_ = 0;  // the fixture dropped old output
                return withoutControlSequences(std::string_view(bytes).substr(seenUpTo_)).find(part) !=
                    std::string::npos;
            },
            seconds);
        if (!shown) return false;
        // GATHER waits for this answer, so everything shown so far belongs to this question.
        skipSeen();
        station_.type(text + "\r");
        return true;
    }
    void skipSeen() { seenUpTo_ = station_.screenBytes().size(); }
    std::string shownSinceLastAnswer() const {
        const std::string& bytes = station_.screenBytes();
        return withoutControlSequences(std::string_view(bytes).substr(std::min(seenUpTo_, bytes.size())));
    }

private:
    RealStation& station_;
    std::size_t seenUpTo_ = 0;
};

}  // namespace meridian::e2e
