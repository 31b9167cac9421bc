// Serial lines to the TNCs: the open text ("COM1:9600,N,8,1,CS0,DS0,CD0"), its settings, and
// the port a machine backend provides for one open channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace meridian {

struct SerialSettings {
    // The device part with its ":" removed: "COM1", "/dev/ttyUSB0", "tcp:localhost:7301".
    std::string device;
    long baud = 9600;
    char parity = 'N';  // N, E, O, M, S
    int dataBits = 8;
    int stopBits = 1;
    // The CS, DS and CD timeouts of the open text in milliseconds (0 = do not wait on the line).
    long ctsTimeoutMs = 0;
    long dsrTimeoutMs = 0;
    long cdTimeoutMs = 0;

    // Microseconds one byte takes on the line (start bit, data bits, parity, stop bits).
    std::int64_t byteMicros() const;
};

// Parse an open text: device name ending in ":" (COMn:, a path ending in ":", or
// tcp:HOST:PORT:) followed by "speed,parity,data,stop" and optional ",CSn,DSn,CDn" options.
// Missing fields take 9600,N,8,1. Throws DosError 52 for a text without a device, 64 for
// fields that are not valid.
SerialSettings parseOpenText(std::string_view openText);

// The host device a settings' device names: "COM1" -> "/dev/ttyS0", a path as it stands.
// Empty for tcp devices.
std::string hostDevicePath(const SerialSettings& settings);

// One open serial line as a backend gives it. All calls are non-blocking except send, which
// may wait for the line to take the bytes.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Append whatever has arrived to `into`, taking at most `limit` bytes. Throws DosError 57
    // when the device failed or went away.
    virtual void receiveAvailable(std::string& into, std::size_t limit) = 0;
    // Throws DosError 57 when the device failed or went away.
    virtual void send(std::string_view bytes) = 0;
    // Descriptor the Linux machine polls on; -1 where there is none.
    virtual int descriptor() const { return -1; }
    virtual const SerialSettings& settings() const = 0;
};

}  // namespace meridian
