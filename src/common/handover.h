// The hand-over block: the one record MERIDIAN, RELAY, GATHER and the PBBS program
// share, kept across every hand-over. Texts hold any byte values; numbers are single precision.
#pragma once

#include <string>
#include <string_view>

namespace meridian {

struct HandoverBlock {
    std::string comDevice1;       // 1  serial device of TNC 1, "COM1:"
    std::string comDevice2;       // 2  serial device of TNC 2
    float tncNumber1 = 0;         // 3  number that chooses TNC 1
    float tncNumber2 = 0;         // 4  number that chooses TNC 2
    std::string uploadPacing;     // 5  pause value for uploads
    std::string ownRoute;         // 6  hierarchical route suffix of the own address
    std::string tncType;          // 7  "K" = Kantronics command set
    std::string dupBidAnswer;     // 8  answer to an S command with a known BID
    std::string rejectAnswer;     // 9  answer to an S command on the reject list
    std::string qthText;          // 10 location text for the R: line
    std::string zipText;          // 11 ZIP text for the R: line
    std::string scratchText;      // 12 working text of single routines
    std::string sysopMail;        // 13 "Y" when mail for ownCall is in the directory
    std::string atBbs;            // 14 at-BBS field of the message being handled
    float forwardMode = 0;        // 15 1 = lines come from a forwarding BBS
    std::string comParams;        // 16 "9600,N,8,1"
    std::string twoTnc;           // 17 "TNC=2" with a second TNC
    std::string privilegedCalls;  // 18 calls allowed to kill messages of others
    std::string ownCall;          // 19 the station's callsign
    std::string connectText;      // 20 beginning of the TNC's connect report
    std::string disconnectText;   // 21 the TNC's disconnect report
    float linkUp = 0;             // 22 1 while a station is connected
    float quietMode = 0;          // 23 1 = the console operator is the user
    std::string partnerCall;      // 24 callsign of the BBS on the link
    float addressedTnc = 0;       // 25 which TNC is on channel 1
    float abortFlag = 0;          // 26 error/abort flag, failure count, screen-guard mode
    float lineCounter = 0;        // 27 working counter; 1 = drain leaves the windows alone
    float countValue = 0;         // 28 working number
    std::string counterText;      // 29 COUNT.MSG text / new message number while routing
    float textColour = 0;         // 30 normal foreground colour
    float warmStart = 0;          // 31 0 cold, 1 warm, 2 becomes 1, 4 editor had the screen
    std::string commandLine;      // 32 one command or line handed between modules
    float cursorRow = 0;          // 33 row for the next received text
    float cursorCol = 0;          // 34 column for the next received text
    std::string requesterCall;    // 35 callsign the kill routine quotes

    bool operator==(const HandoverBlock&) const = default;
};

// The warmStart value a hand-over leaves in the block when the PBBS program it named could not
// be started: control falls back to MERIDIAN, which then tells the operator and disconnects
// the caller. A PBBS program that runs never sees it.
constexpr float kWarmStartPbbsNotStarted = 3;

// The block as bytes and back: a fixed header, then the 35 fields in order, each text as a
// 32-bit length and its bytes, each number as the 4 bytes of its IEEE value (little endian).
std::string serializeHandoverBlock(const HandoverBlock& block);
// Throws std::runtime_error for bytes that are not a whole block.
HandoverBlock deserializeHandoverBlock(std::string_view bytes);

// A second TNC is on the station ("TNC=2" in the block): channel 2 is its line.
inline bool twoTncs(const HandoverBlock& block) {
    return block.twoTnc == "TNC=2";
}

}  // namespace meridian
