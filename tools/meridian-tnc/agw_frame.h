// AGW frames, the soundcard modem's protocol on its TCP port: a 36-byte header (radio port,
// kind, PID, the two calls, the data length) and the data. The parser takes bytes one at a
// time and hands back whole frames or the reason one was dropped; it does no I/O. Raw AX.25
// frames (the 'K' kind) are decoded here too, into the frames the TNC's monitor shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tncsim/air.h"

namespace meridiantnc {

struct AgwFrame {
    int port = 0;   // the modem's radio port, from 0
    char kind = 0;  // 'X', 'C', 'D', 'd', 'K', 'Y', 'G', 'R', 'M', 'v', ...
    unsigned char pid = 0;
    std::string callFrom, callTo;
    std::string data;
};

constexpr std::size_t kAgwHeaderBytes = 36;
constexpr std::size_t kAgwCallBytes = 10;
// No frame a modem sends to a TNC comes near this; a longer one means the stream lost its framing.
constexpr std::size_t kAgwMaxDataBytes = 64 * 1024;

// The bytes of one frame on the wire.
std::string encodeAgw(const AgwFrame& frame);

class AgwParser {
public:
    struct Result {
        std::optional<AgwFrame> frame;
        std::string dropped;       // why a frame was dropped ("" when none was)
        bool lostFraming = false;  // the header announced more than kAgwMaxDataBytes
    };

    // One byte from the modem. A result with neither a frame nor a reason: nothing yet.
    Result take(char byte);
    void reset();

private:
    enum class State { Header, Data, Skip };
    State state_ = State::Header;
    std::string header_;
    AgwFrame frame_;
    std::uint32_t dataBytes_ = 0;
    std::uint64_t skipLeft_ = 0;
};

// The links the monitor has heard open with SABME (AX.25 v2.2, modulo 128), whose I and S
// frames carry a two-byte control field. Kept per pair of calls, either direction, from the
// SABME until the pair's DISC, DM or SABM; any other pair counts as modulo 8 (one control
// byte), which is also the guess for a link whose start was not heard. At most kMaxPairs
// are kept; a new one pushes out the one marked longest ago.
class Ax25Links {
public:
    static constexpr std::size_t kMaxPairs = 64;

    int modulus(std::string_view callA, std::string_view callB) const;
    void markExtended(std::string_view callA, std::string_view callB);
    void forget(std::string_view callA, std::string_view callB);
    std::size_t size() const { return extended_.size(); }

private:
    struct Pair {
        std::string low, high;  // the two calls in order, so either direction finds the pair
    };
    static Pair pairOf(std::string_view callA, std::string_view callB);
    std::vector<Pair> extended_;  // oldest mark first
};

// A raw AX.25 frame (address field, control, PID, info; no flag or FCS) as the monitor shows
// it, or a reason it is not one. `links` is what the caller has heard so far of the channel's
// links: it says how wide the control field of an I or S frame is, and a decoded SABME, SABM,
// DISC or DM updates it. A frame that does not decode leaves it as it was.
struct Ax25Decoded {
    std::optional<tncsim::Frame> frame;
    std::string error;
};
Ax25Decoded decodeAx25(std::string_view bytes, int port, Ax25Links& links);

// The calls of an AGW header field: up to ten bytes, NUL-padded.
std::string agwCall(std::string_view field);

}  // namespace meridiantnc
