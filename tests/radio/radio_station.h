// A whole station on the radio harness: the real meridian (with relay, gather and pbbs beside
// it) on a copy of the sample station, its TNC meridian-tnc on one modem of the channel. The
// sample station is N0CALL (its TNC N0CALL-1); another call is put in its place in the
// configuration, so two stations can share one channel. Every wait is bounded.
#pragma once

#include <filesystem>
#include <string>

#include "e2e/station_files.h"
#include "radio/radio_channel.h"
#include "radio/software_tnc.h"

namespace meridian::radio {

// Every occurrence of `from` in a file of the station replaced by `to`.
inline void replaceInFile(e2e::RealStation& station, const std::string& relative, const std::string& from,
                          const std::string& to) {
    std::string text = readHostFile(station.root() / relative);
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    station.writeFile(relative, text);
}

class RadioStation {
public:
    // The sample station under the call `call` (its TNC `call`-1), with an empty message base.
    explicit RadioStation(const std::string& call)
        : station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, ""), tnc(MERIDIAN_BIN_DIR), call_(call) {
        if (call != "N0CALL") {
            for (const char* file : {"MERIDIAN/PBBS.CNF", "MERIDIAN/MT.CNF", "MERIDIAN/LOGO.TXT"}) {
                replaceInFile(station, file, "N0CALL", call);
            }
        }
        // No neighbour of the sample station's list: each test names the ones it forwards with.
        station.writeFile("MERIDIAN/RELAY.BBS", "");
    }

    const std::string& call() const { return call_; }
    std::string tncCall() const { return call_ + "-1"; }
    std::filesystem::path tncTranscript() const { return station.dir() / "tnc-transcript.txt"; }
    std::string tncLog() const { return tnc.log() + readHostFile(tncTranscript()); }

    // meridian-tnc on the channel's modem `modem`, COMPORT.SET pointed at it, then meridian;
    // true once meridian is in PBBS-ready mode.
    bool start(const RadioChannel& channel, int modem, int base) {
        if (!tnc.start(channel.agwPort(modem), stationPortOf(base, modem), station.dir() / "meridian-tnc.log",
                       tncTranscript())) {
            return false;
        }
        station.pointComportAt(tnc.comportLine());
        return station.startMeridian() && station.waitForDebug("console: PBBS-ready mode", 1, 60);
    }

    // What the station said of itself and its TNC, for a failed assertion.
    std::string story() const { return station.debugText() + "\n--- meridian-tnc ---\n" + tncLog(); }

    e2e::RealStation station;
    SoftwareTnc tnc;

private:
    std::string call_;
};

}  // namespace meridian::radio
