// The shared radio channel: its event queue on simulated time, links with the air's delay,
// and frames heard by the TNCs' monitors.
#include "tncsim/air.h"
#include "tncsim/callsign.h"

#include <algorithm>

#include "tncsim/stations.h"

namespace tncsim {

namespace {
constexpr std::size_t kMaxEvents = 100'000;
constexpr std::size_t kMaxLinks = 10'000;

bool later(const auto& a, const auto& b) {
    return a.at != b.at ? a.at > b.at : a.sequence > b.sequence;
}
}  // namespace

std::string monitorHeader(const Frame& frame, int radioPorts) {
    std::string header = frame.source + ">" + frame.destination;
    for (const std::string& hop : frame.path) header += "," + hop;
    // The main port (1, "|A") is marked "/V", the sub port (2, "~A") "/H", as the console reads them.
    if (radioPorts > 1) header += frame.port == 2 ? "/H" : "/V";
    header += ": <";
    header += frame.type;
    if (frame.type == "I" || frame.type == "RR" || frame.type == "RNR" || frame.type == "REJ")
        header += std::to_string(frame.sendNumber % 8);
    header += ">";
    return header;
}

void Link::send(LinkEnd& from, std::string_view bytes) {
    if (state_ != State::Up || bytes.empty()) return;
    int direction = &from == from_ ? 0 : 1;
    const Scenario& scenario = air_.scenario();
    // The bytes go out as frames of at most kMaxFrameBytes, one after another after whatever
    // this side sent before; each arrives the link's delay after its own airtime, so a long
    // text or file reaches the other end piece by piece, not all at once after its whole time.
    for (std::size_t offset = 0; offset < bytes.size(); offset += kMaxFrameBytes) {
        const std::string_view frame = bytes.substr(offset, kMaxFrameBytes);
        Micros start = std::max(air_.now(), busyUntil_[direction]);
        Micros airtime = static_cast<Micros>(frame.size()) * 10 * kMicrosPerSecond / std::max(50L, scenario.radioBaud);
        busyUntil_[direction] = start + airtime;
        Micros arrives = busyUntil_[direction] + scenario.linkDelayMicros;
        air_.schedule(arrives, [self = shared_from_this(), direction, data = std::string(frame)](Micros now) {
            LinkEnd* other = direction == 0 ? self->to_ : self->from_;
            if (self->state_ == State::Up && other) other->linkData(*self, data, now);
        });
    }
}

void Link::close(LinkEnd& from) {
    if (state_ == State::Down) return;
    int direction = &from == from_ ? 0 : 1;
    Micros arrives = std::max(air_.now(), busyUntil_[direction]) + air_.scenario().linkDelayMicros;
    air_.schedule(arrives, [self = shared_from_this()](Micros now) {
        if (self->state_ == State::Down) return;
        bool wasUp = self->state_ == State::Up;
        self->state_ = State::Down;
        if (self->from_) self->from_->linkDown(*self, wasUp ? "" : "retry", now);
        if (wasUp && self->to_) self->to_->linkDown(*self, "", now);
    });
}

void Link::forget(LinkEnd& end) {
    close(end);
    if (from_ == &end) from_ = nullptr;
    if (to_ == &end) to_ = nullptr;
}

Air::Air(Scenario scenario) : scenario_(std::move(scenario)) {}

Air::~Air() = default;

void Air::setEpoch(Micros epoch) {
    if (epoch_) return;
    epoch_ = epoch;
    now_ = std::max(now_, epoch);
    startScenario(epoch);
}

void Air::startScenario(Micros epoch) {
    for (const StationSpec& spec : scenario_.stations) {
        addStation(makeStation(*this, spec, epoch));
    }
}

void Air::schedule(Micros at, std::function<void(Micros)> action) {
    if (events_.size() >= kMaxEvents) {
        transcript_.note(now_, "tncsim", "event queue full, an event was dropped");
        return;
    }
    events_.push_back({std::max(at, now_), nextSequence_++, std::move(action)});
    std::push_heap(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return later(a, b); });
}

void Air::advance(Micros now) {
    if (!epoch_) setEpoch(now);
    for (;;) {
        std::optional<Micros> due;
        if (!events_.empty()) due = events_.front().at;
        for (const auto& station : stations_) {
            std::optional<Micros> wake = station->nextWake();
            if (wake && (!due || *wake < *due)) due = wake;
        }
        if (!due || *due > now) break;
        now_ = std::max(now_, *due);
        if (!events_.empty() && events_.front().at <= now_) {
            std::pop_heap(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return later(a, b); });
            Event event = std::move(events_.back());
            events_.pop_back();
            event.action(now_);
        }
        for (std::size_t i = 0; i < stations_.size(); ++i) {
            std::optional<Micros> wake = stations_[i]->nextWake();
            if (wake && *wake <= now_) stations_[i]->advance(now_);
        }
    }
    now_ = std::max(now_, now);
}

std::optional<Micros> Air::nextWake() const {
    std::optional<Micros> due;
    if (!events_.empty()) due = events_.front().at;
    for (const auto& station : stations_) {
        std::optional<Micros> wake = station->nextWake();
        if (wake && (!due || *wake < *due)) due = wake;
    }
    return due;
}

void Air::addListener(Listener& listener) {
    listeners_.push_back(&listener);
}

void Air::removeListener(Listener& listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

void Air::transmit(const Frame& frame, const Listener* sender) {
    transcript_.add(now_, TranscriptKind::Air, sender ? sender->listenerName() : frame.source,
                    monitorHeader(frame, 2) + (frame.info.empty() ? "" : "\r" + frame.info));
    schedule(now_ + scenario_.linkDelayMicros / 2, [this, frame, sender](Micros now) {
        for (Listener* listener : listeners_) {
            if (listener == sender || frame.port > listener->radioPortCount()) continue;
            listener->heard(frame, now);
        }
    });
}

Link& Air::newLink(int port, std::string fromCall, std::string toCall) {
    if (links_.size() >= kMaxLinks) {
        // Forget links that ended long ago; their ends no longer refer to them.
        std::erase_if(links_, [](const std::shared_ptr<Link>& link) { return link->state() == Link::State::Down; });
    }
    links_.push_back(std::make_shared<Link>(*this, nextLinkId_++, port, std::move(fromCall), std::move(toCall)));
    return *links_.back();
}

Station* Air::findStation(std::string_view call, int port, const std::string& tncName) {
    for (const auto& station : stations_) {
        if (!sameCall(station->call(), call)) continue;
        if (port != 0 && station->port() != port) continue;
        if (!station->tncName().empty() && !tncName.empty() && station->tncName() != tncName) continue;
        return station.get();
    }
    return nullptr;
}

Link& Air::connect(LinkEnd& from, int port, const std::string& fromCall, const std::string& toCall, int retries,
                   const std::string& tncName) {
    Link& link = newLink(port, fromCall, toCall);
    link.from_ = &from;
    std::shared_ptr<Link> held = link.shared_from_this();
    Station* station = findStation(toCall, port, tncName);
    ConnectAnswer answer = station ? station->connectAnswer() : ConnectAnswer::NoAnswer;
    if (answer == ConnectAnswer::Accept) {
        schedule(now_ + scenario_.linkDelayMicros, [held, station](Micros now) {
            Link& pending = *held;
            if (pending.state_ != Link::State::Connecting) return;
            pending.state_ = Link::State::Up;
            pending.to_ = &station->linkEnd();
            pending.to_->linkUp(pending, now);
            if (pending.from_) pending.from_->linkUp(pending, now);
        });
    } else {
        Micros after = answer == ConnectAnswer::Busy ? scenario_.linkDelayMicros
                                                     : scenario_.retryMicros * (std::max(0, retries) + 1);
        std::string reason = answer == ConnectAnswer::Busy ? "busy" : "retry";
        schedule(now_ + after, [held, reason](Micros now) {
            Link& pending = *held;
            if (pending.state_ != Link::State::Connecting) return;
            pending.state_ = Link::State::Down;
            if (pending.from_) pending.from_->linkDown(pending, reason, now);
        });
    }
    return link;
}

Link& Air::call(LinkEnd& from, int port, const std::string& fromCall, const std::string& toCall,
                const std::string& tncName) {
    Link& created = newLink(port, fromCall, toCall);
    created.from_ = &from;
    std::shared_ptr<Link> held = created.shared_from_this();
    schedule(now_ + scenario_.linkDelayMicros, [this, held, toCall, tncName](Micros now) {
        Link& pending = *held;
        if (pending.state_ != Link::State::Connecting) return;
        std::string refusal = "retry";
        LinkEnd* end = nullptr;
        for (Listener* listener : listeners_) {
            if (!tncName.empty() && listener->listenerName() != tncName) continue;
            if (pending.port() > listener->radioPortCount()) continue;
            end = listener->connectRequest(pending, toCall, refusal, now);
            break;
        }
        if (!end) {
            Micros after = refusal == "busy" ? 0 : scenario_.retryMicros * 10;
            schedule(now + after, [held, refusal](Micros later) {
                if (held->state_ != Link::State::Connecting) return;
                held->state_ = Link::State::Down;
                if (held->from_) held->from_->linkDown(*held, refusal, later);
            });
            return;
        }
        pending.to_ = end;
        pending.state_ = Link::State::Up;
        end->linkUp(pending, now);
        schedule(now + scenario_.linkDelayMicros, [held](Micros later) {
            if (held->state_ == Link::State::Up && held->from_) held->from_->linkUp(*held, later);
        });
    });
    return created;
}

void Air::addStation(std::unique_ptr<Station> station) {
    if (station) stations_.push_back(std::move(station));
}

}  // namespace tncsim
