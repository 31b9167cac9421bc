// The AGW frame as a soundcard modem speaks it on its AGW TCP port: a 36-byte header (radio
// port, kind, PID, from and to calls, data length) and the data. Encoding, and a byte decoder
// that delivers whole frames; no I/O here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace meridian::agw {

constexpr std::size_t kHeaderBytes = 36;
constexpr std::size_t kCallBytes = 10;
// A frame announcing more data than this is not a frame we can trust: the stream is lost.
constexpr std::uint32_t kMaxDataBytes = 64 * 1024;

struct Frame {
    int port = 0;          // the modem's radio port, from 0
    char kind = 0;         // 'X' register, 'C' connect, 'D' data, 'd' disconnect, 'm' monitor...
    int pid = 0;
    std::string from;
    std::string to;
    std::string data;
};

std::string encode(const Frame& frame);

class Decoder {
public:
    // Takes bytes as they come; whole frames are then ready for next().
    void feed(const char* bytes, std::size_t count);
    std::optional<Frame> next();
    // True once a header announced more than kMaxDataBytes; nothing more is decoded.
    bool broken() const { return broken_; }

private:
    std::string pending_;
    std::vector<Frame> ready_;
    std::size_t readAt_ = 0;
    bool broken_ = false;
};

}  // namespace meridian::agw
