// Lines from a neighbour, assembled byte by byte.
#include "common/link_lines.h"

namespace meridian {

std::optional<std::string> LinkLines::feed(char byte) {
    if (byte == '\r') return takePartial();
    if (byte == '\n' && partial_.empty()) return std::nullopt;
    partial_ += byte;
    if (partial_.size() >= kLineMaxBytes) return takePartial();
    return std::nullopt;
}

bool LinkLines::partialIsPrompt() const {
    const std::size_t last = partial_.find_last_not_of(' ');
    return last != std::string::npos && partial_[last] == '>';
}

std::string LinkLines::takePartial() {
    std::string line;
    line.swap(partial_);
    return line;
}

}  // namespace meridian
