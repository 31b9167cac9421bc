// Lines assembled from the bytes of a channel, one byte at a time, by the one rule every reader
// of a TNC channel shares: a carriage return ends a line, and a line has a bound. What differs
// between readers (a line feed at a line's start, a line over the bound, the CR kept or not) is
// said by the reader's `LineRules`. Pure: whoever owns the channel reads it and feeds the bytes.
// The link session (link/) uses it for a neighbour's lines, the machine for LINE INPUT.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace meridian {

// A line feed that comes before any byte of a line (the LF of a neighbour's CR LF line end).
enum class LineFeedAtStart {
    Dropped,
    Kept,
};

// A line that reaches the bound before its carriage return.
enum class LongLine {
    GivenAtBound,     // the bound's worth of bytes is a line of its own, the rest the next one
    EndedByNextByte,  // ended as if its CR had come when one more byte comes; that byte begins the next
    RestDropped,      // the bytes past the bound are dropped until the CR
};

// A line given keeps its carriage return, or not. (A piece given at the bound has none.)
enum class LineEnd {
    Removed,
    Kept,
};

struct LineRules {
    std::size_t maxBytes;
    LineFeedAtStart lineFeedAtStart;
    LongLine longLine;
    LineEnd lineEnd;
};

class LineAssembler {
public:
    explicit LineAssembler(LineRules rules) : rules_(rules) {}

    // The line that `byte` completes.
    std::optional<std::string> feed(char byte);
    // The line begun but not ended (the TNC's "cmd:" has no CR); taking it empties it.
    const std::string& partial() const { return partial_; }
    // The line begun is a prompt: it ends in ">", blanks after it aside ("Q6UVW BBS> ").
    bool partialIsPrompt() const;
    std::string takePartial();
    void clear() {
        partial_.clear();
        dropping_ = false;
    }
    const LineRules& rules() const { return rules_; }

private:
    LineRules rules_;
    std::string partial_;
    bool dropping_ = false;  // past the bound of a line whose rest is dropped
};

// The first whole line in `buffer` by `rules`, taken out of it with its CR; nullopt, and the
// buffer as it was, while no line is whole. Used where the bytes of an unfinished line must
// stay waiting in the buffer (LINE INPUT).
std::optional<std::string> takeLineFrom(std::string& buffer, LineRules rules);

}  // namespace meridian
