// What the binary download makes of the bytes after the size line: which of them are the
// sender's file, and where the stream ended instead (the TNC's disconnect report, the sender's
// kUploadAbortLine). Bytes in, file bytes and a state out; no I/O.
#include <algorithm>

#include "platform/text.h"
#include "transfer/transfer.h"

namespace meridian {

namespace {

// Enough of what follows a complete file to find the TNC's report in it.
constexpr std::size_t kAfterTheEndBytes = 256;

// The longest end of `text` that is the beginning of `pattern` (and shorter than it).
std::size_t beginningAtTheEnd(std::string_view text, std::string_view pattern) {
    for (std::size_t length = std::min(text.size(), pattern.size() - 1); length > 0; --length) {
        if (text.substr(text.size() - length) == pattern.substr(0, length)) return length;
    }
    return 0;
}

}  // namespace

DownloadStream::DownloadStream(std::uint64_t expected, std::string_view disconnectText) : expected_(expected) {
    if (!disconnectText.empty()) {
        // The TNC's report: its text and line end, with a line end before it when the TNC was
        // in the middle of a line (after binary bytes it nearly always is).
        markers_.push_back(Marker{std::string(disconnectText) + "\r", State::LinkLost});
    }
    markers_.push_back(Marker{std::string(kUploadAbortLine), State::SenderAborted});
}

std::uint64_t DownloadStream::missing() const {
    return expected_ - released_;
}

std::string DownloadStream::release(std::size_t count) {
    count = std::min<std::size_t>(count, held_.size());
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, missing()));
    std::string out = held_.substr(0, count);
    held_.erase(0, count);
    released_ += out.size();
    return out;
}

void DownloadStream::dropPastTheEnd(std::string_view bytes) {
    pastTheEnd_ += bytes.size();
    if (state_ != State::Complete) return;
    afterTheEnd_ += bytes.substr(0, kAfterTheEndBytes - std::min(kAfterTheEndBytes, afterTheEnd_.size()));
}

bool DownloadStream::reportAfterTheEnd() const {
    return state_ == State::Complete && markers_.front().ending == State::LinkLost &&
        contains(afterTheEnd_, markers_.front().text);
}

std::string DownloadStream::feed(std::string_view bytes) {
    if (state_ != State::Receiving) {
        dropPastTheEnd(bytes);
        return {};
    }
    held_ += bytes;

    // The earliest end mark that begins among the announced bytes ends the file there.
    std::size_t markAt = std::string::npos;
    State markState = State::Receiving;
    for (const Marker& marker : markers_) {
        std::size_t found = held_.find(marker.text);
        if (found == std::string::npos) continue;
        if (marker.ending == State::LinkLost && found > 0 && held_[found - 1] == '\r') --found;
        if (found < markAt) {
            markAt = found;
            markState = marker.ending;
        }
    }
    if (markAt != std::string::npos && markAt < missing()) {
        std::string out = release(markAt);
        state_ = markState;
        dropPastTheEnd(held_);
        held_.clear();
        return out;
    }

    // An end mark that may have begun: its first bytes stay back until the rest decides.
    std::size_t hold = 0;
    for (const Marker& marker : markers_) {
        hold = std::max(hold, beginningAtTheEnd(held_, marker.text));
        if (marker.ending == State::LinkLost) hold = std::max(hold, beginningAtTheEnd(held_, "\r" + marker.text));
    }
    const std::size_t holdFrom = held_.size() - hold;
    if (held_.size() >= missing() && holdFrom >= missing()) {
        // Every announced byte is here and no end mark began among them.
        std::string out = release(static_cast<std::size_t>(missing()));
        state_ = State::Complete;
        dropPastTheEnd(held_);
        held_.clear();
        return out;
    }
    return release(holdFrom);
}

std::string DownloadStream::settle() {
    if (state_ != State::Receiving || held_.size() < missing()) return {};
    // The bytes that might have begun an end mark were the file's after all.
    std::string out = release(static_cast<std::size_t>(missing()));
    state_ = State::Complete;
    dropPastTheEnd(held_);
    held_.clear();
    return out;
}

std::string DownloadStream::flush() {
    if (state_ != State::Receiving) return {};
    std::string out = release(held_.size());
    dropPastTheEnd(held_);
    held_.clear();
    return out;
}

bool DownloadStream::awaitingTheRest() const {
    return state_ == State::Receiving && held_.size() >= missing();
}

}  // namespace meridian
