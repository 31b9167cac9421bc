// AGW frames to and from bytes, and raw AX.25 frames decoded for the monitor.
#include "meridian-tnc/agw_frame.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace meridiantnc {

namespace {

void putCall(std::string& out, std::string_view call) {
    std::string field(call.substr(0, kAgwCallBytes - 1));
    field.resize(kAgwCallBytes, '\0');
    out += field;
}

void putLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t littleEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

bool knownKind(char kind) {
    // The kinds of the protocol either way: login, (un)registration, port information and
    // capabilities, monitor switches, version, heard list, outstanding frames, unproto,
    // connect, connect via, connect with a PID, data, disconnect, raw frames, monitored text.
    static constexpr std::string_view kKinds = "PXxGgmRHyYMVCvcDdKkUIST";
    return kKinds.find(kind) != std::string_view::npos;
}

}  // namespace

std::string agwCall(std::string_view field) {
    std::string call;
    for (char c : field.substr(0, kAgwCallBytes)) {
        if (c == '\0') break;
        call += c;
    }
    while (!call.empty() && call.back() == ' ') call.pop_back();
    return call;
}

std::string encodeAgw(const AgwFrame& frame) {
    std::string out;
    out += static_cast<char>(frame.port);
    out.append(3, '\0');
    out += frame.kind;
    out += '\0';
    out += static_cast<char>(frame.pid);
    out += '\0';
    putCall(out, frame.callFrom);
    putCall(out, frame.callTo);
    putLittleEndian(out, static_cast<std::uint32_t>(frame.data.size()));
    putLittleEndian(out, 0);
    out += frame.data;
    return out;
}

void AgwParser::reset() {
    state_ = State::Header;
    header_.clear();
    frame_ = AgwFrame{};
    dataBytes_ = 0;
    skipLeft_ = 0;
}

AgwParser::Result AgwParser::take(char byte) {
    Result result;
    switch (state_) {
        case State::Header: {
            header_ += byte;
            if (header_.size() < kAgwHeaderBytes) return result;
            frame_ = AgwFrame{};
            frame_.port = static_cast<unsigned char>(header_[0]);
            frame_.kind = header_[4];
            frame_.pid = static_cast<unsigned char>(header_[6]);
            frame_.callFrom = agwCall(std::string_view(header_).substr(8, kAgwCallBytes));
            frame_.callTo = agwCall(std::string_view(header_).substr(18, kAgwCallBytes));
            dataBytes_ = littleEndian(std::string_view(header_).substr(28, 4));
            header_.clear();
            if (dataBytes_ > kAgwMaxDataBytes) {
                result.dropped = std::string("frame '") +
                    (std::isprint(static_cast<unsigned char>(frame_.kind)) ? frame_.kind : '?') + "' announces " +
                    std::to_string(dataBytes_) + " data bytes, over the bound of " + std::to_string(kAgwMaxDataBytes);
                result.lostFraming = true;
                skipLeft_ = dataBytes_;
                state_ = State::Skip;
                return result;
            }
            if (dataBytes_ > 0) {
                state_ = State::Data;
                return result;
            }
            break;
        }
        case State::Data:
            frame_.data += byte;
            if (frame_.data.size() < dataBytes_) return result;
            state_ = State::Header;
            break;
        case State::Skip:
            if (--skipLeft_ == 0) state_ = State::Header;
            return result;
    }
    state_ = State::Header;
    if (!knownKind(frame_.kind)) {
        char kind[8];
        std::snprintf(kind, sizeof kind, "0x%02X", static_cast<unsigned char>(frame_.kind));
        result.dropped =
            std::string("unknown frame kind ") + kind + " (" + std::to_string(frame_.data.size()) + " data bytes)";
        return result;
    }
    result.frame = std::move(frame_);
    frame_ = AgwFrame{};
    return result;
}

namespace {

// One 7-byte address: the call (shifted left one bit, blank-padded) and its SSID byte.
bool decodeAddress(std::string_view bytes, std::string& call, bool& flag, bool& last) {
    call.clear();
    for (std::size_t i = 0; i < 6; ++i) {
        const auto raw = static_cast<unsigned char>(bytes[i]);
        if (raw & 1) return false;  // the end-of-address bit belongs to the SSID byte only
        const char c = static_cast<char>(raw >> 1);
        if (c == ' ') continue;
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
        if (call.size() != i) return false;  // a blank inside the call
        call += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (call.empty()) return false;
    const auto ssidByte = static_cast<unsigned char>(bytes[6]);
    const int ssid = (ssidByte >> 1) & 0x0F;
    if (ssid != 0) call += "-" + std::to_string(ssid);
    flag = (ssidByte & 0x80) != 0;
    last = (ssidByte & 0x01) != 0;
    return true;
}

}  // namespace

Ax25Links::Pair Ax25Links::pairOf(std::string_view callA, std::string_view callB) {
    if (callB < callA) std::swap(callA, callB);
    return Pair{std::string(callA), std::string(callB)};
}

int Ax25Links::modulus(std::string_view callA, std::string_view callB) const {
    const Pair pair = pairOf(callA, callB);
    for (const Pair& known : extended_) {
        if (known.low == pair.low && known.high == pair.high) return 128;
    }
    return 8;
}

void Ax25Links::markExtended(std::string_view callA, std::string_view callB) {
    forget(callA, callB);
    if (extended_.size() >= kMaxPairs) extended_.erase(extended_.begin());
    extended_.push_back(pairOf(callA, callB));
}

void Ax25Links::forget(std::string_view callA, std::string_view callB) {
    const Pair pair = pairOf(callA, callB);
    std::erase_if(extended_, [&](const Pair& known) { return known.low == pair.low && known.high == pair.high; });
}

Ax25Decoded decodeAx25(std::string_view bytes, int port, Ax25Links& links) {
    Ax25Decoded result;
    constexpr std::size_t kAddressBytes = 7;
    constexpr std::size_t kMaxDigipeaters = 8;
    tncsim::Frame frame;
    frame.port = port;
    std::size_t offset = 0;
    bool last = false;
    int index = 0;
    while (!last) {
        if (bytes.size() < offset + kAddressBytes) {
            result.error = "address field cut short";
            return result;
        }
        std::string call;
        bool flag = false;
        if (!decodeAddress(bytes.substr(offset, kAddressBytes), call, flag, last)) {
            result.error = "bad address " + std::to_string(index + 1);
            return result;
        }
        offset += kAddressBytes;
        if (index == 0) {
            frame.destination = call;
        } else if (index == 1) {
            frame.source = call;
        } else {
            frame.path.push_back(flag ? call + "*" : call);
        }
        ++index;
        if (index == 1 && last) {
            result.error = "only one address";
            return result;
        }
        if (index > static_cast<int>(2 + kMaxDigipeaters)) {
            result.error = "more than 8 digipeaters";
            return result;
        }
    }
    if (offset >= bytes.size()) {
        result.error = "no control field";
        return result;
    }
    const auto control = static_cast<unsigned char>(bytes[offset++]);
    // On a modulo-128 link an I or S frame has a second control byte: N(R) and the P/F bit.
    // U frames keep one byte on any link.
    const bool extended = (control & 0x03) != 0x03 && links.modulus(frame.source, frame.destination) == 128;
    unsigned char second = 0;
    if (extended) {
        if (offset >= bytes.size()) {
            result.error = std::string("control field cut short (") + ((control & 0x01) == 0 ? "an I" : "an S") +
                " frame of a modulo-128 link has two control bytes)";
            return result;
        }
        second = static_cast<unsigned char>(bytes[offset++]);
    }
    bool hasInfo = false;
    enum class LinkStart { None, Extended, Normal, End } linkStart = LinkStart::None;
    if ((control & 0x01) == 0) {
        frame.type = "I";
        frame.sendNumber = extended ? control >> 1 : (control >> 1) & 7;
        hasInfo = true;
    } else if ((control & 0x03) == 0x01) {
        static const char* const kSupervisory[] = {"RR", "RNR", "REJ", "SREJ"};
        frame.type = kSupervisory[(control >> 2) & 3];
        // N(R), the number it acknowledges up to.
        frame.sendNumber = extended ? second >> 1 : (control >> 5) & 7;
    } else {
        switch (control & ~0x10) {
            case 0x2F:
                frame.type = "C";
                linkStart = LinkStart::Normal;
                break;  // SABM
            case 0x6F:
                frame.type = "C";
                linkStart = LinkStart::Extended;
                break;  // SABME
            case 0x43:
                frame.type = "D";
                linkStart = LinkStart::End;
                break;  // DISC
            case 0x0F:
                frame.type = "DM";
                linkStart = LinkStart::End;
                break;
            case 0x63: frame.type = "UA"; break;
            case 0x87: frame.type = "FRMR"; break;
            case 0xAF: frame.type = "XID"; break;
            case 0xE3: frame.type = "TEST"; break;
            case 0x03:
                frame.type = "UI";
                hasInfo = true;
                break;
            default: {
                char text[40];
                std::snprintf(text, sizeof text, "unknown control byte 0x%02X", control);
                result.error = text;
                return result;
            }
        }
    }
    if (hasInfo) {
        if (offset >= bytes.size()) {
            result.error = "no PID";
            return result;
        }
        ++offset;  // the PID: the monitor shows the text whatever the protocol
        frame.info = std::string(bytes.substr(offset));
    } else if (offset < bytes.size() && frame.type != "FRMR" && frame.type != "XID" && frame.type != "TEST") {
        result.error = "bytes after a " + frame.type + " frame's control field";
        return result;
    }
    switch (linkStart) {
        case LinkStart::Extended: links.markExtended(frame.source, frame.destination); break;
        case LinkStart::Normal:
        case LinkStart::End: links.forget(frame.source, frame.destination); break;
        case LinkStart::None: break;
    }
    result.frame = std::move(frame);
    return result;
}

}  // namespace meridiantnc
