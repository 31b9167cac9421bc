// Serial lines on Linux: a tty device set raw through termios, or a TCP connection to a TNC
// behind a serial server (or the simulator). Both are a non-blocking descriptor the machine
// polls; the programs handle XON/XOFF bytes themselves, so no flow control is set.
#pragma once

#include <termios.h>

#include <cstdint>

#include <memory>
#include <string>

#include "platform/serial.h"

namespace meridian::linuxhost {

enum class PortKind : int { Tty = 1, Tcp = 2 };

class DescriptorPort : public SerialPort {
public:
    // Takes ownership of `descriptor`; `carried` are bytes already received for this line by a
    // previous program, given out before anything read from the descriptor.
    DescriptorPort(int descriptor, PortKind kind, SerialSettings settings, std::string carried = {});
    ~DescriptorPort() override;
    DescriptorPort(const DescriptorPort&) = delete;
    DescriptorPort& operator=(const DescriptorPort&) = delete;

    void receiveAvailable(std::string& into, std::size_t limit) override;
    void send(std::string_view bytes) override;
    int descriptor() const override { return descriptor_; }
    const SerialSettings& settings() const override { return settings_; }
    PortKind kind() const { return kind_; }
    // Bytes to give out before anything more is read from the descriptor (put back by the
    // hand-over, which passes them on to the next program), and those waiting so.
    void carryFirst(std::string bytes) { carried_.insert(0, bytes); }
    const std::string& carried() const { return carried_; }
    // What the machine's last wait saw of the descriptor: nothing to read (or readable).
    // A line seen empty, by that wait or by a read that found nothing, is not read again for
    // kQuietLineMicros: the machine asks at every step, and almost every ask finds nothing.
    void noteWaitSawNothing();
    void noteWaitSawReadable() { quietSinceMicros_ = kNotQuiet; }
    // read(2) calls made on the descriptor so far.
    std::uint64_t readCalls() const { return readCalls_; }

private:
    static constexpr std::int64_t kNotQuiet = INT64_MIN;
    [[noreturn]] void fail(const std::string& what);

    int descriptor_;
    PortKind kind_;
    SerialSettings settings_;
    std::string carried_;
    bool failed_ = false;
    std::int64_t quietSinceMicros_ = kNotQuiet;  // on CLOCK_MONOTONIC
    std::uint64_t readCalls_ = 0;
};

// How long a line seen empty counts as empty without reading it: about one byte's time at
// 9600 baud, so a byte arriving meanwhile is taken at most a byte late.
constexpr std::int64_t kQuietLineMicros = 1'000;

// Longest wait for a TCP connection to be made, and for a line that takes no bytes at all
// while send() has more to write (then DosError 24, device timeout).
constexpr int kConnectTimeoutMs = 5'000;
constexpr int kSendStallTimeoutMs = 30'000;

// Open the line the settings name: tty devices O_RDWR|O_NOCTTY|O_NONBLOCK, close-on-exec,
// raw at the given speed and framing, locked against a second user. Every failure to open
// throws DosError 68 (device unavailable), a missing device included.
std::unique_ptr<DescriptorPort> openSerialPort(const SerialSettings& settings);

// Take over a descriptor handed on by a previous program: checks that it is what `kind` says,
// marks it close-on-exec and non-blocking, and sets a tty raw again. Throws DosError 68 when
// the descriptor is not usable (it is then closed).
std::unique_ptr<DescriptorPort> adoptSerialPort(int descriptor, PortKind kind, const SerialSettings& settings,
                                                std::string carried);

// Set a tty raw with the speed and framing of the settings. False when the device refused.
bool applyLineSettings(int descriptor, const SerialSettings& settings);
// The same on a termios record: raw, speed, data bits, parity, stop bits, CLOCAL, no flow control.
void makeRawLine(termios& line, const SerialSettings& settings);

}  // namespace meridian::linuxhost
