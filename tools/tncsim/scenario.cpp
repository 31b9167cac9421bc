// The scenario parser: plain text in, a Scenario or errors with line numbers out.
// Line-oriented: "set NAME VALUE" lines, and blocks ("bbs CALL" ... "end") of one station each.
#include "tncsim/scenario.h"
#include "tncsim/callsign.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tncsim {

namespace {

constexpr std::size_t kMaxScenarioLineBytes = 1024;
constexpr std::size_t kMaxStations = 200;
constexpr std::size_t kMaxItemsPerStation = 5000;
constexpr std::size_t kMaxBinaryBytes = 1 << 20;
constexpr std::size_t kMaxFloodBytes = 16 << 20;
constexpr Micros kDefaultWaitMicros = 120 * kMicrosPerSecond;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The first word and the rest of the line.
std::pair<std::string, std::string_view> splitWord(std::string_view text) {
    text = trimmed(text);
    std::size_t blank = 0;
    while (blank < text.size() && !std::isspace(static_cast<unsigned char>(text[blank]))) ++blank;
    return {std::string(text.substr(0, blank)), trimmed(text.substr(blank))};
}

// A value as written: "quoted text" keeps its blanks (and \r, \\, \" escapes), else as it stands.
std::string value(std::string_view text) {
    text = trimmed(text);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string result;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size()) {
            char next = text[++i];
            result += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::optional<int> integer(std::string_view text, int low, int high) {
    int number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) return std::nullopt;
    return number;
}

std::optional<bool> onOff(std::string_view text) {
    std::string word = lowerCase(trimmed(text));
    if (word == "on" || word == "yes" || word == "true") return true;
    if (word == "off" || word == "no" || word == "false") return false;
    return std::nullopt;
}

// "hex 00C0FF", "text Hello", or a size: that many bytes running through every value.
std::optional<std::string> binaryBytes(std::string_view text) {
    auto [how, rest] = splitWord(text);
    std::string kind = lowerCase(how);
    if (kind == "hex") {
        std::string bytes;
        std::string digits;
        for (char c : rest) {
            if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
        }
        if (digits.empty() || digits.size() % 2 != 0 || digits.size() / 2 > kMaxBinaryBytes) return std::nullopt;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            int byte = 0;
            auto [end, error] = std::from_chars(digits.data() + i, digits.data() + i + 2, byte, 16);
            if (error != std::errc() || end != digits.data() + i + 2) return std::nullopt;
            bytes += static_cast<char>(byte);
        }
        return bytes;
    }
    if (kind == "text") return value(rest);
    std::optional<int> size = integer(how, 1, static_cast<int>(kMaxBinaryBytes));
    if (!size || !rest.empty()) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(*size), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

// "N0AAA>N0BBB,N0DIG* I3 text" as a frame (time and port are set by the caller).
std::optional<TrafficFrame> trafficFrame(std::string_view text, std::string& problem) {
    auto [addresses, rest] = splitWord(text);
    auto [type, info] = splitWord(rest);
    std::size_t arrow = addresses.find('>');
    if (arrow == std::string::npos) {
        problem = "a frame needs SOURCE>DESTINATION";
        return std::nullopt;
    }
    TrafficFrame frame;
    frame.source = upperCase(addresses.substr(0, arrow));
    std::string destinations = upperCase(addresses.substr(arrow + 1));
    std::size_t comma = destinations.find(',');
    frame.destination = destinations.substr(0, comma);
    while (comma != std::string::npos) {
        std::size_t next = destinations.find(',', comma + 1);
        std::string hop =
            destinations.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        std::string bare = hop;
        if (!bare.empty() && bare.back() == '*') bare.pop_back();
        if (!validCall(bare)) {
            problem = "not a callsign in the path: " + hop;
            return std::nullopt;
        }
        frame.path.push_back(hop);
        comma = next;
    }
    if (!validCall(frame.source) || !validCall(frame.destination)) {
        problem = "not a callsign: " + addresses;
        return std::nullopt;
    }
    std::string kind = upperCase(type);
    std::size_t digits = kind.find_first_of("0123456789");
    std::string letters = kind.substr(0, digits);
    if (letters != "I" && letters != "UI" && letters != "C" && letters != "UA" && letters != "D" && letters != "DM" &&
        letters != "RR" && letters != "RNR" && letters != "REJ") {
        problem = "unknown frame type: " + type;
        return std::nullopt;
    }
    frame.type = letters;
    if (digits != std::string::npos) {
        std::optional<int> number = integer(std::string_view(kind).substr(digits), 0, 7);
        if (!number) {
            problem = "frame number must be 0 to 7: " + type;
            return std::nullopt;
        }
        frame.sendNumber = *number;
    }
    if (!info.empty()) frame.info = value(info) + "\r";
    return frame;
}

class Parser {
public:
    explicit Parser(ScenarioParse& result) : result_(result) {}

    void line(int number, std::string_view text) {
        number_ = number;
        if (text.size() > kMaxScenarioLineBytes) {
            error("line longer than " + std::to_string(kMaxScenarioLineBytes) + " characters");
            return;
        }
        std::string_view body = trimmed(text);
        if (body.empty() || body.front() == '#') return;
        auto [word, rest] = splitWord(body);
        std::string keyword = lowerCase(word);
        if (station_) {
            stationLine(keyword, rest);
        } else {
            topLine(keyword, rest);
        }
    }

    void finish() {
        if (station_) {
            number_ = station_->line;
            error("block not closed with \"end\"");
            closeStation();
        }
    }

private:
    void error(std::string message) { result_.errors.push_back({number_, std::move(message)}); }

    Micros duration(std::string_view text, const char* what) {
        Micros micros = parseDuration(trimmed(text));
        if (micros < 0) error(std::string("not a duration for ") + what + ": " + std::string(text));
        return micros < 0 ? 0 : micros;
    }

    void topLine(const std::string& keyword, std::string_view rest) {
        Scenario& scenario = result_.scenario;
        if (keyword == "set") {
            auto [name, setting] = splitWord(rest);
            setLine(lowerCase(name), setting);
            return;
        }
        StationSpec spec;
        spec.line = number_;
        auto [first, more] = splitWord(rest);
        if (keyword == "bbs") {
            spec.kind = StationSpec::Kind::Bbs;
        } else if (keyword == "node") {
            spec.kind = StationSpec::Kind::Node;
            spec.prompt = "";
        } else if (keyword == "station") {
            spec.kind = StationSpec::Kind::Script;
        } else if (keyword == "feed") {
            spec.kind = StationSpec::Kind::Feed;
            spec.peer = upperCase(splitWord(more).first);
            if (!validCall(spec.peer)) error("feed needs two callsigns: feed FROM TO");
        } else if (keyword == "chatter") {
            spec.kind = StationSpec::Kind::Chatter;
        } else {
            error("unknown line: " + keyword);
            return;
        }
        if (spec.kind != StationSpec::Kind::Chatter) {
            spec.call = upperCase(first);
            if (!validCall(spec.call)) error("not a callsign: " + first);
        }
        if (scenario.stations.size() >= kMaxStations) {
            error("too many stations");
            return;
        }
        station_ = std::move(spec);
    }

    void setLine(const std::string& name, std::string_view setting) {
        Scenario& scenario = result_.scenario;
        if (name == "connecttext") {
            scenario.connectText = value(setting);
        } else if (name == "disconnecttext") {
            scenario.disconnectText = value(setting);
        } else if (name == "banner") {
            scenario.tncBanner = value(setting);
        } else if (name == "autobaud" || name == "echo") {
            std::optional<bool> on = onOff(setting);
            if (!on) {
                error(name + " is on or off");
            } else {
                (name == "autobaud" ? scenario.autoBaud : scenario.echo) = *on;
            }
        } else if (name == "ports") {
            std::optional<int> ports = integer(trimmed(setting), 1, 2);
            if (!ports) error("ports is 1 or 2");
            scenario.radioPorts = ports.value_or(1);
        } else if (name == "linkdelay") {
            scenario.linkDelayMicros = duration(setting, "linkdelay");
        } else if (name == "retrytime") {
            scenario.retryMicros = duration(setting, "retrytime");
        } else if (name == "beacon") {
            scenario.beaconMicros = duration(setting, "beacon");
        } else if (name == "radiobaud") {
            std::optional<int> baud = integer(trimmed(setting), 50, 1'000'000);
            if (!baud) error("radiobaud is a speed from 50 to 1000000");
            scenario.radioBaud = baud.value_or(1200);
        } else if (name == "hostexit") {
            std::optional<std::string> bytes = binaryBytes(setting);
            if (!bytes || bytes->empty() || bytes->size() > 8) {
                error("hostexit is hex bytes or text, at most 8 bytes");
            } else {
                scenario.hostExits = {*bytes};
            }
        } else {
            error("unknown setting: " + name);
        }
    }

    void stationLine(const std::string& keyword, std::string_view rest) {
        StationSpec& spec = *station_;
        using Kind = StationSpec::Kind;
        if (keyword == "end") {
            closeStation();
            return;
        }
        if (++items_ > kMaxItemsPerStation) {
            if (items_ == kMaxItemsPerStation + 1) error("too many lines in one block");
            return;
        }
        std::string text = value(rest);
        if (keyword == "port") {
            std::optional<int> port = integer(trimmed(rest), 1, 2);
            if (!port) error("port is 1 or 2");
            spec.port = port.value_or(1);
        } else if (keyword == "tnc") {
            spec.tnc = upperCase(trimmed(rest));
        } else if (keyword == "connect" &&
                   (spec.kind == Kind::Bbs || spec.kind == Kind::Node || spec.kind == Kind::Script)) {
            std::string how = lowerCase(trimmed(rest));
            if (how == "accept") {
                spec.connectAnswer = ConnectAnswer::Accept;
            } else if (how == "busy") {
                spec.connectAnswer = ConnectAnswer::Busy;
            } else if (how == "noanswer") {
                spec.connectAnswer = ConnectAnswer::NoAnswer;
            } else {
                error("connect is accept, busy or noanswer");
            }
        } else if (keyword == "sid" && spec.kind == Kind::Bbs) {
            spec.systemId = text == "none" ? "" : text;
        } else if (keyword == "hello" && spec.kind == Kind::Bbs) {
            spec.hello.push_back(text);
        } else if (keyword == "prompt" && (spec.kind == Kind::Bbs || spec.kind == Kind::Node)) {
            spec.prompt = text;
        } else if (keyword == "answer" && spec.kind == Kind::Bbs) {
            answerLine(rest);
        } else if (keyword == "lineend" && spec.kind == Kind::Bbs) {
            std::string how = lowerCase(trimmed(rest));
            if (how == "crlf") {
                spec.lineEnd = "\r\n";
            } else if (how == "cr") {
                spec.lineEnd = "\r";
            } else {
                error("lineend is cr or crlf");
            }
        } else if (keyword == "promptend" && spec.kind == Kind::Bbs) {
            std::string how = lowerCase(trimmed(rest));
            if (how == "none") {
                spec.promptWithoutLineEnd = true;
            } else if (how == "line") {
                spec.promptWithoutLineEnd = false;
            } else {
                error("promptend is line or none");
            }
        } else if (keyword == "accept" && spec.kind == Kind::Bbs) {
            spec.acceptReply = text;
        } else if (keyword == "refuse" && spec.kind == Kind::Bbs) {
            spec.refusalReply = text;
        } else if (keyword == "promptgap" && spec.kind == Kind::Bbs) {
            spec.promptGapMicros = duration(rest, "promptgap");
        } else if (keyword == "cutoffers" && spec.kind == Kind::Bbs) {
            spec.cutOwnMessages = true;
        } else if (keyword == "sendahead" && spec.kind == Kind::Bbs) {
            spec.sendAhead = true;
        } else if (keyword == "whendone" && spec.kind == Kind::Bbs) {
            if (lowerCase(trimmed(rest)) != "disconnect") error("whendone is disconnect");
            spec.disconnectWhenDone = true;
        } else if ((keyword == "droplink" || keyword == "sendafter" || keyword == "bytesafter") &&
                   spec.kind == Kind::Bbs) {
            auto [count, more] = splitWord(rest);
            std::optional<int> lines = integer(count, 0, 5000);
            if (!lines) error(keyword + " begins with a number of body lines");
            spec.afterBodyLines = lines.value_or(0);
            if (keyword == "droplink") {
                spec.bodyEvent = StationSpec::BodyEvent::DropLink;
            } else if (keyword == "sendafter") {
                spec.bodyEvent = StationSpec::BodyEvent::SendLine;
                spec.bodyEventText = value(more);
            } else {
                std::optional<std::string> bytes = binaryBytes(more);
                if (!bytes || bytes->empty()) error("bytesafter N is followed by hex bytes or text");
                spec.bodyEvent = StationSpec::BodyEvent::SendBytes;
                spec.bodyEventText = bytes.value_or("");
            }
        } else if (keyword == "flood" && spec.kind == Kind::Bbs) {
            auto [when, more] = splitWord(rest);
            auto [size, pattern] = splitWord(more);
            const std::string at = lowerCase(when);
            std::optional<int> bytes = integer(size, 1, static_cast<int>(kMaxFloodBytes));
            std::optional<std::string> repeated = binaryBytes(pattern);
            if (at == "connect") {
                spec.floodWhen = StationSpec::FloodWhen::Connect;
            } else if (at == "answer") {
                spec.floodWhen = StationSpec::FloodWhen::Answer;
            } else if (at == "reverse") {
                spec.floodWhen = StationSpec::FloodWhen::Reverse;
            } else {
                error("flood is followed by connect, answer or reverse");
            }
            if (!bytes) error("flood WHEN is followed by a number of bytes, at most " + std::to_string(kMaxFloodBytes));
            if (!repeated || repeated->empty()) error("flood WHEN SIZE is followed by hex bytes, text or a size");
            spec.floodBytes = static_cast<std::size_t>(bytes.value_or(0));
            spec.floodPattern = repeated.value_or("");
        } else if (keyword == "known" && spec.kind == Kind::Bbs) {
            spec.answers.push_back({AnswerRule::Match::Bid, upperCase(trimmed(rest)), "NO"});
        } else if (keyword == "message" && (spec.kind == Kind::Bbs || spec.kind == Kind::Feed)) {
            if (upperCase(trimmed(rest)).rfind('S', 0) != 0)
                error("a message begins with its S line: message SB ALL @ WW ...");
            spec.messages.push_back({std::string(trimmed(rest)), "", {}});
        } else if ((keyword == "title" || keyword == "text") && (spec.kind == Kind::Bbs || spec.kind == Kind::Feed)) {
            if (spec.messages.empty()) {
                error(keyword + " before any message line");
            } else if (keyword == "title") {
                spec.messages.back().title = text;
            } else {
                spec.messages.back().body.push_back(text);
            }
        } else if (keyword == "banner" && spec.kind == Kind::Node) {
            spec.nodeBanner = text;
        } else if (keyword == "reaches" && spec.kind == Kind::Node) {
            std::string_view calls = rest;
            while (!trimmed(calls).empty()) {
                auto [call, more] = splitWord(calls);
                if (!validCall(call)) error("not a callsign: " + call);
                spec.reaches.push_back(upperCase(call));
                calls = more;
            }
        } else if (keyword == "timeout" && spec.kind == Kind::Bbs) {
            spec.timeoutMicros = duration(rest, "timeout");
        } else if (keyword == "callin" && (spec.kind == Kind::Script || spec.kind == Kind::Bbs)) {
            spec.callsIn = true;
            spec.at = duration(rest, "callin");
        } else if (keyword == "at" && (spec.kind == Kind::Feed)) {
            spec.at = duration(rest, "at");
        } else if (spec.kind == Kind::Script && scriptLine(keyword, rest)) {
            // taken
        } else if (spec.kind == Kind::Feed && feedLine(keyword, rest)) {
            // taken
        } else if (spec.kind == Kind::Chatter && chatterLine(keyword, rest)) {
            // taken
        } else {
            error("\"" + keyword + "\" does not belong in this block");
        }
    }

    void answerLine(std::string_view rest) {
        auto [how, more] = splitWord(rest);
        std::string kind = lowerCase(how);
        AnswerRule rule;
        std::string_view replyText = more;
        if (kind == "any" || kind == "default") {
            rule.match = AnswerRule::Match::Any;
        } else if (kind == "bid" || kind == "to" || kind == "at") {
            rule.match = kind == "bid" ? AnswerRule::Match::Bid
                : kind == "to"         ? AnswerRule::Match::To
                                       : AnswerRule::Match::At;
            auto [what, reply] = splitWord(more);
            rule.value = upperCase(what);
            replyText = reply;
        } else {
            error("answer is: answer bid|to|at VALUE REPLY, or answer any REPLY");
            return;
        }
        rule.reply = value(replyText);
        if (rule.value.empty() && rule.match != AnswerRule::Match::Any) error("answer needs a value to match");
        if (rule.reply.empty()) error("answer needs a reply (OK, NO, U, SUBJ or a text)");
        station_->answers.push_back(rule);
    }

    // The trailing "announce N" (a size line that is not the file's size) and "cutafter N" (the
    // link goes down after N bytes) of a binary step; the rest of the line is returned.
    std::string_view transferOptions(std::string_view rest, ScriptStep& step, bool sending) {
        for (;;) {
            std::string_view text = trimmed(rest);
            const std::size_t lastBlank = text.find_last_of(" \t");
            if (lastBlank == std::string_view::npos) return text;
            const std::string_view number = text.substr(lastBlank + 1);
            std::string_view before = trimmed(text.substr(0, lastBlank));
            const std::size_t wordBlank = before.find_last_of(" \t");
            const std::string word =
                lowerCase(wordBlank == std::string_view::npos ? before : before.substr(wordBlank + 1));
            if (word != "cutafter" && !(sending && word == "announce")) return text;
            std::optional<int> count = integer(number, 1, static_cast<int>(kMaxBinaryBytes));
            if (!count) error(word + " takes a number of bytes from 1 to " + std::to_string(kMaxBinaryBytes));
            (word == "announce" ? step.announced : step.cutAfter) = static_cast<std::size_t>(count.value_or(0));
            rest = wordBlank == std::string_view::npos ? std::string_view() : trimmed(before.substr(0, wordBlank));
        }
    }

    bool scriptLine(const std::string& keyword, std::string_view rest) {
        ScriptStep step;
        if (keyword == "send") {
            step.kind = ScriptStep::Kind::Send;
            step.text = value(rest);
        } else if (keyword == "wait") {
            step.kind = ScriptStep::Kind::Wait;
            step.text = value(rest);
            step.micros = waitTimeoutMicros_;
            if (step.text.empty()) error("wait needs the text to wait for");
        } else if (keyword == "pause") {
            step.kind = ScriptStep::Kind::Pause;
            step.micros = duration(rest, "pause");
        } else if (keyword == "disconnect") {
            step.kind = ScriptStep::Kind::Disconnect;
        } else if (keyword == "sendbinary") {
            step.kind = ScriptStep::Kind::SendBinary;
            rest = transferOptions(rest, step, true);
            std::optional<std::string> bytes = binaryBytes(rest);
            if (!bytes) error("sendbinary takes a size, hex BYTES or text TEXT");
            step.binary = bytes.value_or("");
            if (step.cutAfter > step.binary.size()) error("cutafter is past the end of the file");
        } else if (keyword == "timeout") {
            waitTimeoutMicros_ = duration(rest, "timeout");
            return true;
        } else if (keyword == "receivebinary") {
            step.kind = ScriptStep::Kind::ReceiveBinary;
            if (!transferOptions(rest, step, false).empty()) error("receivebinary takes only cutafter N");
            step.micros = std::max(waitTimeoutMicros_, 600 * kMicrosPerSecond);
        } else {
            return false;
        }
        station_->steps.push_back(step);
        return true;
    }

    bool feedLine(const std::string& keyword, std::string_view rest) {
        StationSpec& spec = *station_;
        auto indexes = [&](std::vector<int>& into) {
            std::string_view numbers = rest;
            while (!trimmed(numbers).empty()) {
                auto [word, more] = splitWord(numbers);
                std::optional<int> index = integer(word, 0, 10'000);
                if (!index) error("a frame index (0 is the subject frame): " + word);
                into.push_back(index.value_or(0));
                numbers = more;
            }
        };
        if (keyword == "repeat") {
            indexes(spec.repeatFrames);
        } else if (keyword == "drop") {
            indexes(spec.dropFrames);
        } else if (keyword == "reset") {
            indexes(spec.resetBefore);
        } else if (keyword == "garble") {
            indexes(spec.garbleFrames);
        } else if (keyword == "truncate") {
            indexes(spec.truncateFrames);
        } else if (keyword == "noend") {
            indexes(spec.noEndFrames);
        } else if (keyword == "resend") {
            spec.resendSLine = true;
        } else if (keyword == "paclen") {
            std::optional<int> paclen = integer(trimmed(rest), 16, 256);
            if (!paclen) error("paclen is 16 to 256");
            spec.paclen = paclen.value_or(128);
        } else if (keyword == "gap") {
            spec.frameGapMicros = duration(rest, "gap");
        } else {
            return false;
        }
        return true;
    }

    bool chatterLine(const std::string& keyword, std::string_view rest) {
        StationSpec& spec = *station_;
        if (keyword == "every") {
            spec.everyMicros = duration(rest, "every");
        } else if (keyword == "count") {
            std::optional<int> count = integer(trimmed(rest), 1, 100'000);
            if (!count) error("count is 1 to 100000");
            spec.repeatCount = count.value_or(1);
        } else if (keyword == "frame") {
            auto [when, frameText] = splitWord(rest);
            Micros at = duration(when, "frame");
            std::string problem;
            std::optional<TrafficFrame> frame = trafficFrame(frameText, problem);
            if (!frame) {
                error(problem);
            } else {
                frame->at = at;
                frame->port = spec.port;
                spec.frames.push_back(*frame);
            }
        } else {
            return false;
        }
        return true;
    }

    void closeStation() {
        StationSpec spec = std::move(*station_);
        station_.reset();
        items_ = 0;
        waitTimeoutMicros_ = kDefaultWaitMicros;
        for (TrafficFrame& frame : spec.frames) frame.port = spec.port;
        if (spec.kind == StationSpec::Kind::Feed && spec.messages.empty()) {
            number_ = spec.line;
            error("a feed needs at least one message");
        }
        if (spec.kind == StationSpec::Kind::Chatter && spec.frames.empty()) {
            number_ = spec.line;
            error("chatter needs at least one frame");
        }
        result_.scenario.stations.push_back(std::move(spec));
    }

    ScenarioParse& result_;
    int number_ = 0;
    std::optional<StationSpec> station_;
    std::size_t items_ = 0;
    Micros waitTimeoutMicros_ = kDefaultWaitMicros;  // how long the next waits of a script wait
};

}  // namespace

ScenarioParse parseScenario(std::string_view text) {
    ScenarioParse result;
    Parser parser(result);
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        parser.line(++number, line);
        start = end + 1;
    }
    parser.finish();
    return result;
}

Micros parseDuration(std::string_view text) {
    text = trimmed(text);
    if (text.empty() || text.size() > 20) return -1;
    std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        std::optional<int> minutes = integer(text.substr(0, colon), 0, 100'000);
        std::optional<int> seconds = integer(text.substr(colon + 1), 0, 59);
        if (!minutes || !seconds || text.size() - colon != 3) return -1;
        return (static_cast<Micros>(*minutes) * 60 + *seconds) * kMicrosPerSecond;
    }
    double scale = 1;
    char unit = text.back();
    if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
        scale = 0.001;
        text.remove_suffix(2);
    } else if (unit == 's' || unit == 'm' || unit == 'h') {
        scale = unit == 'm' ? 60 : unit == 'h' ? 3600 : 1;
        text.remove_suffix(1);
    }
    if (text.empty()) return -1;
    double amount = 0;
    std::size_t dots = 0;
    for (char c : text) {
        if (c == '.') {
            ++dots;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return -1;
        }
    }
    if (dots > 1 || text == ".") return -1;
    amount = std::stod(std::string(text));
    double micros = amount * scale * 1e6;
    if (!std::isfinite(micros) || micros > 1e15) return -1;
    return static_cast<Micros>(std::llround(micros));
}

}  // namespace tncsim
