// The AGW connection to the modem and the TNC's links carried over it.
#include "meridian-tnc/agw_radio.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tncsim/callsign.h"

namespace meridiantnc {

namespace {

constexpr unsigned char kTextPid = 0xF0;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::uint32_t littleEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 4); i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

}  // namespace

AgwRadio::AgwRadio(std::string modem, int agwPort, tncsim::Scenario profile, tncsim::Transcript& transcript,
                   std::string name)
    : modem_(std::move(modem)),
      agwPort_(agwPort),
      profile_(std::move(profile)),
      transcript_(transcript),
      name_(std::move(name)) {}

AgwRadio::~AgwRadio() {
    if (fd_ >= 0) close(fd_);
}

void AgwRadio::note(const std::string& text) {
    transcript_.note(now_, name_, "modem: " + text);
}

short AgwRadio::pollEvents() const {
    if (fd_ < 0) return 0;
    if (state_ == State::Connecting) return POLLOUT;
    return static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT));
}

// --- the connection -----------------------------------------------------------------------------

void AgwRadio::startConnect(Micros now) {
    const std::size_t colon = modem_.rfind(':');
    std::string host = colon == std::string::npos ? modem_ : modem_.substr(0, colon);
    const std::string port = colon == std::string::npos ? "8000" : modem_.substr(colon + 1);
    if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
        lose(std::string("cannot resolve ") + modem_ + ": " + gai_strerror(error), now);
        return;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> holder(found, freeaddrinfo);
    fd_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        lose(std::string("socket: ") + std::strerror(errno), now);
        return;
    }
    if (::connect(fd_, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
        lose(std::string("cannot connect: ") + std::strerror(errno), now);
        return;
    }
    state_ = State::Connecting;
    connectBy_ = now + kConnectWaitMicros;
}

void AgwRadio::connected(Micros now) {
    state_ = State::Up;
    parser_.reset();
    output_.clear();
    registeredCall_.clear();
    outstandingUnanswered_ = false;
    note("connected to " + modem_ + (lossNoted_ ? " again" : "") + "; asking its version and ports");
    lossNoted_ = false;
    (void)now;
    send(AgwFrame{0, 'R', 0, "", "", ""});
    send(AgwFrame{0, 'G', 0, "", "", ""});
    send(AgwFrame{0, 'k', 0, "", "", ""});  // raw frames for the monitor
    if (!myCall_.empty()) registerCall(myCall_);
}

// The modem is gone (or never came): links that were up are down, and it is tried again in 10 s.
void AgwRadio::lose(const std::string& why, Micros now) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    const bool wasUp = state_ == State::Up;
    state_ = State::Waiting;
    retryAt_ = now + kRetryMicros;
    output_.clear();  // nothing queued for the old connection goes to a new one
    parser_.reset();
    heardLinks_ = Ax25Links{};  // links may have ended or begun unheard while the modem was gone
    failure_.clear();
    registeredCall_.clear();
    if (wasUp || !lossNoted_) {
        note((wasUp ? "lost " : "not answering at ") + modem_ + " (" + why + "); trying again every " +
             std::to_string(kRetryMicros / kMicrosPerSecond) + " s");
    }
    lossNoted_ = true;
    for (auto& [stream, link] : links_) {
        const bool connecting = link.phase == LinkState::Phase::Connecting;
        if (link.phase == LinkState::Phase::Up) note("link to " + link.remote + " lost with the modem");
        pendingDown_.emplace_back(stream, connecting ? "retry" : "");
    }
    links_.clear();
}

void AgwRadio::send(const AgwFrame& frame) {
    if (state_ != State::Up) return;
    const std::string bytes = encodeAgw(frame);
    if (output_.size() + bytes.size() > kMaxOutputBytes) {
        failure_ = "the modem does not read";
        return;
    }
    output_ += bytes;
    flushOutput();
}

void AgwRadio::flushOutput() {
    while (fd_ >= 0 && !output_.empty() && failure_.empty()) {
        const ssize_t written = ::send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
        if (written > 0) {
            output_.erase(0, static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        failure_ = std::string("write: ") + std::strerror(errno);
    }
}

void AgwRadio::readModem(Micros now) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0) {
            lose("it closed the connection", now);
            return;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            lose(std::string("read: ") + std::strerror(errno), now);
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            AgwParser::Result result = parser_.take(buffer[i]);
            if (!result.dropped.empty()) note("dropped: " + result.dropped);
            if (result.lostFraming) {
                lose("its frames lost their framing", now);
                return;
            }
            if (result.frame) handle(*result.frame, now);
            if (state_ != State::Up) return;
        }
    }
}

void AgwRadio::service(short revents, Micros now) {
    now_ = std::max(now_, now);
    if (state_ == State::Connecting && (revents & (POLLOUT | POLLERR | POLLHUP))) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            lose(std::strerror(error), now);
        } else {
            connected(now);
        }
    } else if (state_ == State::Up) {
        if (revents & (POLLIN | POLLHUP | POLLERR)) readModem(now);
        if (state_ == State::Up && (revents & POLLOUT)) flushOutput();
    }
    advance(now);
}

void AgwRadio::advance(Micros now) {
    now_ = std::max(now_, now);
    if (!failure_.empty()) lose(failure_, now);
    if (state_ == State::Waiting && now >= retryAt_) {
        startConnect(now);
    } else if (state_ == State::Connecting && now >= connectBy_) {
        lose("no answer within " + std::to_string(kConnectWaitMicros / kMicrosPerSecond) + " s", now);
    }
    if (state_ == State::Up) {
        for (auto it = links_.begin(); it != links_.end();) {
            LinkState& link = it->second;
            const bool waiting = link.phase != LinkState::Phase::Up;
            if (waiting && now >= link.answerBy) {
                note("no answer from the modem about " + link.remote + "; the link is taken as down");
                pendingDown_.emplace_back(it->first, link.phase == LinkState::Phase::Connecting ? "retry" : "");
                it = links_.erase(it);
                continue;
            }
            // While data is held, ask again each second, answered or not, so a lost answer
            // does not hold it for ever.
            const bool holding = !outstandingUnanswered_ && link.phase == LinkState::Phase::Up &&
                link.outstanding >= static_cast<std::size_t>(kMaxOutstandingFrames);
            if (holding && !link.queryAt) link.queryAt = now + kOutstandingPollMicros;
            if (!holding) link.queryAt.reset();
            if (link.queryAt && now >= *link.queryAt) {
                link.queryAt.reset();
                if (link.queries.size() >= kMaxUnansweredQueries) {
                    note("the modem does not answer 'Y' about outstanding frames; data is no longer held for it");
                    outstandingUnanswered_ = true;
                } else {
                    queryOutstanding(it->first, link);
                }
            }
            ++it;
        }
    }
    while (!pendingDown_.empty()) {
        auto [stream, reason] = pendingDown_.front();
        pendingDown_.pop_front();
        if (user_) user_->linkDown(stream, reason, now);
    }
}

std::optional<Micros> AgwRadio::nextWake() const {
    if (!pendingDown_.empty() || !failure_.empty()) return now_;
    std::optional<Micros> wake;
    auto consider = [&wake](Micros at) {
        if (!wake || at < *wake) wake = at;
    };
    if (state_ == State::Waiting) consider(retryAt_);
    if (state_ == State::Connecting) consider(connectBy_);
    if (state_ == State::Up) {
        for (const auto& [stream, link] : links_) {
            if (link.phase != LinkState::Phase::Up) consider(link.answerBy);
            if (link.queryAt) consider(*link.queryAt);
        }
    }
    return wake;
}

// --- what the TNC asks ----------------------------------------------------------------------------

void AgwRadio::registerCall(const std::string& call) {
    if (!tncsim::validCall(call)) return;
    if (!registeredCall_.empty() && !tncsim::sameCall(registeredCall_, call))
        send(AgwFrame{0, 'x', 0, registeredCall_, "", ""});
    send(AgwFrame{0, 'X', 0, call, "", ""});
    registeredCall_ = call;
}

void AgwRadio::myCallChanged(const std::string& call) {
    myCall_ = call;
    if (state_ == State::Up) registerCall(call);
}

void AgwRadio::transmitUnproto(const tncsim::Frame& frame) {
    if (state_ != State::Up) {
        note("no modem: a UI frame to " + frame.destination + " not sent");
        return;
    }
    send(AgwFrame{agwPort_, 'M', kTextPid, frame.source, frame.destination, frame.info});
}

void AgwRadio::openLink(int stream, int /*port*/, const std::string& fromCall, const std::string& toCall,
                        const std::vector<std::string>& via, int /*retries*/) {
    if (state_ != State::Up) {
        note("no modem: connect to " + toCall + " not tried");
        pendingDown_.emplace_back(stream, "retry");
        return;
    }
    LinkState link;
    link.ownCall = fromCall;
    link.remote = toCall;
    link.answerBy = now_ + kModemAnswerMicros;
    links_[stream] = link;
    if (via.empty()) {
        send(AgwFrame{agwPort_, 'C', kTextPid, fromCall, toCall, ""});
        return;
    }
    std::string path(1, static_cast<char>(via.size()));
    for (const std::string& hop : via) {
        std::string field = hop.substr(0, kAgwCallBytes - 1);
        field.resize(kAgwCallBytes, '\0');
        path += field;
    }
    send(AgwFrame{agwPort_, 'v', kTextPid, fromCall, toCall, path});
}

void AgwRadio::sendOnLink(int stream, std::string_view bytes) {
    auto found = links_.find(stream);
    if (state_ != State::Up || found == links_.end() || found->second.phase != LinkState::Phase::Up) {
        note("no link on stream " + std::to_string(stream) + ": " + std::to_string(bytes.size()) + " bytes not sent");
        return;
    }
    LinkState& link = found->second;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kMaxFrameBytes) {
        send(AgwFrame{agwPort_, 'D', kTextPid, link.ownCall, link.remote,
                      std::string(bytes.substr(offset, kMaxFrameBytes))});
        ++link.framesSent;
        ++link.outstanding;
    }
    if (link.queries.empty()) queryOutstanding(stream, link);
}

void AgwRadio::closeLink(int stream) {
    auto found = links_.find(stream);
    if (found == links_.end()) {
        pendingDown_.emplace_back(stream, "");
        return;
    }
    LinkState& link = found->second;
    if (state_ != State::Up) {
        links_.erase(found);
        pendingDown_.emplace_back(stream, "");
        return;
    }
    link.phase = LinkState::Phase::Closing;
    link.answerBy = now_ + kModemAnswerMicros;
    send(AgwFrame{agwPort_, 'd', 0, link.ownCall, link.remote, ""});
}

bool AgwRadio::readyForData(int stream) const {
    auto found = links_.find(stream);
    if (found == links_.end() || found->second.phase != LinkState::Phase::Up) return true;
    return outstandingUnanswered_ || found->second.outstanding < static_cast<std::size_t>(kMaxOutstandingFrames);
}

void AgwRadio::queryOutstanding(int /*stream*/, LinkState& link) {
    link.queries.push_back(link.framesSent);
    send(AgwFrame{agwPort_, 'Y', 0, link.ownCall, link.remote, ""});
}

// --- what the modem says --------------------------------------------------------------------------

std::optional<int> AgwRadio::streamOf(const std::string& remote) const {
    for (const auto& [stream, link] : links_) {
        if (tncsim::sameCall(link.remote, remote)) return stream;
    }
    return std::nullopt;
}

void AgwRadio::handle(const AgwFrame& frame, Micros now) {
    const bool ourPort = frame.port == agwPort_;
    switch (frame.kind) {
        case 'R':
            if (frame.data.size() >= 8) {
                note("modem version " + std::to_string(littleEndian(frame.data)) + "." +
                     std::to_string(littleEndian(std::string_view(frame.data).substr(4))));
            }
            return;
        case 'G': {
            const std::size_t semicolon = frame.data.find(';');
            int ports = 0;
            for (char c : frame.data.substr(0, semicolon)) {
                if (c < '0' || c > '9' || ports > 1000) break;
                ports = ports * 10 + (c - '0');
            }
            if (agwPort_ >= ports) {
                note("the modem offers " + std::to_string(ports) + " radio port(s); port " + std::to_string(agwPort_) +
                     " is not one of them");
            } else {
                note("the modem offers " + std::to_string(ports) + " radio port(s); using port " +
                     std::to_string(agwPort_));
            }
            return;
        }
        case 'X':
            if (frame.data.empty() || frame.data[0] != 1) note("the modem refused to register " + frame.callFrom);
            return;
        case 'K': {
            if (!ourPort) return;
            if (frame.data.size() < 2) {
                note("dropped: a raw frame of " + std::to_string(frame.data.size()) + " bytes");
                return;
            }
            Ax25Decoded decoded = decodeAx25(std::string_view(frame.data).substr(1), 1, heardLinks_);
            if (!decoded.frame) {
                note("dropped: a raw frame that is not AX.25 (" + decoded.error + ")");
                return;
            }
            if (user_) user_->heard(*decoded.frame, now);
            return;
        }
        case 'C':
            if (ourPort) handleConnect(frame, now);
            return;
        case 'd':
            if (ourPort) handleDisconnect(frame, now);
            return;
        case 'D': {
            if (!ourPort) return;
            const std::optional<int> stream = streamOf(frame.callFrom);
            if (!stream || links_[*stream].phase == LinkState::Phase::Connecting) {
                note("dropped: data from " + frame.callFrom + ", who has no link");
                return;
            }
            if (user_) user_->linkData(*stream, frame.data, now);
            return;
        }
        case 'Y':
            if (ourPort) handleOutstanding(frame, now);
            return;
        default:
            // Monitor text ('U', 'I', 'S', 'T'), heard lists and the like: not asked for.
            return;
    }
}

void AgwRadio::handleConnect(const AgwFrame& frame, Micros now) {
    const std::string remote = frame.callFrom;
    if (const std::optional<int> stream = streamOf(remote)) {
        LinkState& link = links_[*stream];
        if (link.phase == LinkState::Phase::Connecting) {
            link.phase = LinkState::Phase::Up;
            if (user_) user_->linkUp(*stream, now);
            return;
        }
        note("dropped: a second connect report for " + remote);
        return;
    }
    std::string refusal = "busy";
    std::optional<int> stream;
    if (user_) stream = user_->incomingConnect(1, remote, frame.callTo, refusal, now);
    if (!stream) {
        note("connect from " + remote + " refused; disconnecting it");
        send(AgwFrame{agwPort_, 'd', 0, frame.callTo, remote, ""});
        return;
    }
    LinkState link;
    link.phase = LinkState::Phase::Up;
    link.ownCall = frame.callTo;
    link.remote = remote;
    links_[*stream] = link;
    if (user_) user_->linkUp(*stream, now);
}

void AgwRadio::handleDisconnect(const AgwFrame& frame, Micros now) {
    const std::optional<int> stream = streamOf(frame.callFrom);
    if (!stream) return;  // the answer to our refusal of a caller, or an old link
    const LinkState::Phase phase = links_[*stream].phase;
    links_.erase(*stream);
    std::string reason;
    if (phase == LinkState::Phase::Connecting) reason = contains(frame.data, "RETRYOUT") ? "retry" : "busy";
    if (user_) user_->linkDown(*stream, reason, now);
}

void AgwRadio::handleOutstanding(const AgwFrame& frame, Micros now) {
    // The answer names the calls as the question did (own, remote); some modems swap them.
    std::optional<int> stream = streamOf(frame.callTo);
    if (!stream) stream = streamOf(frame.callFrom);
    if (!stream) return;
    LinkState& link = links_[*stream];
    if (link.queries.empty() || frame.data.size() < 4) return;
    const std::size_t sentAtQuery = link.queries.front();
    link.queries.pop_front();
    link.outstanding = littleEndian(frame.data) + (link.framesSent - sentAtQuery);
    if (link.outstanding >= static_cast<std::size_t>(kMaxOutstandingFrames) && !link.queryAt)
        link.queryAt = now + kOutstandingPollMicros;
}

}  // namespace meridiantnc
