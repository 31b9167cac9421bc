// One TNC's serial line on this machine, as tncsim and meridian-tnc serve it: a loopback TCP
// port with at most one program on it, or a pseudo-terminal; the TNC's bytes paced at the
// line's speed. The owner polls the descriptors it adds and calls service().
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tncsim/tnc.h"

namespace tncsim {

constexpr std::size_t kMaxPendingOutputBytes = 1 << 20;
constexpr std::size_t kReadChunkBytes = 4096;

inline Micros monotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// SIGINT and SIGTERM arrive through the descriptor this returns, so a server's poll loop ends
// cleanly; a peer that closes its end no longer kills the process with SIGPIPE.
inline int stopSignalDescriptor() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int descriptor = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);
    return descriptor;
}

inline bool isLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

// A listening socket on a loopback address (the simulator has no login: it serves this
// machine only). Returns an error text, or "" with `listener` open and `where` its address.
inline std::string listenLoopback(const std::string& hostPort, const std::string& option, int& listener,
                                  std::string& where) {
    std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return option + " wants HOST:PORT";
    std::string host = hostPort.substr(0, colon);
    std::string port = hostPort.substr(colon + 1);
    if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0)
        return "cannot resolve " + hostPort + ": " + gai_strerror(error);
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> holder(found, freeaddrinfo);
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    if (!isLoopback(address))
        return hostPort + " is not a loopback address; a TNC line has no login, so it serves this machine only";
    listener = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) return std::string("socket: ") + std::strerror(errno);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(listener, found->ai_addr, found->ai_addrlen) != 0)
        return "cannot listen on " + hostPort + ": " + std::strerror(errno);
    if (::listen(listener, 4) != 0) return std::string("listen: ") + std::strerror(errno);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    char name[INET6_ADDRSTRLEN] = "?";
    int boundPort = 0;
    if (bound.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &in->sin_addr, name, sizeof name);
        boundPort = ntohs(in->sin_port);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &in6->sin6_addr, name, sizeof name);
        boundPort = ntohs(in6->sin6_port);
    }
    where = std::string(name) + ":" + std::to_string(boundPort);
    return "";
}

// One TNC's serial line: a listening socket with at most one client, or a pty master.
class Endpoint {
public:
    Endpoint(Tnc& tnc, long baud, std::string program) : tnc_(tnc), program_(std::move(program)) {
        settings_.baud = baud;
        byteMicros_ = std::max<Micros>(1, settings_.byteMicros());
        tnc_.setOutput([this](std::string_view bytes) { queue(bytes); });
    }
    ~Endpoint() {
        if (client_ >= 0) close(client_);
        if (listener_ >= 0) close(listener_);
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        if (!linkPath_.empty()) unlink(linkPath_.c_str());
    }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // Returns an error text, or "" when listening.
    std::string listenTcp(const std::string& hostPort) {
        return listenLoopback(hostPort, "--listen", listener_, where_);
    }

    std::string openPty(const std::string& path, Micros now) {
        char slaveName[256] = {};
        if (openpty(&master_, &slave_, slaveName, nullptr, nullptr) != 0)
            return std::string("openpty: ") + std::strerror(errno);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        struct stat existing {};
        if (lstat(path.c_str(), &existing) == 0) {
            if (!S_ISLNK(existing.st_mode)) return path + " exists and is not a link; not replacing it";
            unlink(path.c_str());
        }
        if (symlink(slaveName, path.c_str()) != 0) return "cannot link " + path + ": " + std::strerror(errno);
        linkPath_ = path;
        where_ = "pty " + path + " (" + slaveName + ")";
        // We keep the slave open too, so the line stays up while programs open and close it.
        tnc_.lineOpened(settings_, now);
        connected_ = true;
        return "";
    }

    const std::string& where() const { return where_; }

    void addPollEntries(std::vector<pollfd>& entries, Micros now) {
        first_ = entries.size();
        if (listener_ >= 0) entries.push_back({listener_, POLLIN, 0});
        int line = client_ >= 0 ? client_ : master_;
        if (line >= 0) {
            short events = POLLIN;
            if (!pending_.empty() && now >= nextOutputAt_) events |= POLLOUT;
            entries.push_back({line, events, 0});
        }
        count_ = entries.size() - first_;
    }

    // The earliest time output is due, when some waits.
    std::optional<Micros> outputDue() const {
        if (pending_.empty() || !connected_) return std::nullopt;
        return nextOutputAt_;
    }

    void service(const std::vector<pollfd>& entries, Micros now) {
        // The line first, so a program that closed and at once reopened it finds it free.
        for (std::size_t i = first_; i < first_ + count_; ++i) {
            const pollfd& entry = entries[i];
            if (entry.fd != listener_ && (entry.revents & (POLLIN | POLLHUP | POLLERR))) readLine(entry.fd, now);
        }
        for (std::size_t i = first_; i < first_ + count_; ++i) {
            const pollfd& entry = entries[i];
            if (entry.fd == listener_ && (entry.revents & POLLIN)) acceptClient(now);
        }
        writeDue(now);
    }

    void writeDue(Micros now) {
        int line = client_ >= 0 ? client_ : master_;
        if (line < 0 || pending_.empty() || now < nextOutputAt_) return;
        // As many bytes as the line speed has had time for since the last write.
        if (nextOutputAt_ < now - 100'000) nextOutputAt_ = now;
        std::size_t due = static_cast<std::size_t>((now - nextOutputAt_) / byteMicros_) + 1;
        due = std::min(due, pending_.size());
        ssize_t written = write(line, pending_.data(), due);
        if (written > 0) {
            pending_.erase(0, static_cast<std::size_t>(written));
            nextOutputAt_ += static_cast<Micros>(written) * byteMicros_;
        }
    }

private:
    void queue(std::string_view bytes) {
        if (!connected_) {
            if (!droppedNoted_)
                tnc_.transcript().note(tnc_.radioNow(), tnc_.name(), "no program on the line, output dropped");
            droppedNoted_ = true;
            return;
        }
        if (pending_.size() + bytes.size() > kMaxPendingOutputBytes) {
            tnc_.transcript().note(tnc_.radioNow(), tnc_.name(), "program does not read, output dropped");
            return;
        }
        if (pending_.empty()) nextOutputAt_ = std::max(nextOutputAt_, monotonicMicros());
        pending_.append(bytes);
    }

    void acceptClient(Micros now) {
        int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) return;
        if (client_ >= 0) {
            char peek;
            if (recv(client_, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0) readLine(client_, now);  // gone already
        }
        if (client_ >= 0) {
            // One program at a time holds a serial line.
            const std::string busy = program_ + ": this line is in use\r\n";
            (void)!write(client, busy.data(), busy.size());
            close(client);
            tnc_.transcript().note(now, tnc_.name(), "a second connection was turned away");
            return;
        }
        client_ = client;
        connected_ = true;
        droppedNoted_ = false;
        pending_.clear();
        std::cerr << program_ << ": " << tnc_.name() << ": a program opened the line" << std::endl;
        tnc_.lineOpened(settings_, now);
    }

    void readLine(int fd, Micros now) {
        char buffer[kReadChunkBytes];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            tnc_.receive(std::string_view(buffer, static_cast<std::size_t>(got)), now);
            return;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (fd == client_) {
            close(client_);
            client_ = -1;
            connected_ = false;
            pending_.clear();
            std::cerr << program_ << ": " << tnc_.name() << ": the program closed the line" << std::endl;
            tnc_.lineClosed(now);
        }
    }

    Tnc& tnc_;
    std::string program_;
    meridian::SerialSettings settings_;
    Micros byteMicros_ = 1000;
    int listener_ = -1, client_ = -1, master_ = -1, slave_ = -1;
    bool connected_ = false;
    bool droppedNoted_ = false;
    std::string linkPath_;
    std::string where_;
    std::string pending_;
    Micros nextOutputAt_ = 0;
    std::size_t first_ = 0, count_ = 0;
};

}  // namespace tncsim
