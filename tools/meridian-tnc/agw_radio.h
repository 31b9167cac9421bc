// The TNC's radio side on a soundcard modem over AGW (Dire Wolf's AGWPORT): it owns the TCP
// connection to the modem, registers MYCALL, turns the TNC's link requests, data and
// disconnects into AGW frames and the modem's answers back into the TNC's link events, shows
// raw frames on the TNC's monitor, and holds a stream's data while the modem has enough of it
// unacknowledged. A modem that is absent or goes away is tried again every 10 s; links that
// were up are reported down. It never blocks: the owner polls fd() and calls service().
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>

#include "meridian-tnc/agw_frame.h"
#include "tncsim/radio.h"

namespace meridiantnc {

using tncsim::kMicrosPerSecond;
using tncsim::Micros;

class AgwRadio : public tncsim::RadioSide {
public:
    static constexpr Micros kRetryMicros = 10 * kMicrosPerSecond;         // modem absent or gone
    static constexpr Micros kConnectWaitMicros = 10 * kMicrosPerSecond;   // a TCP connect that hangs
    static constexpr Micros kModemAnswerMicros = 180 * kMicrosPerSecond;  // a connect or disconnect unanswered
    static constexpr Micros kOutstandingPollMicros = kMicrosPerSecond;    // asking again while data is held
    static constexpr int kMaxOutstandingFrames = 8;                       // hold a stream's data at this many
    static constexpr std::size_t kMaxUnansweredQueries = 5;               // then 'Y' is taken as not offered
    static constexpr std::size_t kMaxFrameBytes = 256;                    // one 'D' frame's data at most
    static constexpr std::size_t kMaxOutputBytes = 256 * 1024;            // queued for the modem

    // `modem` is HOST:PORT; `agwPort` the modem's radio port (from 0) this TNC's port 1 uses.
    AgwRadio(std::string modem, int agwPort, tncsim::Scenario profile, tncsim::Transcript& transcript,
             std::string name);
    ~AgwRadio() override;
    AgwRadio(const AgwRadio&) = delete;
    AgwRadio& operator=(const AgwRadio&) = delete;

    // --- the owner's poll loop ---
    int fd() const { return fd_; }
    short pollEvents() const;
    void service(short revents, Micros now);
    bool modemUp() const { return state_ == State::Up; }

    // --- RadioSide ---
    const tncsim::Scenario& profile() const override { return profile_; }
    tncsim::Transcript& transcript() override { return transcript_; }
    Micros now() const override { return now_; }
    void advance(Micros now) override;
    std::optional<Micros> nextWake() const override;
    void attach(tncsim::RadioUser* user) override { user_ = user; }
    void transmitUnproto(const tncsim::Frame& frame) override;
    void openLink(int stream, int port, const std::string& fromCall, const std::string& toCall,
                  const std::vector<std::string>& via, int retries) override;
    void sendOnLink(int stream, std::string_view bytes) override;
    void closeLink(int stream) override;
    bool readyForData(int stream) const override;
    void myCallChanged(const std::string& call) override;

private:
    enum class State { Waiting, Connecting, Up };
    struct LinkState {
        enum class Phase { Connecting, Up, Closing } phase = Phase::Connecting;
        std::string ownCall, remote;
        Micros answerBy = 0;              // Connecting, Closing: the modem's answer by then
        std::size_t framesSent = 0;       // 'D' frames given to the modem
        std::deque<std::size_t> queries;  // framesSent when each unanswered 'Y' was sent
        std::size_t outstanding = 0;      // the last 'Y' answer plus frames sent after its query
        std::size_t sentAtAnswer = 0;
        std::optional<Micros> queryAt;  // the next 'Y' while data is held
    };

    void note(const std::string& text);
    void startConnect(Micros now);
    void connected(Micros now);
    void lose(const std::string& why, Micros now);
    void readModem(Micros now);
    void flushOutput();
    void send(const AgwFrame& frame);
    void handle(const AgwFrame& frame, Micros now);
    void handleConnect(const AgwFrame& frame, Micros now);
    void handleDisconnect(const AgwFrame& frame, Micros now);
    void handleOutstanding(const AgwFrame& frame, Micros now);
    void queryOutstanding(int stream, LinkState& link);
    std::optional<int> streamOf(const std::string& remote) const;
    void reportDown(int stream, std::string reason);
    void registerCall(const std::string& call);

    std::string modem_;
    int agwPort_;
    tncsim::Scenario profile_;
    tncsim::Transcript& transcript_;
    std::string name_;
    tncsim::RadioUser* user_ = nullptr;
    Micros now_ = 0;

    State state_ = State::Waiting;
    int fd_ = -1;
    Micros retryAt_ = 0;      // Waiting: the next try (0: at once)
    Micros connectBy_ = 0;    // Connecting: give up then
    std::string failure_;     // a loss found while sending, handled on the next pass
    bool lossNoted_ = false;  // one log line per outage, not one per try
    AgwParser parser_;
    Ax25Links heardLinks_;  // the monitor's links and their moduli
    std::string output_;
    std::string registeredCall_;
    std::string myCall_;
    std::map<int, LinkState> links_;
    bool outstandingUnanswered_ = false;                   // the modem does not answer 'Y': data is not held
    std::deque<std::pair<int, std::string>> pendingDown_;  // link-down reports for the next pass
};

}  // namespace meridiantnc
