// AGW frame encoding and decoding (see agw_frame.h).
#include "agwcall/agw_frame.h"

namespace meridian::agw {

namespace {

void putCall(std::string& out, const std::string& call) {
    std::string field = call.substr(0, kCallBytes - 1);
    field.resize(kCallBytes, '\0');
    out += field;
}

std::string takeCall(const std::string& bytes, std::size_t at) {
    std::string call = bytes.substr(at, kCallBytes);
    const std::size_t end = call.find('\0');
    if (end != std::string::npos) call.resize(end);
    return call;
}

std::uint32_t takeLength(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

std::string encode(const Frame& frame) {
    std::string out;
    out.reserve(kHeaderBytes + frame.data.size());
    out += static_cast<char>(frame.port);
    out.append(3, '\0');
    out += frame.kind;
    out += '\0';
    out += static_cast<char>(frame.pid);
    out += '\0';
    putCall(out, frame.from);
    putCall(out, frame.to);
    const auto length = static_cast<std::uint32_t>(frame.data.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xff);
    out.append(4, '\0');
    out += frame.data;
    return out;
}

void Decoder::feed(const char* bytes, std::size_t count) {
    if (broken_) return;
    pending_.append(bytes, count);
    while (pending_.size() >= kHeaderBytes) {
        const std::uint32_t length = takeLength(pending_, 28);
        if (length > kMaxDataBytes) {
            broken_ = true;
            pending_.clear();
            return;
        }
        if (pending_.size() < kHeaderBytes + length) return;
        Frame frame;
        frame.port = static_cast<unsigned char>(pending_[0]);
        frame.kind = pending_[4];
        frame.pid = static_cast<unsigned char>(pending_[6]);
        frame.from = takeCall(pending_, 8);
        frame.to = takeCall(pending_, 18);
        frame.data = pending_.substr(kHeaderBytes, length);
        ready_.push_back(std::move(frame));
        pending_.erase(0, kHeaderBytes + length);
    }
}

std::optional<Frame> Decoder::next() {
    if (readAt_ >= ready_.size()) {
        ready_.clear();
        readAt_ = 0;
        return std::nullopt;
    }
    return std::move(ready_[readAt_++]);
}

}  // namespace meridian::agw
