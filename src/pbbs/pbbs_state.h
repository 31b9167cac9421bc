// The PBBS program's state: the machine, the hand-over block, who is on the other end, and the
// one way every text reaches the caller. The session, the commands and the forwarding partner
// live in their own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/forwarder_settings.h"
#include "common/handover.h"
#include "link/link.h"
#include "platform/machine.h"

namespace meridian {

// The TNC's command prompt: where it shows, the TNC is in command mode and holds no link.
inline constexpr std::string_view kTncPrompt = "CMD:";

struct Pbbs {
    Pbbs(Machine& m, HandoverBlock& b) : machine(m), block(b), link(m, [](const DosError&) {}) {}
    Pbbs(const Pbbs&) = delete;
    Pbbs& operator=(const Pbbs&) = delete;
    Machine& machine;
    HandoverBlock& block;
    // The caller's link: a failed send is skipped (the caller's read sees a lost line).
    Link link;

    std::string caller;       // the caller's callsign as the connect report gave it, SSID and all
    std::string callerBase;   // the same without its SSID: whose mail is whose
    bool atKeyboard = false;  // the operator at the console (`quietMode` 1), not a caller

    std::string privilegedCalls;  // who may ask for the sysop's rights (PBBS.CNF second section, line 12)
    bool sysopRights = false;     // the SYS challenge answered right in this call
    int sysopFailures = 0;        // wrong answers to it in this call
    std::string locationText;     // the station's location, for the default information text
    Micros callStart = 0;         // on the machine's clock
    Micros callMicros = 0;        // how long the call may last
    Micros lastHeard = 0;         // the caller's last line
    bool linkDown = false;        // the link dropped: no disconnect command is sent
    bool discarding = false;      // the rest of an over-long line is being dropped
};

// The block fields a routine of the station is run with (the reception, the kill routine), put
// back as they were when it is done, also when it throws; `commandLine` is left empty.
class LentFields {
public:
    explicit LentFields(HandoverBlock& block)
        : block_(block),
          partnerCall_(block.partnerCall),
          requesterCall_(block.requesterCall),
          forwardMode_(block.forwardMode),
          quietMode_(block.quietMode) {}
    ~LentFields() {
        block_.commandLine.clear();
        block_.partnerCall = partnerCall_;
        block_.requesterCall = requesterCall_;
        block_.forwardMode = forwardMode_;
        block_.quietMode = quietMode_;
    }
    LentFields(const LentFields&) = delete;
    LentFields& operator=(const LentFields&) = delete;

private:
    HandoverBlock& block_;
    std::string partnerCall_;
    std::string requesterCall_;
    float forwardMode_;
    float quietMode_;
};

// The callsign in the connect report that `commandLine` holds (after `connectText`), upper
// case, at most 9 characters; empty when there is none.
std::string callerInConnectReport(const HandoverBlock& block);
// A callsign without its SSID ("N0CAL-3" gives "N0CAL").
std::string baseCall(std::string_view call);

// Text for the TNC with nothing in it that the TNC would take as a command: no control bytes
// (a Ctrl-C puts it into command mode, and the rest would run as commands) and no stream-switch
// character. Every text the program sends may hold what a caller typed.
std::string textForTnc(std::string_view text);

// One line to the caller: on the link, made safe for the TNC, or on the screen for the operator.
void sendToCaller(Pbbs& pbbs, std::string_view line);
// The reception's answers to a known BID and to a rejected message (PBBS.CNF second section,
// lines 17 and 18) into the block, which MERIDIAN hands over without them; "NO" for a line the
// file leaves empty (and for an empty field when there is no file), so a refusal is never an
// empty line.
void loadRefusalAnswers(HandoverBlock& block, const std::optional<ForwarderSection>& section);

// A file of the station's drive whole; nullopt when it is missing or cannot be read.
std::optional<std::string> readStationFile(const DosDrive& drive, std::string_view dosPath);

// The TNC's disconnect command (Ctrl-C, then "D"): the one text that goes out with a control
// byte in it.
void disconnectCaller(Pbbs& pbbs);

// One line in WHO.CON: the date, the time and the text (the caller's call, or what happened).
void logCall(Machine& machine, const std::string& text);

// The prompt after every command: the station's call and ">".
void sendPrompt(Pbbs& pbbs);

// The station's operator: at the keyboard. Reads personal mail of anyone.
inline bool isOperator(const Pbbs& pbbs) {
    return pbbs.atKeyboard;
}

}  // namespace meridian
