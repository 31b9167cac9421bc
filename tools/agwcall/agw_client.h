// A small AGW client of a soundcard modem, for the station's tests and the two-station demo: it
// registers a call, connects to a station (directly or via digipeaters), sends lines and keeps
// what comes back. Every wait has a deadline in seconds; nothing here waits for ever.
#pragma once

#include <string>
#include <vector>

#include "meridian-tnc/agw_frame.h"

namespace meridian::agw {

// The frames are meridian-tnc's: one codec of the AGW protocol for both ends.
using Frame = meridiantnc::AgwFrame;

class Client {
public:
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    // Opens the TCP connection to the modem's AGW port; false (and error()) when it cannot.
    bool open(const std::string& host, int tcpPort, double timeoutSeconds);
    // Registers `call` on the modem ('X'): true when the modem accepted it.
    bool registerCall(const std::string& call, double timeoutSeconds);
    // Asks for the monitored frames of other stations ('m').
    void monitor();
    // Connects `own` to `remote`, via the digipeaters if any ('C' or 'v'): true on the modem's
    // "*** CONNECTED" report within the time.
    bool connectTo(const std::string& own, const std::string& remote, const std::vector<std::string>& via,
                   double timeoutSeconds);
    // Sends bytes on the link own -> remote, cut into frames of `paclen` bytes ('D').
    void send(const std::string& own, const std::string& remote, const std::string& bytes, std::size_t paclen = 128);
    // Sends a disconnect ('d') and waits for the modem's "*** DISCONNECTED" report.
    bool disconnect(const std::string& own, const std::string& remote, double timeoutSeconds);
    // Sends a UI frame ('M') with the PID for no layer 3.
    void sendUnproto(const std::string& own, const std::string& to, const std::string& bytes);

    // Reads what the modem sends for up to `seconds` (at least one pass).
    void pump(double seconds);
    // Pumps until `text` has arrived on any link, or the modem reported a disconnect, or the time ran out.
    bool waitForText(const std::string& text, double seconds);
    bool waitForFrame(char kind, double seconds);

    // Everything received on connected links ('D' frames), in order.
    const std::string& received() const { return received_; }
    // Every frame received, in order (connect reports, monitor frames, data).
    const std::vector<Frame>& frames() const { return frames_; }
    bool disconnected() const { return disconnected_; }
    bool isOpen() const { return socket_ >= 0; }
    const std::string& error() const { return error_; }
    void close();

private:
    void write(const Frame& frame);
    std::size_t countOf(char kind) const;

    int socket_ = -1;
    meridiantnc::AgwParser parser_;
    std::string received_;
    std::vector<Frame> frames_;
    bool disconnected_ = false;
    std::string error_;
};

}  // namespace meridian::agw
