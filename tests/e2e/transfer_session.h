// The operator's keys for the file transfer on a real station (meridian under a pseudo-terminal
// against tncsim), shared by the end-to-end test and the transfer benchmark. Every wait is
// bounded; each helper says whether what it waited for came.
#pragma once

#include <string>

#include "real_station.h"

namespace meridian::e2e {

inline const std::string kF1 =
    "\x1b"
    "1";
inline const std::string kF3 =
    "\x1b"
    "3";
inline const std::string kPgUp = "\x1b[5~";
inline const std::string kPgDn = "\x1b[6~";

// The bytes a tncsim binary peer sends: byte i is (i * 7 + 3) mod 256.
inline std::string peerPattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

// Started and in terminal mode.
inline bool startInTerminalMode(RealStation& station) {
    if (!station.startTncsim() || !station.startMeridian()) return false;
    if (!station.waitForDebug("console: PBBS-ready mode", 1, 60)) return false;
    station.type(kF3);
    if (!station.waitForDebug("console: terminal mode", 1, 20)) return false;
    station.pumpScreen(2500);
    return true;
}

// F1 with a name; the window stays for 3 seconds.
inline void setTransferName(RealStation& station, const std::string& name) {
    station.type(kF1);
    station.pumpScreen(800);
    station.type(name + "\r");
    station.pumpScreen(3500);
}

// The text the transcript shows for bytes of the given kind, e.g. "N0BIN heard".
inline bool transcriptHolds(RealStation& station, const std::string& text, double seconds) {
    return station.waitUntil([&] { return station.transcript().find(text) != std::string::npos; }, seconds);
}

inline bool connectTo(RealStation& station, const std::string& call) {
    station.type("C " + call + "\r");
    if (!transcriptHolds(station, "*** CONNECTED to " + call, 20)) return false;
    station.pumpScreen(2000);  // the console takes the connect text
    return true;
}

// PgUp, the current directory, the file's name.
inline void startUpload(RealStation& station, const std::string& name) {
    station.type(kPgUp);
    station.pumpScreen(1000);
    station.type("\r");
    station.pumpScreen(1000);
    station.type(name + "\r");
}

}  // namespace meridian::e2e
