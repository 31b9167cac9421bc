// Something at the far end of a serial line that runs on a clock it does not own: the
// simulated TNC, a test's scripted peer. It never sleeps; it says when it next needs to run,
// and whoever drives it (the simulated machine, or the tncsim server on the real clock) calls
// advance() at that time. Bytes it sends go to its output; the line paces them at line speed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/serial.h"

namespace meridian::sim {

using Micros = std::int64_t;

class Device {
public:
    using Output = std::function<void(std::string_view bytes)>;
    // A device that goes before the line it is attached to (a test's peer declared after the
    // machine) lets the line know, so nothing calls into it afterwards.
    virtual ~Device() {
        if (gone_) gone_();
    }
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Where the device's bytes for the program go. Set by whoever attaches the device.
    void setOutput(Output output) { output_ = std::move(output); }
    // What closing the line from this end does (a TCP peer that closes). Set by the attacher.
    void setHangUp(std::function<void()> hangUp) { hangUp_ = std::move(hangUp); }
    // What the device's end does to whoever attached it. Set by the attacher, cleared on detach.
    void setGone(std::function<void()> gone) { gone_ = std::move(gone); }

    // The program opened the line with these settings / closed it. The device keeps its state
    // across a close and a new open, as a TNC does when a program closes its COM port.
    virtual void lineOpened(const SerialSettings& /*settings*/, Micros /*now*/) {}
    virtual void lineClosed(Micros /*now*/) {}

    // Bytes from the program, as they arrive at the device.
    virtual void receive(std::string_view bytes, Micros now) = 0;
    // Run everything that is due at or before `now`.
    virtual void advance(Micros now) = 0;
    // The earliest time the device needs advance() again; nullopt when it waits for input only.
    virtual std::optional<Micros> nextWake() const = 0;

protected:
    void send(std::string_view bytes) {
        if (output_) output_(bytes);
    }
    // Close the line from this end: the bytes already sent still reach the program, then the
    // line is gone for it, as a TCP connection the far end closed.
    void hangUp() {
        if (hangUp_) hangUp_();
    }

private:
    Output output_;
    std::function<void()> hangUp_;
    std::function<void()> gone_;
};

}  // namespace meridian::sim
