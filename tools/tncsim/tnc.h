// One simulated TNC as the station's programs see it over a serial line: command mode with
// the "cmd:" prompt, auto-baud, converse and transparent modes, host mode, streams on one or
// two radio ports, monitor output and XON/XOFF flow control. It is a sim::Device: it never
// sleeps, says when it next needs to run, and its radio side is a RadioSide: an Air shared
// with the stations of the scenario (and with a second TNC, which is a second Tnc on its own
// device), or a soundcard modem over AGW in meridian-tnc.
//
// How a test builds one:
//     tncsim::ScenarioParse parsed = tncsim::parseScenario(text);   // or a Scenario{} by hand
//     tncsim::Air air(parsed.scenario);
//     tncsim::Tnc tnc(air, "TNC1");
//     sim.attach("COM1", tnc);                // meridian::sim::SimMachine
//     ... run the program ...
//     tnc.commands();                         // every command line it took, in order
//     air.transcript().joined(tncsim::TranscriptKind::FromProgram, "TNC1");
//     air.transcript().heardBy("N0BBS");      // what a neighbour received
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/device.h"
#include "tncsim/air.h"
#include "tncsim/radio.h"

namespace tncsim {

enum class TncMode {
    AutoBaud,     // shows a text with "*" until "*" arrives
    Command,      // "cmd:" prompt, one command per CR-ended line
    Converse,     // lines go to the connected station
    Transparent,  // bytes pass unchanged; three Ctrl-C between guard pauses leave it
    Host,         // every frame as three header characters, text, byte 192
};

const char* modeName(TncMode mode);

class Tnc : public meridian::sim::Device, public RadioUser {
public:
    static constexpr std::size_t kMaxLineBytes = 256;          // a command or converse line
    static constexpr std::size_t kMaxToProgramBytes = 65'536;  // held while the program sent XOFF
    static constexpr std::size_t kTransmitBufferBytes = 4096;  // waiting to go on the air
    static constexpr std::size_t kXoffAtBytes = 3072;          // XOFF to the program above this
    static constexpr std::size_t kXonAtBytes = 1024;           // XON again below this
    static constexpr int kStreamsPerPort = 10;                 // streams A to J

    // On tncsim's simulated air.
    Tnc(Air& air, std::string name = "TNC1");
    // On any other radio side, which must outlive the TNC.
    Tnc(RadioSide& radio, std::string name);
    ~Tnc() override;
    Tnc(const Tnc&) = delete;
    Tnc& operator=(const Tnc&) = delete;

    // --- sim::Device -------------------------------------------------------------------------
    void lineOpened(const meridian::SerialSettings& settings, Micros now) override;
    void lineClosed(Micros now) override;
    void receive(std::string_view bytes, Micros now) override;
    void advance(Micros now) override;
    std::optional<Micros> nextWake() const override;

    // --- RadioUser (the radio's side) ----------------------------------------------------------
    const std::string& radioName() const override { return name_; }
    int radioPortCount() const override { return radioPorts_; }
    void heard(const Frame& frame, Micros now) override;
    void linkUp(int stream, Micros now) override;
    void linkData(int stream, std::string_view bytes, Micros now) override;
    void linkDown(int stream, std::string_view reason, Micros now) override;
    std::optional<int> incomingConnect(int port, const std::string& fromCall, const std::string& call,
                                       std::string& refusal, Micros now) override;

    // --- what tests look at ------------------------------------------------------------------
    const std::string& name() const { return name_; }
    TncMode mode() const { return mode_; }
    // Every command line taken in command mode, in order, as received (control bytes removed).
    const std::vector<std::string>& commands() const { return commands_; }
    const std::string& myCall() const { return myCall_; }
    // A switch or value by its full name ("MONITOR", "CONOK", "RETRY", "HEADERLN"), "" if none.
    std::string setting(std::string_view name) const;
    // The remote call of the current stream's link, "" when it is not connected.
    std::string connectedTo() const;
    bool programHeldOutput() const { return heldByProgram_; }  // the program sent XOFF
    bool heldProgramInput() const { return xoffSent_; }        // we sent XOFF to the program
    Transcript& transcript() { return radio_.transcript(); }
    Micros radioNow() const { return radio_.now(); }

private:
    struct Stream;

    // bytes from the program, one mode at a time
    void takeByte(char byte, Micros now);
    void takeCommandByte(char byte, Micros now);
    void takeConverseByte(char byte, Micros now);
    void takeTransparentByte(char byte, Micros now);
    void takeHostByte(char byte, Micros now);
    void runCommand(const std::string& line, Micros now);
    bool takeStreamSwitch(char byte);

    void start();

    // the one place where the mode changes
    void setMode(TncMode mode, Micros now, std::string_view why);

    // towards the program
    void toProgram(std::string_view bytes);
    void textLine(std::string_view text);  // text + the line end (CR, or CR LF with AUTOLF)
    void prompt();
    void report(Stream& stream, std::string_view text);  // a status line, or a host status frame
    void hostFrame(char kind, int port, char streamLetter, std::string_view text);
    void hostMonitorFrame(const Frame& frame);
    void flushHeld();
    void note(std::string_view text);

    // radio side
    Stream& current();
    Stream* streamAt(int index);
    Stream* freeStream(int port);
    void connectCommand(const std::string& arguments, Micros now);
    void disconnectCommand(Micros now);
    void streamUp(Stream& stream, Micros now);
    void streamData(Stream& stream, std::string_view bytes, Micros now);
    void streamDown(Stream& stream, std::string_view reason, Micros now);
    void queueForAir(std::string_view bytes, Micros now);
    void drainTransmit(Micros now);
    void checkInputFlow();
    void sendBeacon(Micros now);
    void resetTnc(Micros now);

    std::unique_ptr<AirRadio> ownAir_;  // the radio side when built on an Air
    RadioSide& radio_;
    const Scenario& profile_;
    std::string name_;
    int radioPorts_ = 1;
    TncMode mode_ = TncMode::Command;
    bool lineOpen_ = false;
    bool poweredUp_ = false;

    // settings
    std::string myCall_ = "NOCALL";
    std::map<std::string, std::string, std::less<>> switches_;  // full name -> "ON"/"OFF"/value
    std::string streamSwitch_ = "|";                            // one or two characters; "" = no stream switching
    std::string connectText_;                                   // CT
    std::string beaconText_;                                    // BT
    std::string dateText_;                                      // DA as set
    Micros dateSetAt_ = 0;
    std::string interfaceSetting_ = "TERMINAL";  // INT: TERMINAL, BBS, HOST
    bool hostOnSetting_ = false;                 // HOST ON (applied at RESTART)
    int retries_ = 10;

    // input state
    std::string line_;
    bool lineOverflowed_ = false;
    bool awaitingStreamLetter_ = false;
    int streamSwitchPort_ = 1;
    std::string hostInput_;
    // transparent-mode exit: Ctrl-C bytes held while the guard times run
    Micros lastByteAt_ = -1;
    int heldCtrlC_ = 0;
    Micros ctrlCStartedAt_ = 0;
    std::optional<Micros> guardEndsAt_;

    // output state
    bool heldByProgram_ = false;  // XOFF from the program
    std::string heldOutput_;
    bool heldOverflowNoted_ = false;
    bool xoffSent_ = false;
    bool atLineStart_ = true;  // the last byte out ended a line

    // radio state
    std::vector<std::unique_ptr<Stream>> streams_;
    int currentStream_ = 0;
    std::string transmitBuffer_;
    Micros nextTransmitAt_ = 0;
    std::optional<Micros> nextBeaconAt_;
    Micros beaconPeriodMicros_ = 0;  // BEACON EVERY; 0 = no beacon

    std::vector<std::string> commands_;
};

}  // namespace tncsim
