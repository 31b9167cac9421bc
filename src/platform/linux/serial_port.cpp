// The Linux serial line: opening a tty or a TCP connection, reading what has arrived without
// waiting, writing everything, and turning every failure into the DOS error numbers.
#include "platform/linux/serial_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/errors.h"
#include "platform/text.h"

namespace meridian::linuxhost {

namespace {

constexpr std::size_t kReadChunkBytes = 4096;

std::string errnoText(int number) {
    return std::strerror(number);
}

[[noreturn]] void unavailable(const SerialSettings& settings, const std::string& why) {
    throw DosError(kDeviceUnavailable, "Device unavailable: " + settings.device + " (" + why + ")");
}

speed_t speedConstant(long baud) {
    switch (baud) {
        case 75: return B75;
        case 110: return B110;
        case 150: return B150;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return B9600;
    }
}

tcflag_t sizeFlag(int dataBits) {
    switch (dataBits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

// "tcp:HOST:PORT" into host and port; a bracketed IPv6 host loses its brackets.
std::pair<std::string, std::string> tcpHostAndPort(const std::string& device) {
    std::string rest = device.substr(4);
    std::size_t colon = rest.rfind(':');
    std::string host = rest.substr(0, colon);
    std::string port = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return {host, port};
}

// One connection attempt to one address, bounded by the connect timeout.
int connectOne(const addrinfo& address, std::string& why) {
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        why = errnoText(errno);
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            why = errnoText(errno);
            ::close(fd);
            return -1;
        }
        pollfd waiting{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&waiting, 1, kConnectTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready <= 0) {
            why = ready == 0 ? "no answer" : errnoText(errno);
            ::close(fd);
            return -1;
        }
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            why = errnoText(error != 0 ? error : errno);
            ::close(fd);
            return -1;
        }
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

std::unique_ptr<DescriptorPort> openTcp(const SerialSettings& settings) {
    auto [host, port] = tcpHostAndPort(settings.device);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) unavailable(settings, ::gai_strerror(status));
    std::string why = "no address";
    int fd = -1;
    for (addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
        fd = connectOne(*address, why);
    }
    ::freeaddrinfo(found);
    if (fd < 0) unavailable(settings, why);
    return std::make_unique<DescriptorPort>(fd, PortKind::Tcp, settings);
}

std::unique_ptr<DescriptorPort> openTty(const SerialSettings& settings) {
    std::string path = hostDevicePath(settings);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) unavailable(settings, path + ": " + errnoText(errno));
    if (!::isatty(fd)) {
        ::close(fd);
        unavailable(settings, path + " is not a serial device");
    }
    // One program at a time on a line; the lock goes with the descriptor across a hand-over.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        unavailable(settings, path + (error == EWOULDBLOCK ? " is in use" : ": " + errnoText(error)));
    }
    if (!applyLineSettings(fd, settings)) {
        int error = errno;
        ::close(fd);
        unavailable(settings, path + ": " + errnoText(error));
    }
    return std::make_unique<DescriptorPort>(fd, PortKind::Tty, settings);
}

}  // namespace

bool applyLineSettings(int descriptor, const SerialSettings& settings) {
    termios line{};
    if (::tcgetattr(descriptor, &line) != 0) return false;
    makeRawLine(line, settings);
    return ::tcsetattr(descriptor, TCSANOW, &line) == 0;
}

void makeRawLine(termios& line, const SerialSettings& settings) {
    ::cfmakeraw(&line);
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    line.c_cflag |= CLOCAL | CREAD | sizeFlag(settings.dataBits);
    switch (settings.parity) {
        case 'E': line.c_cflag |= PARENB; break;
        case 'O': line.c_cflag |= PARENB | PARODD; break;
        case 'M': line.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 'S': line.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (settings.stopBits == 2) line.c_cflag |= CSTOPB;
    // One byte satisfies a read; with O_NONBLOCK an empty line then reads as EAGAIN, and a read
    // of 0 bytes means the line hung up.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    speed_t speed = speedConstant(settings.baud);
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
}

DescriptorPort::DescriptorPort(int descriptor, PortKind kind, SerialSettings settings, std::string carried)
    : descriptor_(descriptor), kind_(kind), settings_(std::move(settings)), carried_(std::move(carried)) {}

DescriptorPort::~DescriptorPort() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void DescriptorPort::fail(const std::string& what) {
    failed_ = true;
    throw DosError(kDeviceIoError, "Device I/O error on " + settings_.device + ": " + what);
}

namespace {

std::int64_t monotonicNowMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
}

}  // namespace

void DescriptorPort::noteWaitSawNothing() {
    quietSinceMicros_ = monotonicNowMicros();
}

void DescriptorPort::receiveAvailable(std::string& into, std::size_t limit) {
    if (!carried_.empty() && limit > 0) {
        std::size_t take = std::min(limit, carried_.size());
        into.append(carried_, 0, take);
        carried_.erase(0, take);
        limit -= take;
    }
    if (limit == 0) return;
    if (failed_) fail("the line is gone");
    if (quietSinceMicros_ != kNotQuiet && monotonicNowMicros() - quietSinceMicros_ < kQuietLineMicros) return;
    quietSinceMicros_ = kNotQuiet;
    std::size_t appended = 0;
    char buffer[kReadChunkBytes];
    while (appended < limit) {
        std::size_t want = std::min(sizeof buffer, limit - appended);
        ++readCalls_;
        ssize_t got = ::read(descriptor_, buffer, want);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            appended += static_cast<std::size_t>(got);
            // Less than asked for: the line had no more just now. Asking again would find
            // nothing, or the end of the line, which the next call reports as well.
            if (static_cast<std::size_t>(got) < want) return;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            quietSinceMicros_ = monotonicNowMicros();
            return;
        }
        // End of file or a read error: the peer or the device is gone. Bytes that came before
        // it are delivered now; the next call reports the failure.
        std::string why = got == 0 ? "the other end closed the line" : errnoText(errno);
        if (appended > 0) {
            failed_ = true;
            return;
        }
        fail(why);
    }
}

void DescriptorPort::send(std::string_view bytes) {
    if (failed_) fail("the line is gone");
    while (!bytes.empty()) {
        ssize_t written = kind_ == PortKind::Tcp ? ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                                 : ::write(descriptor_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd waiting{descriptor_, POLLOUT, 0};
            int ready = ::poll(&waiting, 1, kSendStallTimeoutMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                throw DosError(kDeviceTimeout, "Device timeout: " + settings_.device + " takes no bytes");
            }
            if (ready < 0) fail(errnoText(errno));
            if ((waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (waiting.revents & POLLOUT) == 0)
                fail("the other end closed the line");
            continue;
        }
        fail(written == 0 ? "nothing written" : errnoText(errno));
    }
}

std::unique_ptr<DescriptorPort> openSerialPort(const SerialSettings& settings) {
    if (startsWith(settings.device, "tcp:")) return openTcp(settings);
    return openTty(settings);
}

std::unique_ptr<DescriptorPort> adoptSerialPort(int descriptor, PortKind kind, const SerialSettings& settings,
                                                std::string carried) {
    auto refuse = [&](const std::string& why) {
        if (descriptor >= 0) ::close(descriptor);
        unavailable(settings, "handed-over descriptor " + std::to_string(descriptor) + " " + why);
    };
    if (descriptor < 0 || ::fcntl(descriptor, F_GETFD) < 0) unavailable(settings, "handed-over descriptor is not open");
    if (kind == PortKind::Tcp) {
        int type = 0;
        socklen_t length = sizeof type;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            refuse("is not a TCP connection");
    } else if (kind == PortKind::Tty) {
        if (!::isatty(descriptor)) refuse("is not a serial device");
        applyLineSettings(descriptor, settings);
    } else {
        refuse("is of an unknown kind");
    }
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    return std::make_unique<DescriptorPort>(descriptor, kind, settings, std::move(carried));
}

}  // namespace meridian::linuxhost
