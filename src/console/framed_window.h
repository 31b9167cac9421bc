// The framed windows: the window table, the drawing with its opening effect, shadow
// and title, and the help window that lists every key command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/handover.h"
#include "platform/machine.h"

namespace meridian {

struct Console;

// The selectors of the framed windows, by what each one opens. A selector travels in the
// hand-over block's `commandLine`, so its text is what other programs of the station see.
namespace window {
inline constexpr std::string_view kHelp = "H";                  // the help window with every key
inline constexpr std::string_view kSearch = "SEARCH";           // message search
inline constexpr std::string_view kLogo = "HH";                 // the logo screen's frame
inline constexpr std::string_view kForwardingFileEditor = "N";  // clearing a forwarding file
inline constexpr std::string_view kDownloadPath = "P";          // the download's path and file name
inline constexpr std::string_view kReadFiles = "RR";            // F5, the file readers
inline constexpr std::string_view kQuit = "Q";                  // Esc, leaving the program
inline constexpr std::string_view kMailBeacon = "M";            // the scheduler's mail check
inline constexpr std::string_view kEditor = "E";                // the editors
inline constexpr std::string_view kMailToForward = "K";         // mail waiting to be forwarded
inline constexpr std::string_view kRelay = "R";                 // handing over to the forwarder
inline constexpr std::string_view kMaintenance = "CH";          // the daily maintenance ("CHANGE")
inline constexpr std::string_view kReverseForward = "RV";       // handing over to the reverse forwarder
inline constexpr std::string_view kPortChoice = "C";            // choosing the TNC port
inline constexpr std::string_view kStatistics = "CS";           // the forwarding statistics
inline constexpr std::string_view kMessageThief = "MT";         // the Message Thief
inline constexpr std::string_view kUpload = "U";                // an upload's file name
inline constexpr std::string_view kUploadProgress = "U2";       // an upload under way
}  // namespace window

struct WindowSpec {
    std::string_view selector;
    int top, left, bottom, right;
    int foreground, background;
    int openEffect;          // 1: column step (R-L)/(B-T); 2: column step 3
    std::string_view title;  // "" = none; the help window's title is built from ownCall
    bool blackShadow;        // shadow in black rather than dark grey
};

// The table entry for a selector; nullopt for a selector the table does not hold.
std::optional<WindowSpec> findWindow(std::string_view selector);

// The title a window shows: dropped when longer than right - left - 4.
std::string windowTitle(const WindowSpec& spec, std::string_view ownCall);

// Draws the window named by `commandLine`; for "H" writes the help text and waits for one key.
// A selector not in the table draws nothing. The window's colours stay set afterwards.
void drawWindow(Machine& machine, HandoverBlock& block, std::string_view soundOption);
void drawWindow(Console& console, std::string_view selector);

}  // namespace meridian
