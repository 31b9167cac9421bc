// The console's state: the machine, the hand-over block and the fields the console keeps for
// itself (configuration read at start-up, mode, scroll-back, switches). Every console module
// is a set of free functions over one Console.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/handover.h"
#include "platform/drive.h"
#include "platform/machine.h"

namespace meridian {

// Modes of the console.
constexpr int kTerminalMode = 0;
constexpr int kPbbsReadyMode = 1;
constexpr int kInitialisingMode = 3;

// The scroll-back is cut to its last kScreenBufferKeep characters when it grows over
// kScreenBufferLimit.
constexpr std::size_t kScreenBufferLimit = 11'000;
constexpr std::size_t kScreenBufferKeep = 10'000;

struct Console;

// The console's table of subsystem entries: the routines of the subsystems the console starts
// (file transfer, the Message Thief and header filter, maintenance, the utilities). The program's
// main fills it in (programs/meridian_entries), so that the console includes none of them and
// each of them sees only the console's state and windows. An entry not set does nothing.
struct SubsystemEntries {
    std::function<void(Console&)> setDownloadPath;                  // F1
    std::function<void(Console&)> captureOrDownload;                // PgDn
    std::function<void(Console&)> restartCapture;                   // after a disconnect, when requested
    std::function<void(Console&)> upload;                           // PgUp
    std::function<void(Console&, const std::string&)> captureLine;  // a line while a capture is open
    std::function<void(Console&)> headerFilter;                     // F6
    std::function<void(Console&)> messageThief;                     // ALT B, "R:" lines, protected hour
    std::function<void(Console&)> dailyMaintenance;                 // ALT E, 00:45, 07:17, ###CHANGE###
    std::function<void(Console&)> clearForwardingFiles;             // ALT F
    std::function<void(Console&)> messageSearch;                    // ALT R
    std::function<void(Console&)> copyMessage;                      // ALT Z
    std::function<void(Console&)> showLogo;                         // start-up (kept as snapshot 3), the logo key
    std::function<void(Console&)> whoConnected;                     // F8
    // The check for mail to forward: forwardNow, notYet, mailWaiting (utilities/mail_check).
    std::function<void(Console&, int&, int&, int&)> checkMail;
    // The host-mode exit sequences for a TNC left in host mode (Kantronics first), from MT.CNF.
    std::function<std::pair<std::string, std::string>(Console&)> hostModeExitSequences;
};

struct Console {
    Console(Machine& m, HandoverBlock& b) : machine(m), block(b) {}

    Machine& machine;
    HandoverBlock& block;
    SubsystemEntries entries;

    // PBBS.CNF first section, the lines that do not go into the block.
    std::string tncCall;          // line 4, given to the TNCs with "MYC "
    std::string downloadPath;     // line 7
    std::string soundOption;      // line 9, "SOUND=Y" switches the optional beeps on
    std::string portCommand;      // line 10
    std::string coldCommand;      // line 11
    std::string tnc2OpenCommand;  // line 12
    std::string setupCommand1;    // lines 13-16
    std::string setupCommand2;
    std::string setupCommand3;
    std::string setupCommand4;
    std::string forwardMinutes;  // line 18
    std::string pbbsStatusText;  // line 19
    std::string announceText;    // line 20

    int mode = kTerminalMode;
    std::string screenBuffer;    // scroll-back of received lines
    std::string mailHold = "N";  // "Y" while forwarding is on hold (MAIL.HLD)
    int protHour = 25;           // hour of the automatic switch to terminal mode; 25 = never
    int protFlag = 0;
    bool maintenanceDue = false;  // COUNT.MSG was over 498
    bool holdLogExists = false;   // HOLDING.MSG is there
    std::string mtAuto;           // MT.CNF line 1, "ON" = Message Thief runs by itself
    int typingRow = 24;
    int typingCol = 1;
    std::string dualScreen = "N";
    // How the TNCs' start-up banners begin (TNCBANNR.SET, one a line, else the simulator's):
    // a TNC that shows one unasked has restarted and lost its set-up.
    std::vector<std::string> tncBanners{"MERIDIAN SIMULATED TNC"};
    int dividerRow = 1;

    // File channel 3 (capture and download) and 6 (upload), and the download switch.
    DosFile captureFile;
    DosFile uploadFile;
    bool downloadActive = false;

    bool soundOn() const { return soundOption == "SOUND=Y"; }
    bool twoTncs() const { return meridian::twoTncs(block); }
    bool coldStart() const { return block.warmStart == 0; }
    bool tnc1Active() const { return block.addressedTnc == block.tncNumber1; }
};

}  // namespace meridian
