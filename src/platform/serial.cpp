// Reading a serial open text ("COM1:9600,N,8,1,CS0,DS0,CD0") into its settings, the time one
// byte takes on the line, and the host device a COM name stands for. Pure text work, no I/O.
#include "platform/serial.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/errors.h"

namespace meridian {

namespace {

constexpr std::size_t kMaxOpenTextLength = 255;
constexpr int kMaxComNumber = 99;
constexpr long kMaxLineTimeoutMs = 65'535;          // the largest CS/DS/CD value the old interpreter took
constexpr long kDefaultHandshakeTimeoutMs = 1'000;  // "CS" or "DS" without a number

// Speeds the termios layer can set; the old interpreter's 75..9600 are all among them.
constexpr std::array<long, 17> kValidBauds = {75,   110,   150,   300,   600,    1200,   1800,   2400,  4800,
                                              9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

[[noreturn]] void badDevice(std::string_view openText) {
    throw DosError(kBadFileNameOrNumber, "Bad file name or number: \"" + std::string(openText) + "\"");
}

[[noreturn]] void badField(std::string_view field) {
    throw DosError(kBadFileName, "Bad serial parameter \"" + std::string(field) + "\"");
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A whole decimal number of up to 9 digits, or nothing.
std::optional<long> decimal(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
    return value;
}

struct DeviceSplit {
    std::string device;
    std::string_view parameters;
};

// "tcp:HOST:PORT:" (HOST may be a bracketed IPv6 address); the trailing ':' may be missing
// when no parameters follow.
DeviceSplit splitTcpDevice(std::string_view openText) {
    std::string_view rest = openText.substr(4);
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') badDevice(openText);
        host = rest.substr(0, close + 1);
        rest.remove_prefix(close + 2);
    } else {
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) badDevice(openText);
        host = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    std::size_t colon = rest.find(':');
    std::string_view port = rest.substr(0, colon);
    std::string_view parameters = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    std::optional<long> portNumber = decimal(port);
    if (host.empty() || host == "[]" || !portNumber || *portNumber < 1 || *portNumber > 65'535) badDevice(openText);
    for (char c : host) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') badDevice(openText);
    }
    return {"tcp:" + std::string(host) + ":" + std::string(port), parameters};
}

DeviceSplit splitDevice(std::string_view openText) {
    if (startsWithNoCase(openText, "tcp:")) return splitTcpDevice(openText);
    std::size_t colon = openText.find(':');
    if (colon == std::string_view::npos || colon == 0) badDevice(openText);
    // A path may hold ':' itself (/dev/serial/by-path/...); the parameters never do.
    if (openText.substr(0, colon).find('/') != std::string_view::npos) colon = openText.rfind(':');
    std::string_view name = openText.substr(0, colon);
    std::string_view parameters = openText.substr(colon + 1);
    if (name.find('/') != std::string_view::npos) {
        for (char c : name) {
            if (static_cast<unsigned char>(c) < ' ' || c == ',') badDevice(openText);
        }
        return {std::string(name), parameters};
    }
    if (startsWithNoCase(name, "COM")) {
        std::optional<long> number = decimal(name.substr(3));
        if (number && *number >= 1 && *number <= kMaxComNumber && name.size() <= 5)
            return {"COM" + std::to_string(*number), parameters};
    }
    badDevice(openText);
}

// "CS", "CS250": the number of milliseconds, `bare` when no number is given.
std::optional<long> lineTimeout(std::string_view option, std::string_view name, long bare) {
    if (!startsWithNoCase(option, name)) return std::nullopt;
    std::string_view digits = option.substr(name.size());
    if (digits.empty()) return bare;
    std::optional<long> value = decimal(digits);
    if (!value || *value > kMaxLineTimeoutMs) badField(option);
    return value;
}

bool isNumberedOption(std::string_view option, std::string_view name) {
    if (!startsWithNoCase(option, name)) return false;
    std::string_view digits = option.substr(name.size());
    return digits.empty() || decimal(digits).has_value();
}

void applyOption(SerialSettings& settings, std::string_view option) {
    std::string word = upperCase(option);
    if (auto cs = lineTimeout(option, "CS", kDefaultHandshakeTimeoutMs)) {
        settings.ctsTimeoutMs = *cs;
    } else if (auto ds = lineTimeout(option, "DS", kDefaultHandshakeTimeoutMs)) {
        settings.dsrTimeoutMs = *ds;
    } else if (auto cd = lineTimeout(option, "CD", 0)) {
        settings.cdTimeoutMs = *cd;
    } else if (word == "RS" || word == "LF" || word == "PE" || word == "ASC" || word == "BIN" ||
               isNumberedOption(option, "OP") || isNumberedOption(option, "RB") || isNumberedOption(option, "TB")) {
        // Options of the old interpreter that change nothing on this line: taken and ignored.
    } else {
        badField(option);
    }
}

}  // namespace

std::int64_t SerialSettings::byteMicros() const {
    std::int64_t bits = 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits;
    std::int64_t speed = baud > 0 ? baud : 9600;
    return (bits * 1'000'000 + speed / 2) / speed;
}

SerialSettings parseOpenText(std::string_view openText) {
    openText = trim(openText);
    if (openText.size() > kMaxOpenTextLength) badDevice(openText.substr(0, 40));
    DeviceSplit split = splitDevice(openText);
    SerialSettings settings;
    settings.device = std::move(split.device);

    std::vector<std::string_view> fields;
    std::string_view rest = split.parameters;
    if (!trim(rest).empty()) {
        for (;;) {
            std::size_t comma = rest.find(',');
            fields.push_back(trim(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }

    // Positional fields first (an empty one keeps its default), then options in any order.
    std::size_t index = 0;
    if (index < fields.size()) {
        std::string_view speed = fields[index++];
        if (!speed.empty()) {
            std::optional<long> baud = decimal(speed);
            if (!baud || std::find(kValidBauds.begin(), kValidBauds.end(), *baud) == kValidBauds.end()) badField(speed);
            settings.baud = *baud;
        }
    }
    if (index < fields.size()) {
        std::string_view parity = fields[index++];
        if (!parity.empty()) {
            std::string letter = upperCase(parity);
            if (letter.size() != 1 || std::string_view("NEOMS").find(letter[0]) == std::string_view::npos)
                badField(parity);
            settings.parity = letter[0];
        }
    }
    if (index < fields.size()) {
        std::string_view data = fields[index++];
        if (!data.empty()) {
            std::optional<long> bits = decimal(data);
            if (!bits || *bits < 5 || *bits > 8) badField(data);
            settings.dataBits = static_cast<int>(*bits);
        }
    }
    if (index < fields.size()) {
        std::string_view stop = fields[index++];
        if (!stop.empty()) {
            std::optional<long> bits = decimal(stop);
            if (!bits || *bits < 1 || *bits > 2) badField(stop);
            settings.stopBits = static_cast<int>(*bits);
        }
    }
    for (; index < fields.size(); ++index) {
        if (fields[index].empty()) badField(fields[index]);
        applyOption(settings, fields[index]);
    }
    return settings;
}

std::string hostDevicePath(const SerialSettings& settings) {
    const std::string& device = settings.device;
    if (startsWithNoCase(device, "tcp:")) return {};
    if (startsWithNoCase(device, "COM")) {
        std::optional<long> number = decimal(std::string_view(device).substr(3));
        if (number && *number >= 1) return "/dev/ttyS" + std::to_string(*number - 1);
    }
    return device;
}

}  // namespace meridian
