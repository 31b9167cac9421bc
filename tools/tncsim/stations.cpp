// The simulated stations on the air: a neighbour BBS (forwarding dialogue both ways), a network
// node, a scripted station (caller, binary-transfer peer), and the monitor traffic of a BBS
// forwarding to another and of plain chatter.
#include "tncsim/stations.h"
#include "tncsim/callsign.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>

namespace tncsim {

namespace {

constexpr std::size_t kMaxStationLineBytes = 1024;
constexpr std::size_t kMaxHeardKeepBytes = 65'536;
constexpr std::size_t kMaxMessageBodyLines = 5000;
constexpr std::size_t kMaxFeedFrames = 20'000;
constexpr char kCtrlZ = 26;
constexpr std::size_t kFloodPieceBytes = 4096;

std::string baseCall(std::string_view call) {
    return upperCase(call.substr(0, call.find('-')));
}

// Splits bytes arriving over a link into lines (CR, LF or CR LF end a line), bounded.
class LineSplitter {
public:
    // Calls `take` for every complete line; returns false when a line was too long (cut).
    template <typename Take>
    bool feed(std::string_view bytes, Take take) {
        bool whole = true;
        for (char c : bytes) {
            if (c == '\n' && lastWasCr_) {
                lastWasCr_ = false;
                continue;
            }
            lastWasCr_ = c == '\r';
            if (c == '\r' || c == '\n') {
                std::string line;
                line.swap(partial_);
                take(line);
                continue;
            }
            if (partial_.size() >= kMaxStationLineBytes) {
                whole = false;
                continue;
            }
            partial_ += c;
        }
        return whole;
    }
    const std::string& partial() const { return partial_; }

private:
    std::string partial_;
    bool lastWasCr_ = false;
};

// What every station shares: its spec, the air, and recording what it sends and hears.
class StationBase : public Station, public LinkEnd {
public:
    StationBase(Air& air, const StationSpec& spec, Micros epoch) : air_(air), spec_(spec), epoch_(epoch) {}
    const std::string& call() const override { return spec_.call; }
    int port() const override { return spec_.port; }
    const std::string& tncName() const override { return spec_.tnc; }
    ConnectAnswer connectAnswer() const override { return spec_.connectAnswer; }
    LinkEnd& linkEnd() override { return *this; }

protected:
    void sendText(Link& link, std::string_view text) {
        air_.transcript().add(air_.now(), TranscriptKind::StationSent, spec_.call, text);
        link.send(*this, text);
    }
    void sendLine(Link& link, std::string_view text) { sendText(link, std::string(text) + "\r"); }
    void heard(std::string_view bytes, Micros now) {
        air_.transcript().add(now, TranscriptKind::StationHeard, spec_.call, bytes);
    }
    void note(std::string_view text) { air_.transcript().note(air_.now(), spec_.call, text); }

    Air& air_;
    StationSpec spec_;
    Micros epoch_;
};

// --- neighbour BBS --------------------------------------------------------------------------------

struct SendLineFields {
    std::string type, to, at, from, bid;
};

// "SB ALL @ WW.EU < N0AAA $123_N0AAA" taken apart (at without its hierarchy).
SendLineFields sendLineFields(std::string_view line) {
    SendLineFields fields;
    std::string text = upperCase(line);
    std::size_t position = 0;
    auto word = [&]() {
        while (position < text.size() && text[position] == ' ') ++position;
        std::size_t start = position;
        while (position < text.size() && text[position] != ' ') ++position;
        return text.substr(start, position - start);
    };
    fields.type = word();
    for (std::string item = word(); !item.empty(); item = word()) {
        if (item == "@") {
            std::string at = word();
            fields.at = at.substr(0, at.find('.'));
        } else if (item == "<") {
            fields.from = word();
        } else if (item[0] == '$') {
            fields.bid = item;
        } else if (fields.to.empty()) {
            fields.to = item;
        }
    }
    return fields;
}

class Bbs : public StationBase {
public:
    Bbs(Air& air, const StationSpec& spec, Micros epoch) : StationBase(air, spec, epoch) {
        offered_.assign(spec_.messages.size(), false);
        if (spec_.callsIn) callAt_ = epoch_ + spec_.at;
    }

    std::optional<Micros> nextWake() const override { return callAt_; }

    // A BBS that calls in: at its time it connects to the station's TNC.
    void advance(Micros now) override {
        if (!callAt_ || now < *callAt_) return;
        callAt_.reset();
        note("calling the station to forward");
        Link& link = air_.call(*this, spec_.port, spec_.call, "", spec_.tnc);
        callLinkId_ = link.id();
    }

    void linkUp(Link& link, Micros /*now*/) override {
        Session& session = sessions_[link.id()];
        session = Session{};
        session.link = link.shared_from_this();
        note("connected with " + otherName(link));
        if (callLinkId_ && *callLinkId_ == link.id()) {
            // Its own call: the station speaks first.
            session.calling = true;
            enter(session, State::AwaitStationIdentifier, "the station's identifier and prompt");
            return;
        }
        if (spec_.floodWhen == StationSpec::FloodWhen::Connect) {
            flood(link);
            return;
        }
        if (!spec_.systemId.empty()) say(link, spec_.systemId);
        for (const std::string& line : spec_.hello) say(link, line);
        sayPrompt(link);
    }

    void linkData(Link& link, std::string_view bytes, Micros now) override {
        heard(bytes, now);
        auto found = sessions_.find(link.id());
        if (found == sessions_.end()) return;
        Session& session = found->second;
        bool whole = session.lines.feed(bytes, [&](const std::string& line) { takeLine(session, line); });
        if (!whole) note("line over " + std::to_string(kMaxStationLineBytes) + " characters, the excess dropped");
        // Its own call, once it has said "F>": the station's turn, bounded as every wait is.
        if (session.calling && session.reverseTurn && sessions_.count(link.id()) != 0)
            armWait(session, "the station's mail");
    }

    void linkDown(Link& link, std::string_view /*reason*/, Micros /*now*/) override {
        auto found = sessions_.find(link.id());
        if (found == sessions_.end()) return;
        if (found->second.state == State::Body || found->second.state == State::Title)
            note("link lost in the middle of a message from " + otherName(link) + ", nothing stored");
        note("disconnected from " + otherName(link));
        sessions_.erase(found);
    }

private:
    enum class State {
        Command,
        Title,
        Body,
        OfferAnswer,
        // Its own call, before its "F>": the forwarding side.
        AwaitStationIdentifier,  // the station's greeting: its identifier, then a line ending in ">"
        AwaitStationPrompt,      // its own identifier sent; the station's prompt
        AwaitForwardAnswer,      // an S line offered; the station's answer
        AwaitForwardPrompt,      // a message sent or refused; the station's prompt
    };

    struct Session {
        std::shared_ptr<Link> link;
        LineSplitter lines;
        State state = State::Command;
        bool askedSubject = false;
        std::string sendLine, title;
        std::vector<std::string> body;
        std::size_t offering = 0;
        int bodyLinesHeard = 0;
        bool calling = false;          // the link is its own call to the station
        bool identifierHeard = false;  // the station's identifier has come
        bool reverseTurn = false;      // its "F>" is sent: it takes the station's mail
        bool sentAhead = false;        // the message on offer went with its S line
        long waitNumber = 0;           // the wait the timeout belongs to
        std::string waitingFor;
    };

    // Who is at the other end: its call, or, on its own call to the station's TNC (which has
    // no call until it answers), the station.
    std::string otherName(const Link& link) const {
        const std::string& call = link.otherCall(*this);
        return call.empty() ? "the station" : call;
    }

    static bool isPrompt(const std::string& line) {
        std::string text = line;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return !text.empty() && text.back() == '>';
    }

    // Every state of its own call waits at most the block's timeout; then it gives up and
    // disconnects.
    void armWait(Session& session, const std::string& what) {
        const long number = ++session.waitNumber;
        session.waitingFor = what;
        const int id = session.link->id();
        std::weak_ptr<Link> later = session.link;
        air_.schedule(air_.now() + spec_.timeoutMicros, [this, later, id, number](Micros) {
            std::shared_ptr<Link> link = later.lock();
            if (!link || link->state() != Link::State::Up) return;
            auto found = sessions_.find(id);
            if (found == sessions_.end() || found->second.waitNumber != number) return;
            note("gave up waiting for " + found->second.waitingFor + ", disconnecting");
            link->close(*this);
        });
    }

    void enter(Session& session, State state, const std::string& waitingFor) {
        session.state = state;
        armWait(session, waitingFor);
    }

    // Its own call: the dialogue of a BBS that forwards to the station.
    void callingLine(Session& session, const std::string& line) {
        Link& link = *session.link;
        std::string text = upperCase(line);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        switch (session.state) {
            // As a forwarding BBS of the field does: nothing of its own until the station has given
            // its identifier; at the prompt after it, its own identifier, and its first S line
            // at the station's next prompt. A prompt with no identifier before it is no BBS's:
            // it goes on waiting.
            case State::AwaitStationIdentifier:
                if (!text.empty() && text.front() == '[' && text.back() == ']') {
                    note("station identifies as " + line);
                    session.identifierHeard = true;
                    return;
                }
                if (!isPrompt(text)) return;
                if (!session.identifierHeard) {
                    note("a prompt with no identifier before it: " + line);
                    return;
                }
                if (!spec_.systemId.empty()) say(link, spec_.systemId);
                enter(session, State::AwaitStationPrompt, "the station's prompt");
                return;
            case State::AwaitStationPrompt:
                if (isPrompt(text)) forwardNext(session);
                return;
            case State::AwaitForwardAnswer: {
                if (text.empty()) return;
                const ScenarioMessage& message = spec_.messages[session.offering];
                if (text.front() == 'O') {
                    if (!sendOwnMessage(link, message)) return;
                    note("forwarded message " + message.sendLine);
                } else {
                    note("station refused " + message.sendLine + " (" + line + ")");
                    // A prompt for an answer: refused, and the prompt is there already.
                    if (isPrompt(text)) {
                        forwardNext(session);
                        return;
                    }
                }
                enter(session, State::AwaitForwardPrompt, "the station's prompt");
                return;
            }
            case State::AwaitForwardPrompt:
                if (isPrompt(text)) forwardNext(session);
                return;
            default: return;
        }
    }

    // Its next own message with its S line; with none left, "F>": from then on it takes the
    // station's mail as it does when the station calls it.
    void forwardNext(Session& session) {
        for (std::size_t i = 0; i < spec_.messages.size(); ++i) {
            if (offered_[i]) continue;
            offered_[i] = true;
            session.offering = i;
            say(*session.link, spec_.messages[i].sendLine);
            enter(session, State::AwaitForwardAnswer, "the station's answer to " + spec_.messages[i].sendLine);
            return;
        }
        note("forwarded all it had, sending F>");
        say(*session.link, "F>");
        session.reverseTurn = true;
        enter(session, State::Command, "the station's mail");
    }

    // A line as this BBS ends its lines (CR, or CR LF).
    void say(Link& link, std::string_view text) { sendText(link, std::string(text) + spec_.lineEnd); }
    // Its prompt: a line, or, with `promptend none`, text that waits on its line without an end.
    void sayPrompt(Link& link) { sendText(link, spec_.prompt + (spec_.promptWithoutLineEnd ? "" : spec_.lineEnd)); }

    // One of its own messages after the station said "OK" to its S line: title, body, Ctrl-Z.
    // False when the scenario has it drop the link before the end (the link is then closed).
    bool sendOwnMessage(Link& link, const ScenarioMessage& message) {
        say(link, message.title);
        for (const std::string& body : message.body) say(link, body);
        if (spec_.cutOwnMessages) {
            note("dropping the link before the end of " + message.sendLine);
            link.close(*this);
            return false;
        }
        say(link, std::string(1, kCtrlZ));
        return true;
    }

    // The prompt after a refusal: at once, or in a later read when the BBS takes its time.
    void promptAfterRefusal(Session& session) {
        if (spec_.promptGapMicros <= 0) {
            sayPrompt(*session.link);
            return;
        }
        std::weak_ptr<Link> later = session.link;
        air_.schedule(air_.now() + spec_.promptGapMicros, [this, later](Micros) {
            if (std::shared_ptr<Link> link = later.lock(); link && link->state() == Link::State::Up) sayPrompt(*link);
        });
    }

    std::string decide(const SendLineFields& fields) const {
        if (!fields.bid.empty() &&
            std::find(receivedBids_.begin(), receivedBids_.end(), fields.bid) != receivedBids_.end())
            return spec_.refusalReply;
        for (const AnswerRule& rule : spec_.answers) {
            bool matches = false;
            switch (rule.match) {
                case AnswerRule::Match::Any: matches = true; break;
                case AnswerRule::Match::Bid:
                    matches = fields.bid == rule.value || fields.bid == "$" + rule.value;
                    break;
                case AnswerRule::Match::To: matches = fields.to == rule.value; break;
                case AnswerRule::Match::At: matches = fields.at == rule.value; break;
            }
            if (matches)
                return rule.reply == "NO" ? spec_.refusalReply : rule.reply == "OK" ? spec_.acceptReply : rule.reply;
        }
        return spec_.acceptReply;
    }

    void takeLine(Session& session, const std::string& line) {
        Link& link = *session.link;
        if (session.calling && !session.reverseTurn) {
            callingLine(session, line);
            return;
        }
        switch (session.state) {
            case State::Command: commandLine(session, line); return;
            case State::Title:
                session.title = line;
                session.state = State::Body;
                if (session.askedSubject) say(link, "Enter message, end with Ctrl-Z or /EX:");
                return;
            case State::Body: bodyLine(session, line); return;
            case State::OfferAnswer: offerAnswer(session, line); return;
            default: return;
        }
    }

    void commandLine(Session& session, const std::string& line) {
        Link& link = *session.link;
        std::string text = upperCase(line);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty()) return;
        if (text.front() == '[' && text.back() == ']') {
            note("partner identifies as " + line);
            sayPrompt(link);
            return;
        }
        if (text == "F>") {
            offerNext(session);
            return;
        }
        if (text == "B" || text == "BYE" || text == "Q" || text == "*** DONE" || text == "FQ") {
            note("partner is done, disconnecting");
            link.close(*this);
            return;
        }
        if (text.front() == 'S' && text.size() > 2 && (text[1] == ' ' || text[2] == ' ')) {
            SendLineFields fields = sendLineFields(text);
            std::string reply = decide(fields);
            // The reply word without the blanks a BBS may put before its answer (" OK").
            std::string replyWord = upperCase(reply.substr(std::min(reply.find_first_not_of(' '), reply.size())));
            if (spec_.floodWhen == StationSpec::FloodWhen::Answer) {
                note("offered " + line + ", answering with a flood");
                flood(link);
                return;
            }
            note("offered " + line + ", answering " + reply);
            if (replyWord == "SILENT") {
                note("stays silent");
            } else if (replyWord == "SUBJ") {
                session.askedSubject = true;
                session.bodyLinesHeard = 0;
                session.sendLine = line;
                session.body.clear();
                session.state = State::Title;
                say(link, "Subject:");
            } else if (replyWord.rfind("OK", 0) == 0) {
                session.askedSubject = false;
                session.sendLine = line;
                session.body.clear();
                session.state = State::Title;
                session.bodyLinesHeard = 0;
                say(link, reply);
            } else if (replyWord == "U") {
                say(link, reply);
            } else {
                say(link, reply);
                promptAfterRefusal(session);
            }
            return;
        }
        note("did not understand: " + line);
        say(link, "?");
        sayPrompt(link);
    }

    void bodyLine(Session& session, const std::string& line) {
        std::size_t mark = line.find(kCtrlZ);
        bool ends = mark != std::string::npos || upperCase(line).rfind("/EX", 0) == 0;
        if (mark != std::string::npos && mark > 0) session.body.push_back(line.substr(0, mark));
        if (!ends) {
            if (++session.bodyLinesHeard == spec_.afterBodyLines && bodyEvent(session)) return;
            if (session.body.size() < kMaxMessageBodyLines) {
                session.body.push_back(line);
            } else if (session.body.size() == kMaxMessageBodyLines) {
                note("message longer than " + std::to_string(kMaxMessageBodyLines) + " lines, the rest not kept");
                session.body.push_back("");
            }
            return;
        }
        SendLineFields fields = sendLineFields(session.sendLine);
        if (!fields.bid.empty()) receivedBids_.push_back(fields.bid);
        note("stored message " + (fields.bid.empty() ? std::string("without BID") : fields.bid) + " \"" +
             session.title + "\", " + std::to_string(session.body.size()) + " lines");
        session.state = State::Command;
        if (session.askedSubject) say(*session.link, "Message saved.");
        sayPrompt(*session.link);
    }

    // The reverse turn: one of our messages, or our prompt when there is nothing left.
    void offerNext(Session& session) {
        if (spec_.floodWhen == StationSpec::FloodWhen::Reverse) {
            flood(*session.link);
            return;
        }
        for (std::size_t i = 0; i < spec_.messages.size(); ++i) {
            if (offered_[i]) continue;
            offered_[i] = true;
            session.offering = i;
            session.state = State::OfferAnswer;
            say(*session.link, spec_.messages[i].sendLine);
            session.sentAhead = false;
            if (spec_.sendAhead) {
                note("sending " + spec_.messages[i].sendLine + " ahead of the answer");
                session.sentAhead = true;
                sendOwnMessage(*session.link, spec_.messages[i]);
            }
            return;
        }
        note("nothing (more) to send");
        if (spec_.disconnectWhenDone) {
            note("closing the link, nothing more to send");
            session.link->close(*this);
            return;
        }
        sayPrompt(*session.link);
    }

    // The scenario's flood, in pieces of at most a frame's worth of a few KB each; the transcript
    // notes the flood once instead of every piece.
    void flood(Link& link) {
        note("flooding " + std::to_string(spec_.floodBytes) + " bytes");
        std::string piece;
        for (std::size_t sent = 0; sent < spec_.floodBytes;) {
            piece.clear();
            while (piece.size() < kFloodPieceBytes && sent + piece.size() < spec_.floodBytes) {
                piece += spec_.floodPattern[(sent + piece.size()) % spec_.floodPattern.size()];
            }
            link.send(*this, piece);
            sent += piece.size();
        }
    }

    // What the scenario has this BBS do in the middle of a body. True when the link is gone.
    bool bodyEvent(Session& session) {
        Link& link = *session.link;
        switch (spec_.bodyEvent) {
            case StationSpec::BodyEvent::None: return false;
            case StationSpec::BodyEvent::DropLink:
                note("dropping the link in the middle of a message");
                link.close(*this);
                return true;
            case StationSpec::BodyEvent::SendLine: say(link, spec_.bodyEventText); return false;
            case StationSpec::BodyEvent::SendBytes: sendText(link, spec_.bodyEventText); return false;
        }
        return false;
    }

    void offerAnswer(Session& session, const std::string& line) {
        std::string text = upperCase(line);
        if (text.empty()) return;
        const ScenarioMessage& message = spec_.messages[session.offering];
        session.state = State::Command;
        if (text.front() == 'O') {
            if (!session.sentAhead && !sendOwnMessage(*session.link, message)) return;
            note("sent message " + message.sendLine);
        } else {
            note("message refused: " + message.sendLine + " (" + line + ")");
        }
    }

    std::map<int, Session> sessions_;
    std::vector<bool> offered_;
    std::vector<std::string> receivedBids_;
    std::optional<Micros> callAt_;
    std::optional<int> callLinkId_;
};

// --- network node -------------------------------------------------------------------------------

class Node : public StationBase {
public:
    Node(Air& air, const StationSpec& spec, Micros epoch) : StationBase(air, spec, epoch) {}

    void linkUp(Link& link, Micros /*now*/) override {
        auto session = std::make_unique<Session>(*this);
        session->outer = link.shared_from_this();
        if (!spec_.nodeBanner.empty()) sendLine(link, spec_.nodeBanner);
        if (!spec_.prompt.empty()) sendLine(link, spec_.prompt);
        sessions_[link.id()] = std::move(session);
    }

    void linkData(Link& link, std::string_view bytes, Micros now) override {
        heard(bytes, now);
        auto found = sessions_.find(link.id());
        if (found == sessions_.end()) return;
        Session& session = *found->second;
        if (session.inner && session.inner->state() == Link::State::Up) {
            session.inner->send(session.wayOn, bytes);  // through: bytes pass unchanged
            return;
        }
        session.lines.feed(bytes, [&](const std::string& line) { commandLine(session, line); });
    }

    void linkDown(Link& link, std::string_view /*reason*/, Micros /*now*/) override {
        auto found = sessions_.find(link.id());
        if (found == sessions_.end()) return;
        if (found->second->inner) found->second->inner->close(found->second->wayOn);
        retired_.push_back(std::move(found->second));
        sessions_.erase(found);
    }

private:
    struct Session;

    // The node's end of the link on to the station behind it.
    class WayOn : public LinkEnd {
    public:
        explicit WayOn(Node& node, Session& session) : node_(node), session_(session) {}
        void linkUp(Link& /*link*/, Micros /*now*/) override {
            if (session_.outer) node_.sendLine(*session_.outer, node_.air_.scenario().connectText + session_.target);
        }
        void linkData(Link& /*link*/, std::string_view bytes, Micros /*now*/) override {
            if (session_.outer) node_.sendText(*session_.outer, bytes);
        }
        void linkDown(Link& /*link*/, std::string_view reason, Micros /*now*/) override {
            session_.inner.reset();
            if (!session_.outer || session_.outer->state() != Link::State::Up) return;
            if (reason == "busy") {
                node_.sendLine(*session_.outer, "*** BUSY from " + session_.target);
            } else if (reason == "retry") {
                node_.sendLine(*session_.outer, "*** RETRY count exceeded, no answer from " + session_.target);
            } else {
                // The station behind us left: so do we.
                session_.outer->close(node_);
                return;
            }
            if (!node_.spec_.prompt.empty()) node_.sendLine(*session_.outer, node_.spec_.prompt);
        }

    private:
        Node& node_;
        Session& session_;
    };

    struct Session {
        explicit Session(Node& node) : wayOn(node, *this) {}
        std::shared_ptr<Link> outer;
        std::shared_ptr<Link> inner;
        std::string target;
        LineSplitter lines;
        WayOn wayOn;
    };

    void commandLine(Session& session, const std::string& line) {
        Link& outer = *session.outer;
        std::string text = upperCase(line);
        std::size_t blank = text.find(' ');
        std::string word = text.substr(0, blank);
        std::string target = blank == std::string::npos ? "" : text.substr(blank + 1);
        target = target.substr(0, target.find(' '));
        if (word.empty()) return;
        if ((word == "C" || word == "CONNECT") && !target.empty()) {
            bool reachable = spec_.reaches.empty() ||
                std::find(spec_.reaches.begin(), spec_.reaches.end(), target) != spec_.reaches.end();
            if (session.inner) return;
            session.target = target;
            if (!reachable || baseCall(target) == baseCall(spec_.call)) {
                note(target + " is not reachable through this node");
                sendLine(outer, "*** RETRY count exceeded, " + target + " is not reachable from here");
                if (!spec_.prompt.empty()) sendLine(outer, spec_.prompt);
                return;
            }
            note("connecting " + outer.otherCall(*this) + " on to " + target);
            Link& inner = air_.connect(session.wayOn, 0, outer.otherCall(*this), target, 3, "");
            session.inner = inner.shared_from_this();
            return;
        }
        if (word == "B" || word == "BYE" || word == "Q" || word == "QUIT") {
            outer.close(*this);
            return;
        }
        note("did not understand: " + line);
        sendLine(outer, spec_.call + "} Commands: C CALL, BYE");
    }

    std::map<int, std::unique_ptr<Session>> sessions_;
    std::vector<std::unique_ptr<Session>> retired_;  // kept: a late event may still reach them
};

// --- scripted station -------------------------------------------------------------------------------

class ScriptStation : public StationBase {
public:
    ScriptStation(Air& air, const StationSpec& spec, Micros epoch) : StationBase(air, spec, epoch) {
        if (spec_.callsIn) callAt_ = epoch_ + spec_.at;
    }

    std::optional<Micros> nextWake() const override {
        if (callAt_) return callAt_;
        return stepWake_;
    }

    void advance(Micros now) override {
        if (callAt_ && now >= *callAt_) {
            callAt_.reset();
            note("calling the station");
            Link& link = air_.call(*this, spec_.port, spec_.call, "", spec_.tnc);
            link_ = link.shared_from_this();
        }
        if (stepWake_ && now >= *stepWake_) {
            stepWake_.reset();
            runSteps(now);
        }
    }

    void linkUp(Link& link, Micros now) override {
        link_ = link.shared_from_this();
        note("connected with " + link.otherCall(*this));
        step_ = 0;
        startStep(now);
        runSteps(now);
    }

    void linkData(Link& /*link*/, std::string_view bytes, Micros now) override {
        heard(bytes, now);
        heardSinceStep_ += bytes;
        if (heardSinceStep_.size() > kMaxHeardKeepBytes && !receivingBinary())
            heardSinceStep_.erase(0, heardSinceStep_.size() - kMaxHeardKeepBytes / 2);
        runSteps(now);
    }

    void linkDown(Link& link, std::string_view reason, Micros /*now*/) override {
        if (reason == "busy") {
            note("the station answered busy");
        } else if (reason == "retry") {
            note("the station did not answer");
        } else {
            note("disconnected from " + link.otherCall(*this));
        }
        if (step_ < spec_.steps.size()) note("script stopped at step " + std::to_string(step_ + 1));
        step_ = spec_.steps.size();
        stepWake_.reset();
        link_.reset();
    }

private:
    bool receivingBinary() const {
        return step_ < spec_.steps.size() && spec_.steps[step_].kind == ScriptStep::Kind::ReceiveBinary;
    }

    void startStep(Micros now) {
        stepStartedAt_ = now;
        heardSinceStep_.clear();
        expectedBytes_.reset();
    }

    void nextStep(Micros now) {
        ++step_;
        startStep(now);
    }

    void runSteps(Micros now) {
        while (link_ && link_->state() == Link::State::Up && step_ < spec_.steps.size()) {
            const ScriptStep& step = spec_.steps[step_];
            switch (step.kind) {
                case ScriptStep::Kind::Send:
                    sendLine(*link_, step.text);
                    nextStep(now);
                    break;
                case ScriptStep::Kind::Wait:
                    if (heardSinceStep_.find(step.text) != std::string::npos) {
                        nextStep(now);
                        break;
                    }
                    if (now - stepStartedAt_ >= step.micros) {
                        note("gave up waiting for \"" + step.text + "\"");
                        nextStep(now);
                        break;
                    }
                    stepWake_ = stepStartedAt_ + step.micros;
                    return;
                case ScriptStep::Kind::Pause:
                    if (now - stepStartedAt_ >= step.micros) {
                        nextStep(now);
                        break;
                    }
                    stepWake_ = stepStartedAt_ + step.micros;
                    return;
                case ScriptStep::Kind::Disconnect:
                    note("disconnecting");
                    link_->close(*this);
                    step_ = spec_.steps.size();
                    return;
                case ScriptStep::Kind::SendBinary: {
                    // The size as a number line, then the bytes, as the console's upload does.
                    const std::size_t announced = step.announced > 0 ? step.announced : step.binary.size();
                    sendLine(*link_, " " + std::to_string(announced) + " ");
                    if (step.cutAfter > 0) {
                        sendText(*link_, std::string_view(step.binary).substr(0, step.cutAfter));
                        note("sent " + std::to_string(step.cutAfter) + " of " + std::to_string(announced) +
                             " bytes of a binary file, disconnecting");
                        link_->close(*this);
                        step_ = spec_.steps.size();
                        return;
                    }
                    sendText(*link_, step.binary);
                    note("sent a binary file of " + std::to_string(step.binary.size()) + " bytes" +
                         (announced != step.binary.size() ? ", announced as " + std::to_string(announced)
                                                          : std::string()));
                    nextStep(now);
                    break;
                }
                case ScriptStep::Kind::ReceiveBinary:
                    if (!receiveBinary(step, now)) return;
                    nextStep(now);
                    break;
            }
        }
    }

    // True when the step is over (file complete, aborted or timed out).
    bool receiveBinary(const ScriptStep& step, Micros now) {
        if (!expectedBytes_) {
            std::size_t end = heardSinceStep_.find_first_of("\r\n");
            if (end != std::string::npos) {
                std::string sizeLine = heardSinceStep_.substr(0, end);
                std::size_t skip = end + 1;
                if (skip < heardSinceStep_.size() && heardSinceStep_[end] == '\r' && heardSinceStep_[skip] == '\n')
                    ++skip;
                heardSinceStep_.erase(0, skip);
                std::size_t digits = sizeLine.find_first_of("0123456789");
                if (digits == std::string::npos || sizeLine.size() - digits > 9) {
                    if (!sizeLine.empty()) note("binary receive: not a size line: " + sizeLine);
                    return receiveBinary(step, now);
                }
                expectedBytes_ = std::stoul(sizeLine.substr(digits));
                note("binary receive: expecting " + std::to_string(*expectedBytes_) + " bytes");
            }
        }
        if (expectedBytes_ && step.cutAfter > 0 && heardSinceStep_.size() >= step.cutAfter) {
            note("binary receive: disconnecting after " + std::to_string(heardSinceStep_.size()) + " of " +
                 std::to_string(*expectedBytes_) + " bytes");
            link_->close(*this);
            step_ = spec_.steps.size();
            return false;
        }
        if (expectedBytes_ && heardSinceStep_.size() >= *expectedBytes_) {
            std::string file = heardSinceStep_.substr(0, *expectedBytes_);
            note("binary receive: got " + std::to_string(file.size()) + " bytes (fnv1a " + fnv1aHex(file) +
                 "): " + Transcript::visible(file.substr(0, 64)) + (file.size() > 64 ? "..." : ""));
            received_ = file;
            sendLine(*link_, spec_.call + " received " + std::to_string(file.size()) + " bytes.");
            return true;
        }
        if (heardSinceStep_.find("Upload ABORTED!") != std::string::npos) {
            note("binary receive: the sender aborted");
            return true;
        }
        if (now - stepStartedAt_ >= step.micros) {
            note("binary receive: gave up after " + std::to_string(heardSinceStep_.size()) + " bytes");
            return true;
        }
        stepWake_ = stepStartedAt_ + step.micros;
        return false;
    }

    std::optional<Micros> callAt_;
    std::optional<Micros> stepWake_;
    std::shared_ptr<Link> link_;
    std::size_t step_ = 0;
    Micros stepStartedAt_ = 0;
    std::string heardSinceStep_;
    std::optional<std::size_t> expectedBytes_;
    std::string received_;
};

// --- monitor traffic -----------------------------------------------------------------------------

// Frames on a timetable: plain chatter, or a forwarding exchange built by buildFeed.
class Traffic : public Station {
public:
    Traffic(Air& air, const StationSpec& spec, std::vector<std::pair<Micros, Frame>> frames)
        : air_(air), spec_(spec), frames_(std::move(frames)) {}
    const std::string& call() const override { return spec_.call; }
    int port() const override { return spec_.port; }
    const std::string& tncName() const override { return spec_.tnc; }
    ConnectAnswer connectAnswer() const override { return ConnectAnswer::NoAnswer; }
    LinkEnd& linkEnd() override { return nobody_; }

    std::optional<Micros> nextWake() const override {
        if (next_ < frames_.size()) return frames_[next_].first;
        return std::nullopt;
    }
    void advance(Micros now) override {
        while (next_ < frames_.size() && frames_[next_].first <= now) {
            air_.transmit(frames_[next_].second);
            ++next_;
            if (next_ == frames_.size() && round_ + 1 < spec_.repeatCount && spec_.everyMicros > 0) {
                ++round_;
                for (auto& frame : frames_) frame.first += spec_.everyMicros;
                next_ = 0;
            }
        }
    }

private:
    class Nobody : public LinkEnd {
    public:
        void linkUp(Link& link, Micros) override { link.close(*this); }
        void linkData(Link&, std::string_view, Micros) override {}
        void linkDown(Link&, std::string_view, Micros) override {}
    };
    Air& air_;
    StationSpec spec_;
    std::vector<std::pair<Micros, Frame>> frames_;
    std::size_t next_ = 0;
    int round_ = 0;
    Nobody nobody_;
};

Frame frameFrom(const TrafficFrame& traffic) {
    Frame frame;
    frame.port = traffic.port;
    frame.source = traffic.source;
    frame.destination = traffic.destination;
    frame.path = traffic.path;
    frame.type = traffic.type;
    frame.sendNumber = traffic.sendNumber;
    frame.info = traffic.info;
    return frame;
}

// One BBS forwarding its messages to another, as the frames a monitor hears.
std::vector<std::pair<Micros, Frame>> buildFeed(const StationSpec& spec, Micros start) {
    std::vector<std::pair<Micros, Frame>> frames;
    Micros at = start;
    int fromNumber = 0, toNumber = 0;
    auto add = [&](bool fromSender, const std::string& type, const std::string& info) {
        if (frames.size() >= kMaxFeedFrames) return;
        Frame frame;
        frame.port = spec.port;
        frame.source = fromSender ? spec.call : spec.peer;
        frame.destination = fromSender ? spec.peer : spec.call;
        frame.type = type;
        frame.info = info;
        if (type == "I") frame.sendNumber = fromSender ? fromNumber++ % 8 : toNumber++ % 8;
        if (type == "RR") frame.sendNumber = fromNumber % 8;
        frames.emplace_back(at, frame);
        at += spec.frameGapMicros;
    };
    auto connect = [&]() {
        fromNumber = toNumber = 0;
        add(true, "C", "");
        add(false, "UA", "");
    };
    connect();
    add(false, "I", "[XX-1.0-H$]\r>\r");
    add(true, "RR", "");
    add(true, "I", "[PU-4.37-NB$]\r");
    add(false, "I", ">\r");
    auto contains = [](const std::vector<int>& list, int index) {
        return std::find(list.begin(), list.end(), index) != list.end();
    };
    for (const ScenarioMessage& message : spec.messages) {
        add(true, "I", message.sendLine + "\r");
        if (spec.resendSLine) {
            --fromNumber;
            add(true, "I", message.sendLine + "\r");
        }
        add(false, "I", "OK\r");
        // The subject frame is index 0; the body follows cut into frames of paclen bytes.
        std::vector<std::string> pieces{message.title + "\r"};
        std::string body;
        for (const std::string& line : message.body) body += line + "\r";
        body += std::string(1, kCtrlZ) + "\r";
        std::size_t paclen = static_cast<std::size_t>(std::max(16, spec.paclen));
        for (std::size_t offset = 0; offset < body.size(); offset += paclen)
            pieces.push_back(body.substr(offset, paclen));
        for (int index = 0; index < static_cast<int>(pieces.size()); ++index) {
            if (contains(spec.resetBefore, index)) {
                add(true, "D", "");
                add(false, "UA", "");
                connect();
            }
            if (contains(spec.dropFrames, index)) {
                ++fromNumber;  // sent but never heard here
                continue;
            }
            add(true, "I", pieces[static_cast<std::size_t>(index)]);
            Frame& sent = frames.back().second;
            if (contains(spec.garbleFrames, index)) sent.hostDamage = Frame::HostDamage::Garbled;
            if (contains(spec.truncateFrames, index)) sent.hostDamage = Frame::HostDamage::Truncated;
            if (contains(spec.noEndFrames, index)) sent.hostDamage = Frame::HostDamage::NoEnd;
            if (contains(spec.repeatFrames, index)) {
                --fromNumber;
                add(true, "I", pieces[static_cast<std::size_t>(index)]);
            }
            add(false, "RR", "");
        }
        add(false, "I", ">\r");
    }
    add(true, "I", "F>\r");
    add(false, "I", ">\r");
    add(true, "D", "");
    add(false, "UA", "");
    return frames;
}

}  // namespace

std::unique_ptr<Station> makeStation(Air& air, const StationSpec& spec, Micros epoch) {
    switch (spec.kind) {
        case StationSpec::Kind::Bbs: return std::make_unique<Bbs>(air, spec, epoch);
        case StationSpec::Kind::Node: return std::make_unique<Node>(air, spec, epoch);
        case StationSpec::Kind::Script: return std::make_unique<ScriptStation>(air, spec, epoch);
        case StationSpec::Kind::Feed: return std::make_unique<Traffic>(air, spec, buildFeed(spec, epoch + spec.at));
        case StationSpec::Kind::Chatter: {
            std::vector<std::pair<Micros, Frame>> frames;
            for (const TrafficFrame& traffic : spec.frames) frames.emplace_back(epoch + traffic.at, frameFrom(traffic));
            std::stable_sort(frames.begin(), frames.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            return std::make_unique<Traffic>(air, spec, std::move(frames));
        }
    }
    return nullptr;
}

std::string fnv1aHex(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

}  // namespace tncsim
