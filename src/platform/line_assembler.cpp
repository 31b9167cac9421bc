// Lines assembled byte by byte, by the rules of their reader.
#include "platform/line_assembler.h"

namespace meridian {

std::optional<std::string> LineAssembler::feed(char byte) {
    if (byte == '\r') {
        dropping_ = false;
        std::string line = takePartial();
        if (rules_.lineEnd == LineEnd::Kept) line += '\r';
        return line;
    }
    if (byte == '\n' && partial_.empty() && rules_.lineFeedAtStart == LineFeedAtStart::Dropped) return std::nullopt;
    if (partial_.size() >= rules_.maxBytes) {
        switch (rules_.longLine) {
            case LongLine::RestDropped: dropping_ = true; return std::nullopt;
            case LongLine::EndedByNextByte: {
                std::string line = takePartial();
                if (rules_.lineEnd == LineEnd::Kept) line += '\r';
                partial_ += byte;
                return line;
            }
            case LongLine::GivenAtBound: break;  // (the bound piece was given when it filled)
        }
    }
    if (dropping_) return std::nullopt;
    partial_ += byte;
    if (rules_.longLine == LongLine::GivenAtBound && partial_.size() >= rules_.maxBytes) return takePartial();
    return std::nullopt;
}

bool LineAssembler::partialIsPrompt() const {
    const std::size_t last = partial_.find_last_not_of(' ');
    return last != std::string::npos && partial_[last] == '>';
}

std::string LineAssembler::takePartial() {
    std::string line;
    line.swap(partial_);
    dropping_ = false;
    return line;
}

std::optional<std::string> takeLineFrom(std::string& buffer, LineRules rules) {
    LineAssembler lines(rules);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (std::optional<std::string> line = lines.feed(buffer[i])) {
            buffer.erase(0, i + 1);
            return line;
        }
    }
    return std::nullopt;
}

}  // namespace meridian
