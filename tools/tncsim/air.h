// The radio channel shared by the simulated TNCs and the stations around them: frames heard
// on the monitor, links between a TNC stream and a station (with the delay of the air), and
// the simulated time they all run on. It never sleeps; it says when it next needs to run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tncsim/scenario.h"
#include "tncsim/transcript.h"

namespace tncsim {

// One frame on the air, as a monitor shows it.
struct Frame {
    int port = 1;
    std::string source, destination;
    std::vector<std::string> path;  // "N0DIG*" marks a digipeater that has repeated it
    std::string type;               // "I", "UI", "C", "UA", "D", "DM", "RR"
    int sendNumber = 0;
    std::string info;
    // How the host-mode line spoils the frame on its way to the program (the air is not hurt).
    enum class HostDamage { None, Garbled, Truncated, NoEnd } hostDamage = HostDamage::None;
};

// The monitor header: "N0AAA>N0BBB,N0DIG*/V: <I3>" ("/V" port 1, "/H" port 2 on a two-port
// TNC; no mark on a one-port TNC).
std::string monitorHeader(const Frame& frame, int radioPorts);

class Link;

// One side of a link: a TNC stream, a station, a node's way on.
class LinkEnd {
public:
    virtual ~LinkEnd() = default;
    virtual void linkUp(Link& link, Micros now) = 0;
    virtual void linkData(Link& link, std::string_view bytes, Micros now) = 0;
    // The link is gone: `reason` is "" for a disconnect, or "busy", "retry" (no answer).
    virtual void linkDown(Link& link, std::string_view reason, Micros now) = 0;
};

// Something the air can hear frames for: a TNC.
class Listener {
public:
    virtual ~Listener() = default;
    virtual const std::string& listenerName() const = 0;
    virtual int radioPortCount() const = 0;
    virtual void heard(const Frame& frame, Micros now) = 0;
    // A station asks for a link to `call` on the link's port; the listener accepts it (returns
    // the end that takes it) or returns nullptr with `refusal` "busy" (it answered no) or
    // "retry" (nobody of that call answers).
    virtual LinkEnd* connectRequest(Link& link, const std::string& call, std::string& refusal, Micros now) = 0;
};

class Station;
class Air;

class Link : public std::enable_shared_from_this<Link> {
public:
    enum class State { Connecting, Up, Down };
    // The largest information field of one frame on the air.
    static constexpr std::size_t kMaxFrameBytes = 256;
    Link(Air& air, int id, int port, std::string fromCall, std::string toCall)
        : air_(air), id_(id), port_(port), fromCall_(std::move(fromCall)), toCall_(std::move(toCall)) {}

    int id() const { return id_; }
    int port() const { return port_; }
    const std::string& fromCall() const { return fromCall_; }  // who asked for the link
    const std::string& toCall() const { return toCall_; }
    State state() const { return state_; }
    // The call at the other end as seen from `self`.
    const std::string& otherCall(const LinkEnd& self) const { return &self == from_ ? toCall_ : fromCall_; }

    // Bytes for the other end; they arrive after the air's delay. Ignored once down.
    void send(LinkEnd& from, std::string_view bytes);
    // Disconnect; the other end hears it after the delay.
    void close(LinkEnd& from);
    // An end that goes away: the link is closed and nothing more is delivered to it.
    void forget(LinkEnd& end);

private:
    friend class Air;
    Air& air_;
    int id_;
    int port_;
    std::string fromCall_, toCall_;
    LinkEnd* from_ = nullptr;
    LinkEnd* to_ = nullptr;
    State state_ = State::Connecting;
    Micros busyUntil_[2] = {0, 0};  // when each direction's last bytes are through
};

// A simulated station: it may answer a connect, talk over links and run on the clock.
class Station {
public:
    virtual ~Station() = default;
    virtual const std::string& call() const = 0;
    virtual int port() const = 0;
    virtual const std::string& tncName() const = 0;  // "" = heard by every TNC
    virtual ConnectAnswer connectAnswer() const { return ConnectAnswer::Accept; }
    // The end that takes an accepted link.
    virtual LinkEnd& linkEnd() = 0;
    virtual void advance(Micros /*now*/) {}
    virtual std::optional<Micros> nextWake() const { return std::nullopt; }
};

class Air {
public:
    explicit Air(Scenario scenario = {});
    ~Air();
    Air(const Air&) = delete;
    Air& operator=(const Air&) = delete;

    const Scenario& scenario() const { return scenario_; }
    Transcript& transcript() { return transcript_; }
    const Transcript& transcript() const { return transcript_; }

    // Scenario times count from the epoch: the first time anything touches the air, unless set.
    void setEpoch(Micros epoch);
    Micros epoch() const { return epoch_.value_or(0); }
    // Run everything due at or before `now`.
    void advance(Micros now);
    std::optional<Micros> nextWake() const;
    Micros now() const { return now_; }

    void addListener(Listener& listener);
    void removeListener(Listener& listener);

    // A frame sent on the air: every listener with that port hears it (after the delay).
    void transmit(const Frame& frame, const Listener* sender = nullptr);
    // A TNC stream asks for a link to `toCall` (which may be a station behind a node). The
    // answer comes later through `from`'s linkUp or linkDown.
    Link& connect(LinkEnd& from, int port, const std::string& fromCall, const std::string& toCall, int retries,
                  const std::string& tncName);
    // A station asks for a link to a TNC's call (a caller).
    Link& call(LinkEnd& from, int port, const std::string& fromCall, const std::string& toCall,
               const std::string& tncName);
    // A station by call on a port (0 = any port), or nullptr.
    Station* findStation(std::string_view call, int port, const std::string& tncName);

    // Run `action` at `at` (not before now).
    void schedule(Micros at, std::function<void(Micros)> action);

    // For the tncsim library's own stations.
    void addStation(std::unique_ptr<Station> station);
    Link& newLink(int port, std::string fromCall, std::string toCall);

private:
    friend class Link;
    void startScenario(Micros epoch);

    struct Event {
        Micros at;
        long sequence;
        std::function<void(Micros)> action;
    };
    Scenario scenario_;
    Transcript transcript_;
    std::optional<Micros> epoch_;
    Micros now_ = 0;
    long nextSequence_ = 0;
    int nextLinkId_ = 1;
    std::vector<Event> events_;  // kept as a heap on (at, sequence)
    std::vector<Listener*> listeners_;
    std::vector<std::unique_ptr<Station>> stations_;
    std::vector<std::shared_ptr<Link>> links_;  // ends let go of a link once it is down
};

}  // namespace tncsim
