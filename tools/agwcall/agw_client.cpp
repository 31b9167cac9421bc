// The AGW client (see agw_client.h): the socket, the deadlines, and what it keeps.
#include "agwcall/agw_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace meridian::agw {

namespace {

constexpr int kPidNoLayer3 = 0xF0;

std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t deadlineIn(double seconds) {
    return nowMillis() + static_cast<std::int64_t>(seconds * 1000);
}

}  // namespace

Client::~Client() {
    close();
}

void Client::close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

bool Client::open(const std::string& host, int tcpPort, double timeoutSeconds) {
    close();
    const std::int64_t deadline = deadlineIn(timeoutSeconds);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(tcpPort));
    if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &address.sin_addr) != 1) {
        error_ = "bad address " + host;
        return false;
    }
    // A modem that is still starting refuses the connection: try again until the deadline.
    do {
        const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const int one = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            socket_ = sock;
            return true;
        }
        error_ = std::strerror(errno);
        ::close(sock);
        ::poll(nullptr, 0, 100);
    } while (nowMillis() < deadline);
    return false;
}

void Client::write(const Frame& frame) {
    if (socket_ < 0) return;
    const std::string bytes = meridiantnc::encodeAgw(frame);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error_ = "modem closed the AGW connection";
            close();
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

void Client::pump(double seconds) {
    const std::int64_t deadline = deadlineIn(seconds);
    do {
        if (socket_ < 0) return;
        pollfd p{socket_, POLLIN, 0};
        const int wait = static_cast<int>(std::clamp<std::int64_t>(deadline - nowMillis(), 0, 100));
        if (::poll(&p, 1, wait) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            error_ = "modem closed the AGW connection";
            close();
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            auto result = parser_.take(buffer[i]);
            if (result.lostFraming) {
                error_ = "modem sent a frame too long to be one";
                close();
                return;
            }
            if (!result.frame) continue;
            Frame& frame = *result.frame;
            if (frame.kind == 'D') received_ += frame.data;
            if (frame.kind == 'd') disconnected_ = true;
            frames_.push_back(std::move(frame));
        }
    } while (nowMillis() < deadline);
}

std::size_t Client::countOf(char kind) const {
    return static_cast<std::size_t>(
        std::count_if(frames_.begin(), frames_.end(), [kind](const Frame& f) { return f.kind == kind; }));
}

bool Client::waitForFrame(char kind, double seconds) {
    const std::size_t before = countOf(kind);
    const std::int64_t deadline = deadlineIn(seconds);
    while (countOf(kind) == before && socket_ >= 0 && nowMillis() < deadline) pump(0.1);
    return countOf(kind) > before;
}

bool Client::waitForText(const std::string& text, double seconds) {
    const std::int64_t deadline = deadlineIn(seconds);
    while (received_.find(text) == std::string::npos && !disconnected_ && socket_ >= 0 && nowMillis() < deadline) {
        pump(0.1);
    }
    return received_.find(text) != std::string::npos;
}

bool Client::registerCall(const std::string& call, double timeoutSeconds) {
    const std::size_t before = frames_.size();
    write({0, 'X', 0, call, "", ""});
    const std::int64_t deadline = deadlineIn(timeoutSeconds);
    while (socket_ >= 0 && nowMillis() < deadline) {
        pump(0.1);
        for (std::size_t i = before; i < frames_.size(); ++i) {
            if (frames_[i].kind == 'X') return !frames_[i].data.empty() && frames_[i].data[0] == 1;
        }
    }
    return false;
}

void Client::monitor() {
    write({0, 'm', 0, "", "", ""});
}

bool Client::connectTo(const std::string& own, const std::string& remote, const std::vector<std::string>& via,
                       double timeoutSeconds) {
    const std::size_t before = frames_.size();
    disconnected_ = false;
    if (via.empty()) {
        write({0, 'C', kPidNoLayer3, own, remote, ""});
    } else {
        // 'v': a count of digipeaters, then each call in a 10-byte field.
        std::string path(1, static_cast<char>(std::min<std::size_t>(via.size(), 7)));
        for (std::size_t i = 0; i < via.size() && i < 7; ++i) {
            std::string field = via[i].substr(0, meridiantnc::kAgwCallBytes - 1);
            field.resize(meridiantnc::kAgwCallBytes, '\0');
            path += field;
        }
        write({0, 'v', kPidNoLayer3, own, remote, path});
    }
    const std::int64_t deadline = deadlineIn(timeoutSeconds);
    while (socket_ >= 0 && nowMillis() < deadline) {
        pump(0.1);
        for (std::size_t i = before; i < frames_.size(); ++i) {
            if (frames_[i].kind == 'C' && frames_[i].data.find("*** CONNECTED") != std::string::npos) return true;
            if (frames_[i].kind == 'd') return false;
        }
    }
    return false;
}

void Client::send(const std::string& own, const std::string& remote, const std::string& bytes, std::size_t paclen) {
    paclen = std::max<std::size_t>(paclen, 1);
    for (std::size_t at = 0; at < bytes.size(); at += paclen) {
        write({0, 'D', kPidNoLayer3, own, remote, bytes.substr(at, paclen)});
    }
}

void Client::sendUnproto(const std::string& own, const std::string& to, const std::string& bytes) {
    write({0, 'M', kPidNoLayer3, own, to, bytes});
}

bool Client::disconnect(const std::string& own, const std::string& remote, double timeoutSeconds) {
    if (disconnected_) return true;
    write({0, 'd', 0, own, remote, ""});
    const std::int64_t deadline = deadlineIn(timeoutSeconds);
    while (!disconnected_ && socket_ >= 0 && nowMillis() < deadline) pump(0.1);
    return disconnected_;
}

}  // namespace meridian::agw
