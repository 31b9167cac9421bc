// The TNC's radio side: what the command interpreter asks of the channel (send an unconnected
// frame, open, feed and close a stream's link) and what the channel tells it back (frames
// heard, a link up, data, a link down, a station calling). tncsim's simulated air is one radio
// side (AirRadio); a soundcard modem over AGW is another (meridian-tnc). The TNC cannot tell
// which it runs on, and so the station cannot either.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/transcript.h"

namespace tncsim {

// The TNC as its radio side sees it. A stream is named by its number (0 .. ports * 10 - 1).
class RadioUser {
public:
    virtual ~RadioUser() = default;
    virtual const std::string& radioName() const = 0;
    virtual int radioPortCount() const = 0;
    // A frame of other stations' traffic (or a connect request) for the monitor.
    virtual void heard(const Frame& frame, Micros now) = 0;
    virtual void linkUp(int stream, Micros now) = 0;
    virtual void linkData(int stream, std::string_view bytes, Micros now) = 0;
    // `reason` is "" for a disconnect, "busy" (the other station said no), "retry" (no answer).
    virtual void linkDown(int stream, std::string_view reason, Micros now) = 0;
    // A station `fromCall` asks for a link to `call` on `port`: the stream that takes it, or
    // nothing with `refusal` "busy" (this TNC says no) or "retry" (not this TNC's call).
    virtual std::optional<int> incomingConnect(int port, const std::string& fromCall, const std::string& call,
                                               std::string& refusal, Micros now) = 0;
};

class RadioSide {
public:
    virtual ~RadioSide() = default;

    // The TNC's texts and timings (banner, connect and disconnect reports, radio speed).
    virtual const Scenario& profile() const = 0;
    virtual Transcript& transcript() = 0;
    virtual Micros now() const = 0;
    // Run whatever is due at or before `now`; when that next is.
    virtual void advance(Micros now) = 0;
    virtual std::optional<Micros> nextWake() const = 0;

    // The TNC that hears this side's reports; nullptr when it goes away.
    virtual void attach(RadioUser* user) = 0;

    // An unconnected (UI) frame: beacons and converse text without a link.
    virtual void transmitUnproto(const Frame& frame) = 0;
    // Ask for a link from `fromCall` to `toCall` (via the digipeaters `via`); the answer comes
    // later through linkUp or linkDown for `stream`.
    virtual void openLink(int stream, int port, const std::string& fromCall, const std::string& toCall,
                          const std::vector<std::string>& via, int retries) = 0;
    virtual void sendOnLink(int stream, std::string_view bytes) = 0;
    // Disconnect; linkDown follows.
    virtual void closeLink(int stream) = 0;
    // False while the channel holds as much of `stream`'s data as it should (frames not yet
    // acknowledged); the TNC keeps its bytes until it says true again.
    virtual bool readyForData(int /*stream*/) const { return true; }
    // MYCALL changed: a radio side that registers calls with its modem does so again.
    virtual void myCallChanged(const std::string& /*call*/) {}
};

// tncsim's simulated air as a radio side.
class AirRadio : public RadioSide, public Listener {
public:
    explicit AirRadio(Air& air);
    ~AirRadio() override;
    AirRadio(const AirRadio&) = delete;
    AirRadio& operator=(const AirRadio&) = delete;

    Air& air() { return air_; }

    const Scenario& profile() const override { return air_.scenario(); }
    Transcript& transcript() override { return air_.transcript(); }
    Micros now() const override { return air_.now(); }
    void advance(Micros now) override { air_.advance(now); }
    std::optional<Micros> nextWake() const override { return air_.nextWake(); }
    void attach(RadioUser* user) override;
    void transmitUnproto(const Frame& frame) override { air_.transmit(frame, this); }
    void openLink(int stream, int port, const std::string& fromCall, const std::string& toCall,
                  const std::vector<std::string>& via, int retries) override;
    void sendOnLink(int stream, std::string_view bytes) override;
    void closeLink(int stream) override;

    // --- Listener ---
    const std::string& listenerName() const override;
    int radioPortCount() const override { return user_ ? user_->radioPortCount() : 0; }
    void heard(const Frame& frame, Micros now) override {
        if (user_) user_->heard(frame, now);
    }
    LinkEnd* connectRequest(Link& link, const std::string& call, std::string& refusal, Micros now) override;

private:
    class StreamEnd;
    StreamEnd& end(int stream);

    Air& air_;
    RadioUser* user_ = nullptr;
    std::vector<std::unique_ptr<StreamEnd>> ends_;
};

}  // namespace tncsim
