// Lines from a neighbour over the link, assembled byte by byte: a carriage return ends a line,
// line feeds at its start (a neighbour that ends its lines in CR LF) are dropped, a line over the
// bound is given in pieces. Pure: the caller reads the channel and feeds the bytes, one at a
// time, so that what follows a line stays waiting for whoever reads next (the reception).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace meridian {

class LinkLines {
public:
    static constexpr std::size_t kLineMaxBytes = 255;

    // The line that `byte` completes, without its CR.
    std::optional<std::string> feed(char byte);
    // The line begun but not ended (the TNC's "cmd:" has no CR); taking it empties it.
    const std::string& partial() const { return partial_; }
    // The line begun is a prompt: it ends in ">", blanks after it aside ("Q6UVW BBS> ").
    bool partialIsPrompt() const;
    std::string takePartial();
    void clear() { partial_.clear(); }

private:
    std::string partial_;
};

}  // namespace meridian
