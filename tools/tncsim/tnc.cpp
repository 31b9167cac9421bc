// One simulated TNC: the byte-level behaviour the programs see on the serial line (command
// interpreter, converse, transparent and host modes, monitor output, flow control) and its
// streams' links on the air. Scripted stations live in stations.cpp, the channel in air.cpp.
#include "tncsim/tnc.h"
#include "tncsim/callsign.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tncsim {

namespace {

constexpr char kCtrlC = 3;
constexpr char kXon = 17;
constexpr char kXoff = 19;
constexpr char kHostDelimiter = static_cast<char>(192);
constexpr std::size_t kHostInputKeepBytes = 16;
const char* const kAutoBaudText = "PRESS (*) TO SET BAUD RATE";

std::string trim(std::string_view text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return "";
    std::size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(start, end - start + 1));
}

std::optional<long> number(std::string_view text, long low, long high) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

enum class CommandKind { Switch, Number, Text, Action };

struct CommandInfo {
    const char* name;
    std::size_t shortest;  // the shortest abbreviation accepted
    CommandKind kind;
    long low = 0, high = 0;
};

// In lookup order: the first entry that the typed word abbreviates wins.
const CommandInfo kCommands[] = {
    {"AUTOLF", 2, CommandKind::Switch},
    {"ACRDISP", 3, CommandKind::Text},
    {"BBSMSGS", 4, CommandKind::Switch},
    {"BEACON", 2, CommandKind::Action},
    {"BTEXT", 2, CommandKind::Text},
    {"CONNECT", 1, CommandKind::Action},
    {"CBELL", 2, CommandKind::Switch},
    {"CMDTIME", 3, CommandKind::Number, 0, 15},
    {"CMSG", 4, CommandKind::Switch},
    {"CONOK", 4, CommandKind::Switch},
    {"CONMODE", 4, CommandKind::Action},
    {"CONVERS", 4, CommandKind::Action},
    {"CR", 2, CommandKind::Switch},
    {"CS", 2, CommandKind::Switch},
    {"CTEXT", 2, CommandKind::Text},
    {"DAYTIME", 2, CommandKind::Action},
    {"DISCONNE", 1, CommandKind::Action},
    {"DWAIT", 2, CommandKind::Number, 0, 250},
    {"ECHO", 1, CommandKind::Switch},
    {"FLOW", 2, CommandKind::Switch},
    {"FRACK", 2, CommandKind::Number, 1, 15},
    {"HEADERLN", 4, CommandKind::Switch},
    {"HOST", 4, CommandKind::Action},
    {"HOOFF", 5, CommandKind::Action},
    {"INTFACE", 3, CommandKind::Action},
    {"K", 1, CommandKind::Action},
    {"MALL", 4, CommandKind::Switch},
    {"MAXFRAME", 4, CommandKind::Number, 1, 7},
    {"MCOM", 4, CommandKind::Switch},
    {"MCON", 4, CommandKind::Switch},
    {"MONITOR", 2, CommandKind::Switch},
    {"MYCALL", 2, CommandKind::Action},
    {"PACLEN", 2, CommandKind::Number, 1, 256},
    {"PARITY", 3, CommandKind::Number, 0, 4},
    {"PBBS", 4, CommandKind::Number, 0, 32},
    {"PERSIST", 4, CommandKind::Number, 0, 255},
    {"RETRY", 3, CommandKind::Number, 0, 15},
    {"RESTART", 4, CommandKind::Action},
    {"RESET", 5, CommandKind::Action},
    {"RING", 2, CommandKind::Switch},
    {"SLOTTIME", 2, CommandKind::Number, 0, 255},
    {"STREAMSW", 3, CommandKind::Action},
    {"TRANS", 1, CommandKind::Action},
    {"TRFLOW", 3, CommandKind::Switch},
    {"TXDELAY", 3, CommandKind::Number, 0, 255},
    {"TXFLOW", 3, CommandKind::Switch},
    {"UNPROTO", 2, CommandKind::Action},
    {"XFLOW", 1, CommandKind::Switch},
    {"8BITCONV", 4, CommandKind::Switch},
};

const CommandInfo* findCommand(std::string_view word) {
    for (const CommandInfo& info : kCommands) {
        std::string_view name = info.name;
        if (word.size() >= info.shortest && word.size() <= name.size() && name.substr(0, word.size()) == word)
            return &info;
    }
    return nullptr;
}

std::optional<std::string> switchValue(std::string_view argument) {
    std::string value = upperCase(argument);
    if (value == "ON" || value == "YES" || value == "Y") return std::string("ON");
    if (value == "OFF" || value == "NO" || value == "N") return std::string("OFF");
    return std::nullopt;
}

// "$7E/$7C", "|", "$00" as the stream-switch characters ("" = none).
std::optional<std::string> parseStreamSwitch(std::string_view argument) {
    std::string characters;
    std::size_t start = 0;
    while (start <= argument.size()) {
        std::size_t slash = argument.find('/', start);
        std::string_view part = argument.substr(start, slash == std::string_view::npos ? argument.npos : slash - start);
        if (part.size() == 3 && part[0] == '$' && std::isxdigit(static_cast<unsigned char>(part[1])) &&
            std::isxdigit(static_cast<unsigned char>(part[2]))) {
            int value = std::stoi(std::string(part.substr(1)), nullptr, 16);
            if (value != 0) characters += static_cast<char>(value);
        } else if (part.size() == 1 && std::ispunct(static_cast<unsigned char>(part[0]))) {
            characters += part[0];
        } else {
            return std::nullopt;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (characters.size() > 2) return std::nullopt;
    return characters;
}

std::string hexByte(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

}  // namespace

const char* modeName(TncMode mode) {
    switch (mode) {
        case TncMode::AutoBaud: return "auto-baud";
        case TncMode::Command: return "command";
        case TncMode::Converse: return "converse";
        case TncMode::Transparent: return "transparent";
        case TncMode::Host: return "host";
    }
    return "?";
}

// --- streams ----------------------------------------------------------------------------------

struct Tnc::Stream {
    enum class State { Idle, Connecting, Up, Closing };
    int port = 1;
    char letter = 'A';
    State state = State::Idle;
    bool incoming = false;  // the other station asked for the link
    std::string remote;
    int index = 0;  // the stream's number on the radio side
};

Tnc::Tnc(Air& air, std::string name)
    : ownAir_(std::make_unique<AirRadio>(air)), radio_(*ownAir_), profile_(radio_.profile()), name_(std::move(name)) {
    start();
}

Tnc::Tnc(RadioSide& radio, std::string name) : radio_(radio), profile_(radio_.profile()), name_(std::move(name)) {
    start();
}

void Tnc::start() {
    const Scenario& scenario = profile_;
    radioPorts_ = std::clamp(scenario.radioPorts, 1, 2);
    beaconPeriodMicros_ = scenario.beaconMicros;
    switches_ = {
        {"AUTOLF", "ON"},   {"ACRDISP", "0"},
        {"BBSMSGS", "OFF"}, {"CBELL", "OFF"},
        {"CMDTIME", "1"},   {"CMSG", "OFF"},
        {"CONOK", "ON"},    {"CR", "ON"},
        {"CS", "OFF"},      {"ECHO", scenario.echo ? "ON" : "OFF"},
        {"FLOW", "ON"},     {"HEADERLN", "ON"},
        {"MCOM", "OFF"},    {"MCON", "OFF"},
        {"MONITOR", "ON"},  {"PACLEN", "128"},
        {"PARITY", "0"},    {"PBBS", "0"},
        {"RETRY", "10"},    {"RING", "OFF"},
        {"TRFLOW", "OFF"},  {"TXFLOW", "OFF"},
        {"XFLOW", "ON"},    {"8BITCONV", "OFF"},
        {"DWAIT", "0"},     {"FRACK", "3"},
        {"MALL", "ON"},     {"MAXFRAME", "4"},
        {"PERSIST", "63"},  {"SLOTTIME", "10"},
        {"TXDELAY", "30"},  {"CONMODE", "CONVERS"},
        {"UNPROTO", "CQ"},
    };
    for (int port = 1; port <= radioPorts_; ++port) {
        for (int index = 0; index < kStreamsPerPort; ++index) {
            auto stream = std::make_unique<Stream>();
            stream->port = port;
            stream->letter = static_cast<char>('A' + index);
            stream->index = static_cast<int>(streams_.size());
            streams_.push_back(std::move(stream));
        }
    }
    radio_.attach(this);
}

Tnc::~Tnc() {
    radio_.attach(nullptr);
}

Tnc::Stream* Tnc::streamAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= streams_.size()) return nullptr;
    return streams_[static_cast<std::size_t>(index)].get();
}

std::string Tnc::setting(std::string_view name) const {
    std::string key = upperCase(name);
    if (key == "MYCALL") return myCall_;
    if (key == "CTEXT") return connectText_;
    if (key == "BTEXT") return beaconText_;
    if (key == "INTFACE") return interfaceSetting_;
    if (key == "HOST") return hostOnSetting_ ? "ON" : "OFF";
    if (key == "STREAMSW") return streamSwitch_;
    if (key == "DAYTIME") return dateText_;
    auto found = switches_.find(key);
    return found == switches_.end() ? "" : found->second;
}

std::string Tnc::connectedTo() const {
    const Stream& stream = *streams_[static_cast<std::size_t>(currentStream_)];
    return stream.state == Stream::State::Up ? stream.remote : "";
}

Tnc::Stream& Tnc::current() {
    return *streams_[static_cast<std::size_t>(currentStream_)];
}

Tnc::Stream* Tnc::freeStream(int port) {
    Stream& selected = current();
    if (selected.port == port && selected.state == Stream::State::Idle) return &selected;
    for (auto& stream : streams_) {
        if (stream->port == port && stream->state == Stream::State::Idle) return stream.get();
    }
    return nullptr;
}

// --- the serial line ------------------------------------------------------------------------------

void Tnc::lineOpened(const meridian::SerialSettings& settings, Micros now) {
    radio_.advance(now);
    lineOpen_ = true;
    note("line opened at " + std::to_string(settings.baud) + " baud");
    if (!poweredUp_) {
        poweredUp_ = true;
        if (profile_.autoBaud) {
            setMode(TncMode::AutoBaud, now, "power-up, baud rate not set");
            textLine("");
            textLine(kAutoBaudText);
        }
    }
}

void Tnc::lineClosed(Micros now) {
    radio_.advance(now);
    lineOpen_ = false;
    note("line closed");
}

void Tnc::receive(std::string_view bytes, Micros now) {
    radio_.advance(now);
    advance(now);
    radio_.transcript().add(now, TranscriptKind::FromProgram, name_, bytes);
    for (char byte : bytes) takeByte(byte, now);
}

void Tnc::advance(Micros now) {
    radio_.advance(now);
    if (mode_ == TncMode::Transparent) {
        Micros guard = std::stol(setting("CMDTIME")) * kMicrosPerSecond;
        if (guardEndsAt_ && now >= *guardEndsAt_) {
            guardEndsAt_.reset();
            heldCtrlC_ = 0;
            setMode(TncMode::Command, now, "three Ctrl-C between guard pauses");
            textLine("");
            prompt();
        } else if (heldCtrlC_ > 0 && heldCtrlC_ < 3 && now - lastByteAt_ >= guard) {
            // The run of Ctrl-C stopped short: it was data after all.
            queueForAir(std::string(static_cast<std::size_t>(heldCtrlC_), kCtrlC), now);
            heldCtrlC_ = 0;
        }
    }
    drainTransmit(now);
    if (nextBeaconAt_ && now >= *nextBeaconAt_) sendBeacon(now);
}

std::optional<Micros> Tnc::nextWake() const {
    std::optional<Micros> wake = radio_.nextWake();
    auto consider = [&wake](std::optional<Micros> at) {
        if (at && (!wake || *at < *wake)) wake = at;
    };
    if (mode_ == TncMode::Transparent) {
        consider(guardEndsAt_);
        if (heldCtrlC_ > 0 && heldCtrlC_ < 3) {
            Micros guard = std::stol(switches_.at("CMDTIME")) * kMicrosPerSecond;
            consider(lastByteAt_ + guard);
        }
    }
    // While the radio side holds back, it wakes us itself when it takes data again.
    if (!transmitBuffer_.empty() && radio_.readyForData(streams_[static_cast<std::size_t>(currentStream_)]->index))
        consider(nextTransmitAt_);
    consider(nextBeaconAt_);
    return wake;
}

void Tnc::takeByte(char byte, Micros now) {
    bool flowControl = mode_ == TncMode::AutoBaud || mode_ == TncMode::Command || mode_ == TncMode::Converse;
    if (flowControl && switches_["XFLOW"] == "ON") {
        if (byte == kXoff) {
            heldByProgram_ = true;
            return;
        }
        if (byte == kXon) {
            heldByProgram_ = false;
            flushHeld();
            return;
        }
    }
    switch (mode_) {
        case TncMode::AutoBaud:
            if (byte == '*') {
                setMode(TncMode::Command, now, "\"*\" received, baud rate set");
                textLine("");
                textLine(profile_.tncBanner);
                prompt();
            } else if (byte == '\r') {
                textLine("");
                textLine(kAutoBaudText);
            }
            break;
        case TncMode::Command: takeCommandByte(byte, now); break;
        case TncMode::Converse: takeConverseByte(byte, now); break;
        case TncMode::Transparent: takeTransparentByte(byte, now); break;
        case TncMode::Host: takeHostByte(byte, now); break;
    }
    lastByteAt_ = now;
}

// A stream-switch character and the letter after it select a stream, in any line mode.
bool Tnc::takeStreamSwitch(char byte) {
    if (awaitingStreamLetter_) {
        awaitingStreamLetter_ = false;
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
        if (letter >= 'A' && letter < 'A' + kStreamsPerPort) {
            currentStream_ = (streamSwitchPort_ - 1) * kStreamsPerPort + (letter - 'A');
            return true;
        }
        note(std::string("stream switch followed by ") + hexByte(static_cast<unsigned char>(byte)) +
             ", not a stream letter");
        return false;
    }
    std::size_t which = streamSwitch_.find(byte);
    if (streamSwitch_.empty() || which == std::string::npos) return false;
    // With two characters ("STREAMSW $7E/$7C") the second ("|") selects streams on the main
    // port 1 and the first ("~") those on the sub port 2; a single character selects port 1.
    const int port = streamSwitch_.size() > 1 && which == 0 ? 2 : 1;
    streamSwitchPort_ = std::min(port, radioPorts_);
    awaitingStreamLetter_ = true;
    return true;
}

void Tnc::takeCommandByte(char byte, Micros now) {
    if (takeStreamSwitch(byte)) return;
    bool echo = switches_["ECHO"] == "ON";
    switch (byte) {
        case '\r': {
            if (echo) textLine("");
            std::string line = line_;
            bool overflowed = lineOverflowed_;
            line_.clear();
            lineOverflowed_ = false;
            if (overflowed) {
                note("command line longer than " + std::to_string(kMaxLineBytes) + " bytes, not run");
                if (!echo) textLine("");
                textLine("?line too long");
                prompt();
                return;
            }
            runCommand(line, now);
            return;
        }
        case '\n': return;
        case kCtrlC: line_.clear(); return;
        case 24:  // Ctrl-X cancels the line
            line_.clear();
            if (echo) textLine(" XXX");
            return;
        case 8:
        case 127:
            if (!line_.empty()) {
                line_.pop_back();
                if (echo) toProgram("\b \b");
            }
            return;
        default: break;
    }
    unsigned char code = static_cast<unsigned char>(byte);
    if (code < 32 || code >= 127) {
        note("ignored byte " + hexByte(code) + " in command mode");
        return;
    }
    if (line_.size() >= kMaxLineBytes) {
        lineOverflowed_ = true;
        return;
    }
    line_ += byte;
    if (echo) toProgram(std::string_view(&byte, 1));
}

void Tnc::takeConverseByte(char byte, Micros now) {
    if (byte == kCtrlC) {
        if (!line_.empty()) {
            queueForAir(line_, now);
            line_.clear();
        }
        setMode(TncMode::Command, now, "Ctrl-C");
        textLine("");
        prompt();
        return;
    }
    if (takeStreamSwitch(byte)) return;
    bool echo = switches_["ECHO"] == "ON";
    if ((byte == 8 || byte == 127) && !line_.empty()) {
        line_.pop_back();
        if (echo) toProgram("\b \b");
        return;
    }
    if (echo) toProgram(std::string_view(&byte, 1));
    line_ += byte;
    std::size_t paclen = static_cast<std::size_t>(std::stol(switches_["PACLEN"]));
    if (byte == '\r' || line_.size() >= paclen) {
        queueForAir(line_, now);
        line_.clear();
    }
}

void Tnc::takeTransparentByte(char byte, Micros now) {
    Micros guard = std::stol(switches_["CMDTIME"]) * kMicrosPerSecond;
    if (heldCtrlC_ > 0 && now - lastByteAt_ >= guard) {
        queueForAir(std::string(static_cast<std::size_t>(heldCtrlC_), kCtrlC), now);
        heldCtrlC_ = 0;
        guardEndsAt_.reset();
    }
    bool quietBefore = lastByteAt_ < 0 || now - lastByteAt_ >= guard;
    if (byte == kCtrlC && heldCtrlC_ < 3 && (heldCtrlC_ > 0 || quietBefore)) {
        ++heldCtrlC_;
        if (heldCtrlC_ == 3) guardEndsAt_ = now + guard;
        return;
    }
    if (heldCtrlC_ > 0) {
        queueForAir(std::string(static_cast<std::size_t>(heldCtrlC_), kCtrlC), now);
        heldCtrlC_ = 0;
        guardEndsAt_.reset();
    }
    queueForAir(std::string_view(&byte, 1), now);
}

void Tnc::takeHostByte(char byte, Micros now) {
    hostInput_ += byte;
    for (const std::string& exit : profile_.hostExits) {
        if (!exit.empty() && hostInput_.size() >= exit.size() &&
            hostInput_.compare(hostInput_.size() - exit.size(), exit.size(), exit) == 0) {
            hostInput_.clear();
            setMode(TncMode::Command, now, "host-mode exit sequence");
            textLine("");
            prompt();
            return;
        }
    }
    if (hostInput_.size() > kHostInputKeepBytes) {
        note("host mode: bytes not understood: " + Transcript::visible(hostInput_.substr(0, hostInput_.size() - 2)));
        hostInput_.erase(0, hostInput_.size() - 2);
    }
}

// --- commands ---------------------------------------------------------------------------------------

void Tnc::runCommand(const std::string& rawLine, Micros now) {
    std::string line = trim(rawLine);
    commands_.push_back(line);
    if (commands_.size() > 100'000) commands_.erase(commands_.begin(), commands_.begin() + 50'000);
    bool echo = switches_["ECHO"] == "ON";
    if (!echo) textLine("");
    if (line.empty()) {
        prompt();
        return;
    }
    std::size_t space = line.find(' ');
    std::string word = upperCase(line.substr(0, space));
    std::string argument = space == std::string::npos ? "" : trim(line.substr(space + 1));
    const CommandInfo* info = findCommand(word);
    if (!info) {
        note("unknown command: " + line);
        textLine("?EH");
        prompt();
        return;
    }
    std::string name = info->name;
    auto answerWas = [this](const std::string& shown, const std::string& old) { textLine(shown + " was " + old); };

    if (info->kind == CommandKind::Switch) {
        std::string& value = switches_[name];
        if (argument.empty()) {
            textLine(name + " " + value);
        } else if (auto wanted = switchValue(argument)) {
            answerWas(name, value);
            value = *wanted;
        } else {
            note("bad value for " + name + ": " + argument);
            textLine("?bad parameter");
        }
        prompt();
        return;
    }
    if (info->kind == CommandKind::Number) {
        std::string& value = switches_[name];
        if (argument.empty()) {
            textLine(name + " " + value);
        } else if (auto wanted = number(argument, info->low, info->high)) {
            answerWas(name, value);
            value = std::to_string(*wanted);
            if (name == "RETRY") retries_ = static_cast<int>(*wanted);
        } else {
            note("bad value for " + name + ": " + argument);
            textLine("?bad parameter");
        }
        prompt();
        return;
    }
    if (info->kind == CommandKind::Text) {
        std::string& value = name == "BTEXT" ? beaconText_ : name == "CTEXT" ? connectText_ : switches_[name];
        if (argument.empty()) {
            textLine(name + " " + value);
        } else {
            std::string old = value;
            value = argument.substr(0, 120);
            answerWas(name, old);
            if (name == "BTEXT" && !nextBeaconAt_ && beaconPeriodMicros_ > 0) nextBeaconAt_ = now + beaconPeriodMicros_;
        }
        prompt();
        return;
    }

    // actions
    if (name == "CONNECT") {
        connectCommand(argument, now);
        return;
    }
    if (name == "DISCONNE") {
        disconnectCommand(now);
        prompt();
        return;
    }
    if (name == "CONVERS" || name == "K") {
        setMode(TncMode::Converse, now, "CONVERS");
        return;
    }
    if (name == "TRANS") {
        lastByteAt_ = now;
        heldCtrlC_ = 0;
        guardEndsAt_.reset();
        setMode(TncMode::Transparent, now, "TRANS");
        return;
    }
    if (name == "MYCALL") {
        if (argument.empty()) {
            textLine("MYCALL " + myCall_);
        } else if (validCall(argument)) {
            answerWas("MYCALL", myCall_);
            myCall_ = upperCase(argument);
            radio_.myCallChanged(myCall_);
        } else {
            note("not a callsign: " + argument);
            textLine("?bad parameter");
        }
        prompt();
        return;
    }
    if (name == "DAYTIME") {
        if (argument.empty()) {
            textLine("DAYTIME " + (dateText_.empty() ? std::string("not set") : dateText_));
        } else if (argument.size() == 12 &&
                   std::all_of(argument.begin(), argument.end(),
                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) &&
                   number(argument.substr(2, 2), 1, 12) && number(argument.substr(4, 2), 1, 31) &&
                   number(argument.substr(6, 2), 0, 23) && number(argument.substr(8, 2), 0, 59) &&
                   number(argument.substr(10, 2), 0, 59)) {
            dateText_ = argument;
            dateSetAt_ = now;
        } else {
            note("bad date for DAYTIME: " + argument);
            textLine("?bad parameter");
        }
        prompt();
        return;
    }
    if (name == "BEACON") {
        std::string up = upperCase(argument);
        std::size_t blank = up.find(' ');
        std::string how = up.substr(0, blank);
        std::optional<long> tens;
        if (blank != std::string::npos) tens = number(trim(up.substr(blank + 1)), 0, 250);
        if (argument.empty()) {
            textLine("BEACON EVERY " + std::to_string(beaconPeriodMicros_ / (10 * kMicrosPerSecond)));
        } else if ((how == "EVERY" || how == "E" || how == "AFTER" || how == "A") && tens) {
            beaconPeriodMicros_ = tens.value_or(0) * 10 * kMicrosPerSecond;
            if (beaconPeriodMicros_ == 0) {
                nextBeaconAt_.reset();
            } else {
                nextBeaconAt_ = now + beaconPeriodMicros_;
            }
        } else {
            note("bad value for BEACON: " + argument);
            textLine("?bad parameter");
        }
        prompt();
        return;
    }
    if (name == "HOST" || name == "HOOFF") {
        if (name == "HOOFF") {
            hostOnSetting_ = false;
        } else if (argument.empty()) {
            textLine(std::string("HOST ") + (hostOnSetting_ ? "ON" : "OFF"));
        } else if (auto wanted = switchValue(argument)) {
            answerWas("HOST", hostOnSetting_ ? "ON" : "OFF");
            hostOnSetting_ = *wanted == "ON";
        } else {
            textLine("?bad parameter");
        }
        prompt();
        return;
    }
    if (name == "INTFACE") {
        std::string up = upperCase(argument);
        if (up.empty()) {
            textLine("INTFACE " + interfaceSetting_);
        } else if (up == "TERMINAL" || up == "BBS" || up == "HOST" || up == "NEWUSER") {
            answerWas("INTFACE", interfaceSetting_);
            interfaceSetting_ = up;
        } else {
            note("bad value for INTFACE: " + argument);
            textLine("?bad parameter");
        }
        prompt();
        return;
    }
    if (name == "CONMODE" || name == "UNPROTO") {
        std::string up = upperCase(argument);
        std::string& value = switches_[name];
        bool good = name == "CONMODE" ? (up == "CONVERS" || up == "TRANS") : validCall(up.substr(0, up.find(' ')));
        if (up.empty()) {
            textLine(name + " " + value);
        } else if (good) {
            answerWas(name, value);
            value = up;
        } else {
            note("bad value for " + name + ": " + argument);
            textLine("?bad parameter");
        }
        prompt();
        return;
    }
    if (name == "STREAMSW") {
        if (argument.empty()) {
            textLine("STREAMSW " + Transcript::visible(streamSwitch_));
        } else if (auto characters = parseStreamSwitch(argument)) {
            streamSwitch_ = *characters;
        } else {
            note("bad value for STREAMSW: " + argument);
            textLine("?bad parameter");
        }
        prompt();
        return;
    }
    if (name == "RESET" || name == "RESTART") {
        resetTnc(now);
        return;
    }
}

void Tnc::resetTnc(Micros now) {
    line_.clear();
    heldCtrlC_ = 0;
    guardEndsAt_.reset();
    hostInput_.clear();
    if (interfaceSetting_ == "HOST" || hostOnSetting_) {
        setMode(TncMode::Host, now, "restart with the host interface set");
        return;
    }
    setMode(TncMode::Command, now, "restart");
    textLine(profile_.tncBanner);
    prompt();
}

void Tnc::setMode(TncMode mode, Micros now, std::string_view why) {
    if (mode == mode_) return;
    radio_.transcript().note(now, name_,
                             std::string(modeName(mode_)) + " -> " + modeName(mode) + " (" + std::string(why) + ")");
    mode_ = mode;
    line_.clear();
    lineOverflowed_ = false;
    awaitingStreamLetter_ = false;
}

// --- towards the program ----------------------------------------------------------------------------

void Tnc::toProgram(std::string_view bytes) {
    if (bytes.empty()) return;
    if (heldByProgram_) {
        atLineStart_ = bytes.back() == '\r' || bytes.back() == '\n';
        if (heldOutput_.size() + bytes.size() > kMaxToProgramBytes) {
            if (!heldOverflowNoted_) note("output held by XOFF overflowed, later bytes dropped");
            heldOverflowNoted_ = true;
            return;
        }
        heldOutput_.append(bytes);
        return;
    }
    radio_.transcript().add(radio_.now(), TranscriptKind::ToProgram, name_, bytes);
    atLineStart_ = bytes.back() == '\r' || bytes.back() == '\n';
    send(bytes);
}

void Tnc::flushHeld() {
    std::string held;
    held.swap(heldOutput_);
    heldOverflowNoted_ = false;
    toProgram(held);
}

void Tnc::textLine(std::string_view text) {
    std::string line(text);
    line += switches_["AUTOLF"] == "ON" ? "\r\n" : "\r";
    toProgram(line);
}

void Tnc::prompt() {
    toProgram("cmd:");
}

void Tnc::note(std::string_view text) {
    radio_.transcript().note(radio_.now(), name_, text);
}

void Tnc::hostFrame(char kind, int port, char streamLetter, std::string_view text) {
    std::string frame;
    frame += kind;
    frame += static_cast<char>('0' + port);
    frame += streamLetter;
    bool dropped = false;
    for (char c : text) {
        if (c == kHostDelimiter) {
            dropped = true;  // it would end the frame early
            continue;
        }
        frame += c == '\n' ? '\r' : c;
    }
    if (dropped) note("byte 192 left out of a host-mode frame");
    frame += kHostDelimiter;
    toProgram(frame);
}

// A monitored frame in host mode, spoilt on the line when the scenario says so.
void Tnc::hostMonitorFrame(const Frame& frame) {
    const std::string header = monitorHeader(frame, radioPorts_);
    std::string text = header + "\r" + frame.info;
    switch (frame.hostDamage) {
        case Frame::HostDamage::None: break;
        case Frame::HostDamage::Garbled:
            for (std::size_t i = 0; i < header.size(); ++i) text[i] = static_cast<char>(0x80 + (i * 37) % 64);
            note("host mode: a frame garbled on the line");
            break;
        case Frame::HostDamage::Truncated:
            text.resize(text.size() / 2);
            note("host mode: a frame cut short on the line");
            break;
        case Frame::HostDamage::NoEnd: {
            std::string bytes;
            bytes += 'M';
            bytes += static_cast<char>('0' + frame.port);
            bytes += '0';
            for (char c : text) {
                if (c != kHostDelimiter) bytes += c == '\n' ? '\r' : c;
            }
            note("host mode: a frame without its end byte");
            toProgram(bytes);
            return;
        }
    }
    hostFrame('M', frame.port, '0', text);
}

void Tnc::report(Stream& stream, std::string_view text) {
    if (mode_ == TncMode::Host) {
        hostFrame('S', stream.port, stream.letter, text);
        return;
    }
    if (!atLineStart_) textLine("");
    textLine(text);
}

// --- the radio side ---------------------------------------------------------------------------------

void Tnc::heard(const Frame& frame, Micros /*now*/) {
    if (mode_ == TncMode::Host) {
        hostMonitorFrame(frame);
        return;
    }
    if (switches_["MONITOR"] != "ON") return;
    if (!(mode_ == TncMode::Command || (mode_ == TncMode::Converse && switches_["MCON"] == "ON"))) return;
    std::string lineEnd = switches_["AUTOLF"] == "ON" ? "\r\n" : "\r";
    std::string text = monitorHeader(frame, radioPorts_);
    if (!frame.info.empty()) {
        text += switches_["HEADERLN"] == "ON" ? lineEnd : std::string(":");
        for (char c : frame.info) {
            if (c == '\r') {
                text += lineEnd;
            } else {
                text += c;
            }
        }
    }
    if (text.size() < lineEnd.size() || text.compare(text.size() - lineEnd.size(), lineEnd.size(), lineEnd) != 0)
        text += lineEnd;
    toProgram(text);
}

std::optional<int> Tnc::incomingConnect(int port, const std::string& fromCall, const std::string& call,
                                        std::string& refusal, Micros now) {
    if (!call.empty() && !sameCall(call, myCall_)) {
        refusal = "retry";
        return std::nullopt;
    }
    if (mode_ != TncMode::Host && switches_["CONOK"] != "ON") {
        note("connect from " + fromCall + " refused (CONOK OFF)");
        refusal = "busy";
        return std::nullopt;
    }
    Stream* stream = freeStream(port);
    if (!stream) {
        note("connect from " + fromCall + " refused, every stream is busy");
        refusal = "busy";
        return std::nullopt;
    }
    // The caller's connect frame shows on the monitor before the report.
    Frame request;
    request.port = port;
    request.source = fromCall;
    request.destination = myCall_;
    request.type = "C";
    heard(request, now);
    stream->state = Stream::State::Connecting;
    stream->incoming = true;
    stream->remote = fromCall;
    currentStream_ = stream->index;
    return stream->index;
}

void Tnc::linkUp(int index, Micros now) {
    if (Stream* stream = streamAt(index)) streamUp(*stream, now);
}

void Tnc::linkData(int index, std::string_view bytes, Micros now) {
    if (Stream* stream = streamAt(index)) streamData(*stream, bytes, now);
}

void Tnc::linkDown(int index, std::string_view reason, Micros now) {
    if (Stream* stream = streamAt(index)) streamDown(*stream, reason, now);
}

void Tnc::connectCommand(const std::string& arguments, Micros /*now*/) {
    std::string up = upperCase(arguments);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < up.size()) {
        std::size_t end = up.find_first_of(" ,", start);
        if (end == std::string::npos) end = up.size();
        if (end > start) words.push_back(up.substr(start, end - start));
        start = end + 1;
    }
    Stream& stream = current();
    if (words.empty()) {
        textLine(stream.state == Stream::State::Up ? "Link state is: CONNECTED to " + stream.remote
                                                   : std::string("Link state is: DISCONNECTED"));
        prompt();
        return;
    }
    std::string target = words[0];
    std::vector<std::string> via;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (i == 1 && (words[i] == "VIA" || words[i] == "V")) continue;
        via.push_back(words[i]);
    }
    bool good = validCall(target) && via.size() <= 8 &&
        std::all_of(via.begin(), via.end(), [](const std::string& hop) { return validCall(hop); });
    if (!good) {
        note("bad connect request: " + arguments);
        textLine("?bad parameter");
        prompt();
        return;
    }
    if (stream.state != Stream::State::Idle) {
        textLine("Link state is: CONNECTED to " + stream.remote);
        prompt();
        return;
    }
    stream.state = Stream::State::Connecting;
    stream.incoming = false;
    stream.remote = target;
    radio_.openLink(stream.index, stream.port, myCall_, target, via, retries_);
    note("connect request to " + target + (via.empty() ? "" : " via " + via.front()) + " on port " +
         std::to_string(stream.port));
    prompt();
}

void Tnc::disconnectCommand(Micros /*now*/) {
    Stream& stream = current();
    if (stream.state == Stream::State::Up) {
        stream.state = Stream::State::Closing;
        radio_.closeLink(stream.index);
    } else if (stream.state == Stream::State::Connecting) {
        // Given up by the program: only the disconnect report, no retry text.
        stream.state = Stream::State::Closing;
        radio_.closeLink(stream.index);
    }
}

void Tnc::streamUp(Stream& stream, Micros now) {
    bool incoming = stream.incoming;
    stream.state = Stream::State::Up;
    if (mode_ == TncMode::Host && incoming) {
        report(stream, "*** connect request from " + stream.remote);
    } else {
        report(stream, profile_.connectText + stream.remote);
    }
    if (incoming && switches_["CMSG"] == "ON" && !connectText_.empty()) {
        radio_.sendOnLink(stream.index, connectText_ + "\r");
    }
    bool isCurrent = &stream == &current();
    if (isCurrent && (mode_ == TncMode::Command || mode_ == TncMode::Converse)) {
        bool transparent = switches_["CONMODE"] == "TRANS";
        if (transparent) lastByteAt_ = now;
        setMode(transparent ? TncMode::Transparent : TncMode::Converse, now, "connected to " + stream.remote);
    }
}

void Tnc::streamData(Stream& stream, std::string_view bytes, Micros /*now*/) {
    if (stream.state != Stream::State::Up && stream.state != Stream::State::Closing) return;
    if (mode_ == TncMode::Host) {
        hostFrame('I', stream.port, stream.letter, bytes);
        return;
    }
    if (mode_ == TncMode::Transparent || switches_["AUTOLF"] != "ON") {
        toProgram(bytes);
        return;
    }
    std::string shown;
    for (char c : bytes) {
        shown += c;
        if (c == '\r') shown += '\n';
    }
    toProgram(shown);
}

void Tnc::streamDown(Stream& stream, std::string_view reason, Micros now) {
    Stream::State was = stream.state;
    stream.state = Stream::State::Idle;
    std::string remote = stream.remote;
    if (was == Stream::State::Connecting && reason == "busy") {
        report(stream, "*** BUSY from " + remote);
    } else if (was == Stream::State::Connecting && reason == "retry") {
        report(stream, "*** RETRY count exceeded");
    }
    if (mode_ == TncMode::Host) {
        report(stream, "*** DISCONNECTED from " + remote);
        return;
    }
    report(stream, profile_.disconnectText);
    if (&stream == &current() && mode_ != TncMode::Command) {
        if (mode_ == TncMode::Transparent) note("link to " + remote + " lost in transparent mode");
        setMode(TncMode::Command, now, "disconnected from " + remote);
    }
    if (mode_ == TncMode::Command) prompt();
}

void Tnc::queueForAir(std::string_view bytes, Micros now) {
    if (bytes.empty()) return;
    Stream& stream = current();
    if (stream.state != Stream::State::Up) {
        if (mode_ == TncMode::Converse && stream.state == Stream::State::Idle) {
            // Not connected: converse text goes out unconnected, as a UI frame (UNPROTO).
            Frame frame;
            frame.port = stream.port;
            frame.source = myCall_;
            frame.destination = switches_["UNPROTO"].substr(0, switches_["UNPROTO"].find(' '));
            frame.type = "UI";
            frame.info = std::string(bytes);
            radio_.transmitUnproto(frame);
            return;
        }
        note("no link on stream " + std::string(1, stream.letter) + ": " + std::to_string(bytes.size()) +
             " bytes dropped");
        return;
    }
    if (transmitBuffer_.size() + bytes.size() > kTransmitBufferBytes) {
        note("transmit buffer full, " + std::to_string(bytes.size()) + " bytes dropped");
        return;
    }
    if (transmitBuffer_.empty()) nextTransmitAt_ = std::max(nextTransmitAt_, now);
    transmitBuffer_.append(bytes);
    checkInputFlow();
}

// Bytes leave for the air a packet at a time, at the radio's speed.
void Tnc::drainTransmit(Micros now) {
    while (!transmitBuffer_.empty() && now >= nextTransmitAt_ && radio_.readyForData(current().index)) {
        Stream& stream = current();
        std::size_t paclen = static_cast<std::size_t>(std::stol(switches_["PACLEN"]));
        std::size_t take = std::min(paclen, transmitBuffer_.size());
        std::string packet = transmitBuffer_.substr(0, take);
        transmitBuffer_.erase(0, take);
        if (stream.state == Stream::State::Up) {
            radio_.sendOnLink(stream.index, packet);
        } else {
            note("link gone, " + std::to_string(packet.size()) + " bytes not sent");
        }
        nextTransmitAt_ = std::max(nextTransmitAt_, now) +
            static_cast<Micros>(take) * 10 * kMicrosPerSecond / std::max(50L, profile_.radioBaud);
    }
    checkInputFlow();
}

void Tnc::checkInputFlow() {
    // Also in transparent mode: there is no hardware handshake on these lines, and the
    // binary upload waits for XON after anything the TNC sends.
    bool softwareFlow = switches_["XFLOW"] == "ON" && mode_ != TncMode::Host;
    if (!xoffSent_ && transmitBuffer_.size() > kXoffAtBytes) {
        xoffSent_ = true;
        if (softwareFlow) {
            radio_.transcript().add(radio_.now(), TranscriptKind::ToProgram, name_, std::string(1, kXoff));
            send(std::string(1, kXoff));
        }
    } else if (xoffSent_ && transmitBuffer_.size() < kXonAtBytes) {
        xoffSent_ = false;
        if (softwareFlow) {
            radio_.transcript().add(radio_.now(), TranscriptKind::ToProgram, name_, std::string(1, kXon));
            send(std::string(1, kXon));
        }
    }
}

void Tnc::sendBeacon(Micros now) {
    nextBeaconAt_.reset();
    if (beaconPeriodMicros_ > 0) nextBeaconAt_ = now + beaconPeriodMicros_;
    if (beaconText_.empty()) return;
    for (int port = 1; port <= radioPorts_; ++port) {
        Frame frame;
        frame.port = port;
        frame.source = myCall_;
        frame.destination = "BEACON";
        frame.type = "UI";
        frame.info = beaconText_ + "\r";
        radio_.transmitUnproto(frame);
    }
}

}  // namespace tncsim
