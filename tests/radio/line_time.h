// The time a 1200-baud AX.25 channel needs to carry a number of bytes in connected mode, the
// yardstick of the radio benchmark: the I frames' bits (address, control, PID, FCS and flags
// around every PACLEN bytes of information; bit stuffing, rare in text, not counted), and for
// every burst of MAXFRAME frames the turnaround: the sender's TXDELAY and TXTAIL, the far
// side's RR frame with its own TXDELAY and TXTAIL, and the expected p-persistent channel-access
// wait of both (SLOTTIME x (256 / (PERSIST + 1) - 1)).
#pragma once

#include <cstddef>

namespace meridian::radio {

struct LineTime {
    std::size_t frames = 0;
    std::size_t bursts = 0;
    double frameSeconds = 0;       // the I frames on the air
    double turnaroundSeconds = 0;  // everything else per burst
    double totalSeconds() const { return frameSeconds + turnaroundSeconds; }
};

constexpr int kAx25HeaderBytes = 1 + 14 + 1 + 1;   // opening flag, two addresses, control, PID
constexpr int kAx25TrailerBytes = 2 + 1;           // FCS, closing flag
constexpr int kAx25AckBytes = 1 + 14 + 1 + 2 + 1;  // an RR frame: flag, addresses, control, FCS, flag

inline LineTime lineTimeOf(std::size_t bytes, int paclen, int maxFrame, int bitsPerSecond, double txDelaySeconds,
                           double txTailSeconds, double slotSeconds, int persist) {
    LineTime time;
    const auto perFrame = static_cast<std::size_t>(paclen);
    time.frames = (bytes + perFrame - 1) / perFrame;
    time.bursts = (time.frames + static_cast<std::size_t>(maxFrame) - 1) / static_cast<std::size_t>(maxFrame);
    const double bits =
        8.0 * (static_cast<double>(bytes) + static_cast<double>(time.frames) * (kAx25HeaderBytes + kAx25TrailerBytes));
    time.frameSeconds = bits / bitsPerSecond;
    const double accessSeconds = slotSeconds * (256.0 / (persist + 1) - 1);
    const double perBurst =
        2 * (txDelaySeconds + txTailSeconds) + 8.0 * kAx25AckBytes / bitsPerSecond + 2 * accessSeconds;
    time.turnaroundSeconds = perBurst * static_cast<double>(time.bursts);
    return time;
}

}  // namespace meridian::radio
