// The scenario: who is on the air around the station's TNCs and what they do, parsed from
// a plain text file (format in docs/tncsim.md). The parser is pure: text in, a Scenario or
// errors with line numbers out. It does no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/device.h"

namespace tncsim {

using meridian::sim::Micros;

constexpr Micros kMicrosPerSecond = 1'000'000;

// A message a simulated BBS holds: offered with its S line, then title, body and Ctrl-Z.
struct ScenarioMessage {
    std::string sendLine;  // "SB ALL @ WW < N0BBS $1234_N0BBS"
    std::string title;
    std::vector<std::string> body;
};

// How a neighbour decides its answer to an S line.
struct AnswerRule {
    enum class Match { Bid, To, At, Any };
    Match match = Match::Any;
    std::string value;  // the BID, the addressee or the at-BBS (compared without case)
    std::string reply;  // "OK", "NO", "U", "SUBJ" (ask for the subject first), or any text
};

enum class ConnectAnswer { Accept, Busy, NoAnswer };

// One step of a scripted station's part in a conversation.
struct ScriptStep {
    enum class Kind { Send, Wait, Pause, Disconnect, SendBinary, ReceiveBinary };
    Kind kind = Kind::Send;
    std::string text;           // Send: the line (CR added); Wait: the text to wait for
    Micros micros = 0;          // Pause: how long; Wait: give up after this long
    std::string binary;         // SendBinary: the file's bytes
    std::size_t announced = 0;  // SendBinary: the size the size line gives (0: the true size)
    std::size_t cutAfter = 0;   // SendBinary, ReceiveBinary: disconnect after this many bytes (0: never)
};

// A frame of monitored traffic: "N0AAA>N0BBB,N0DIG* I3 text" in the file.
struct TrafficFrame {
    Micros at = 0;
    int port = 1;
    std::string source, destination;
    std::vector<std::string> path;  // digipeaters; a "*" suffix marks one that repeated it
    std::string type;               // "I", "UI", "C", "UA", "D", "DM", "RR"
    int sendNumber = 0;             // for I frames
    std::string info;               // CR separates lines
};

struct StationSpec {
    enum class Kind {
        Bbs,      // a neighbour BBS: forwarding dialogue, mail to be polled
        Node,     // a network node: "C CALL" through it reaches a station behind it
        Script,   // a station that runs a script: a caller, a binary-transfer peer
        Feed,     // two BBSs forwarding to each other, heard on the monitor only
        Chatter,  // traffic for the monitor, frame by frame
    };
    Kind kind = Kind::Script;
    int line = 0;      // scenario line that opened the block
    std::string call;  // the station's callsign (Feed: the sending BBS)
    std::string peer;  // Feed: the receiving BBS
    int port = 1;      // radio port 1 ("/V", "|A") or 2 ("/H", "~A")
    std::string tnc;   // "" any TNC; "TNC1"/"TNC2" only that one hears it
    ConnectAnswer connectAnswer = ConnectAnswer::Accept;

    // Bbs
    std::string systemId = "[XX-1.0-H$]";
    std::vector<std::string> hello;  // lines after the identifier, before the first prompt
    std::string prompt = ">";
    std::vector<AnswerRule> answers;
    std::vector<ScenarioMessage> messages;
    std::string lineEnd = "\r";                     // "\r\n" for a BBS that ends its lines in CR LF
    bool promptWithoutLineEnd = false;              // its prompt waits on its line: no line end after it
    std::string acceptReply = "OK";                 // the answer to an S line it takes ("OK " with a blank)
    std::string refusalReply = "NO";                // the answer to a BID it has or knows ("N - BID")
    Micros promptGapMicros = 0;                     // >0: the prompt after a refusal comes this much later
    Micros timeoutMicros = 120 * kMicrosPerSecond;  // callin: how long each of its waits waits
    bool disconnectWhenDone = false;                // closes the link after "F>" when it holds nothing more
    bool cutOwnMessages = false;                    // its own messages end without Ctrl-Z: the link drops instead
    bool sendAhead = false;                         // its own messages follow their S line at once, before the answer
    // What it does while a message's body arrives, after hearing `afterBodyLines` of its lines.
    enum class BodyEvent { None, DropLink, SendLine, SendBytes };
    BodyEvent bodyEvent = BodyEvent::None;
    int afterBodyLines = 0;
    std::string bodyEventText;  // SendLine: the line; SendBytes: the raw bytes
    // A neighbour that floods: at `floodWhen` it sends `floodBytes` bytes of `floodPattern`
    // repeated, instead of what it would have said there.
    enum class FloodWhen { Never, Connect, Answer, Reverse };
    FloodWhen floodWhen = FloodWhen::Never;
    std::size_t floodBytes = 0;
    std::string floodPattern;

    // Node
    std::vector<std::string> reaches;  // stations reachable through the node
    std::string nodeBanner;

    // Script, Bbs
    bool callsIn = false;  // connects to the station at `at` (else it waits to be called)
    Micros at = 0;         // Script or Bbs caller / Feed / Chatter: start time
    std::vector<ScriptStep> steps;

    // Feed: how the frames go wrong
    std::vector<int> repeatFrames;  // frame indexes (counted from the subject, 0) sent twice
    std::vector<int> dropFrames;    // frame indexes never sent
    std::vector<int> resetBefore;   // a link reset (<D>, <C>, <UA>) before these frame indexes
    // How a host-mode TNC's line spoils a frame on its way to the program (frame indexes as above)
    std::vector<int> garbleFrames;    // its monitor header's bytes turned to noise
    std::vector<int> truncateFrames;  // cut to half, then its end byte
    std::vector<int> noEndFrames;     // without its end byte (it runs into the next frame)
    bool resendSLine = false;         // every S line sent twice, the second under the same number
    int paclen = 128;
    Micros frameGapMicros = 2 * kMicrosPerSecond;

    // Chatter
    std::vector<TrafficFrame> frames;
    Micros everyMicros = 0;  // >0: the frames repeat at this period
    int repeatCount = 1;
};

// Settings of the simulated TNCs and the channel.
struct Scenario {
    std::string connectText = "*** CONNECTED to ";
    std::string disconnectText = "*** DISCONNECTED";
    std::string tncBanner = "MERIDIAN SIMULATED TNC 1.0";
    bool autoBaud = false;  // TNCs start waiting for "*" (a cold-start TNC)
    bool echo = true;
    int radioPorts = 1;                             // 2: the TNC reports "/H" and "/V" ports
    Micros linkDelayMicros = kMicrosPerSecond / 2;  // a frame's way over the air
    Micros retryMicros = 3 * kMicrosPerSecond;      // one connect attempt
    long radioBaud = 1200;                          // how fast a TNC's transmit buffer empties
    Micros beaconMicros = 600 * kMicrosPerSecond;
    std::vector<std::string> hostExits = {std::string("\xC0Q\xC0"), std::string("\x03\x03\x03")};
    std::vector<StationSpec> stations;
};

struct ScenarioError {
    int line = 0;
    std::string message;
};

struct ScenarioParse {
    Scenario scenario;
    std::vector<ScenarioError> errors;
    bool ok() const { return errors.empty(); }
};

// Parse a scenario text. Every problem is reported with its line; parsing goes on after one.
ScenarioParse parseScenario(std::string_view text);

// "10", "1.5", "2m", "01:30" (minutes:seconds) as microseconds; -1 when not a duration.
Micros parseDuration(std::string_view text);

}  // namespace tncsim
