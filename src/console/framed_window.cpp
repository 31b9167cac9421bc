// The framed windows. Frames use the code page 437 double-line characters; the
// screen model stores those bytes and the Linux screen shows them as box drawing.
#include "console/framed_window.h"

#include <algorithm>
#include <array>

#include "console/console.h"
#include "platform/colours.h"
#include "platform/text.h"

namespace meridian {

namespace {

constexpr unsigned char kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr unsigned char kSide = 186, kHorizontal = 205, kTitleOpen = 181, kTitleClose = 198;
constexpr unsigned char kBlock = 219;
using namespace colour;

constexpr std::array<WindowSpec, 18> kWindows{{
    {window::kHelp, 2, 2, 22, 78, 14, 6, 1, "HELP for ", false},
    {window::kSearch, 12, 30, 15, 70, 15, 1, 1, "Search messages", false},
    {window::kLogo, 4, 4, 20, 75, 15, 1, 1, "", true},
    {window::kForwardingFileEditor, 9, 2, 11, 70, 15, 4, 2, "RELAY.BBS", true},
    {window::kDownloadPath, 4, 2, 8, 65, 0, 7, 1, "path/filename for downloads, Enter for defaults", false},
    {window::kReadFiles, 9, 15, 11, 46, 15, 2, 1, "READ", false},
    {window::kQuit, 13, 19, 15, 47, 0, 4, 1, "QUIT", false},
    {window::kMailBeacon, 11, 7, 14, 68, 15, 4, 1, "MAIL", false},
    {window::kEditor, 9, 19, 11, 44, 15, 6, 1, "EDITOR", false},
    {window::kMailToForward, 8, 2, 14, 50, 15, 1, 2, "RELAY.BBS", false},
    {window::kRelay, 9, 8, 11, 52, 15, 4, 1, "READ", false},
    {window::kMaintenance, 9, 9, 11, 29, 15, 4, 1, "CHANGE", false},
    {window::kReverseForward, 9, 2, 11, 23, 0, 6, 1, "REV-FWD", false},
    {window::kPortChoice, 12, 19, 16, 57, 0, 1, 1, "PORT 1,2", false},
    {window::kStatistics, 13, 19, 15, 50, 0, 4, 1, "STATS", false},
    {window::kMessageThief, 13, 19, 15, 48, 0, 4, 1, "MESSAGE THIEF", false},
    {window::kUpload, 11, 2, 13, 55, 0, 4, 1, "UPLOAD", false},
    {window::kUploadProgress, 20, 2, 22, 78, 0, 2, 1, "UPLOAD", false},
}};

constexpr std::array<std::string_view, 16> kHelpLeft{"END --- dsply/save screen buffer",
                                                     "HOME -- toggle COM ports",
                                                     "PgUp -- upload a file",
                                                     "PgDn -- (capt), download a file",
                                                     "ALT C - clear screen and buffer",
                                                     "ALT E - activate CHANGE",
                                                     "ALT F - clean RELAY.BBS file",
                                                     "ALT J - edit RELAY.BBS file",
                                                     "ALT L - upld TNCPARMS.SET to TNC",
                                                     "ALT M - hold mail/force mailforward",
                                                     "ALT N - reverse poll BBS for mail",
                                                     "ALT P - toggle rcv dual screen",
                                                     "ALT R - access \\MSG dir to read msgs",
                                                     "ALT X - view/kill STATS files",
                                                     "ALT Z - copy a msg into a dir as a file",
                                                     "ALT B - message thief"};

constexpr std::array<std::string_view, 11> kHelpRight{"F1 -- set path/filename for dnlds",
                                                      "F2 -- SHELL to MS-DOS",
                                                      "F3 -- toggle TERM/BBS mode",
                                                      "F4 -- access your BBS",
                                                      "F5 -- read files in any dir",
                                                      "F6 -- toggle packet header filter",
                                                      "F7 -- bring up the editor",
                                                      "F8 -- who con/memory report",
                                                      "F9 -- do a hard disconnect",
                                                      "F10 - edit MESSAGE.FWD file",
                                                      "ESC - exit pgm"};

std::string repeated(unsigned char ch, int count) {
    return std::string(static_cast<std::size_t>(std::max(count, 0)), static_cast<char>(ch));
}

// The frame of a box: corners, borders and a blank inside.
void drawFrame(TextScreen& screen, int top, int left, int bottom, int right) {
    const int width = right - left - 1;
    for (int row = top; row <= bottom; ++row) {
        std::string text;
        if (row == top)
            text = std::string(1, static_cast<char>(kTopLeft)) + repeated(kHorizontal, width) +
                static_cast<char>(kTopRight);
        else if (row == bottom)
            text = std::string(1, static_cast<char>(kBottomLeft)) + repeated(kHorizontal, width) +
                static_cast<char>(kBottomRight);
        else
            text = std::string(1, static_cast<char>(kSide)) +
                std::string(static_cast<std::size_t>(std::max(width, 0)), ' ') + static_cast<char>(kSide);
        screen.locate(row, left);
        screen.print(text);
    }
}

void putText(TextScreen& screen, int row, int col, std::string_view text) {
    if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
    screen.locate(row, col);
    screen.print(text.substr(0, static_cast<std::size_t>(kScreenCols - col + 1)));
}

// The growing frame from the centre out to the final edges.
void openFromCentre(Machine& machine, const WindowSpec& w, bool withTones) {
    TextScreen& screen = machine.screen();
    const int height = w.bottom - w.top;
    int columnStep = w.openEffect == 2 ? 3 : (height > 0 ? (w.right - w.left) / height : 1);
    if (columnStep < 1) columnStep = 1;
    int left = (w.right - w.left) / 2 + w.left;
    int right = left;
    int top = height / 2 + w.top;
    int bottom = top;
    double hertz = 300;
    do {
        left = std::max(left - columnStep, w.left);
        right = std::min(right + columnStep, w.right);
        top = std::max(top - 1, w.top);
        bottom = std::min(bottom + 1, w.bottom);
        drawFrame(screen, top, left, bottom, right);
        if (withTones) {
            machine.tone(hertz, 1);
            if (hertz < 6000) hertz += 50;
        } else {
            machine.stepBoundary();
        }
    } while (!(left == w.left && top == w.top));
}

void writeHelpText(Machine& machine, const HandoverBlock& block, const WindowSpec& w) {
    TextScreen& screen = machine.screen();
    screen.setColours(kWhite, w.background);
    for (std::size_t i = 0; i < kHelpLeft.size(); ++i) putText(screen, 4 + static_cast<int>(i), 5, kHelpLeft[i]);
    if (upperCase(block.ownCall) == "Q0RDO") putText(screen, 20, 5, "ALT V - protect");
    for (std::size_t i = 0; i < kHelpRight.size(); ++i) putText(screen, 4 + static_cast<int>(i), 44, kHelpRight[i]);
    if (block.tncType == "K") putText(screen, 15, 44, "~A = TNC port2, |A = TNC port1");
    machine.tone(6000, 1);
    screen.setColours(w.foreground, w.background);
    putText(screen, 22, 31, "[");
    screen.setColours(kLightGreen, kBlack);
    screen.print(" any key to exit ");
    screen.setColours(w.foreground, w.background);
    screen.print("]");
    machine.waitKey();
}

}  // namespace

std::optional<WindowSpec> findWindow(std::string_view selector) {
    for (const WindowSpec& w : kWindows) {
        if (w.selector == selector) return w;
    }
    return std::nullopt;
}

std::string windowTitle(const WindowSpec& spec, std::string_view ownCall) {
    std::string title(spec.title);
    if (spec.selector == "H") title += ownCall;
    if (static_cast<int>(title.size()) > spec.right - spec.left - 4) title.clear();
    return title;
}

void drawWindow(Machine& machine, HandoverBlock& block, std::string_view soundOption) {
    const std::optional<WindowSpec> found = findWindow(block.commandLine);
    if (!found) return;
    const WindowSpec& w = *found;
    TextScreen& screen = machine.screen();
    const bool isHelp = w.selector == "H";

    screen.setColours(w.foreground, w.background);
    openFromCentre(machine, w, isHelp && soundOption == "SOUND=Y");
    drawFrame(screen, w.top, w.left, w.bottom, w.right);

    screen.setColours(w.blackShadow ? kBlack : kDarkGrey, kBlack);
    const std::string block2 = repeated(kBlock, 2);
    for (int row = w.top + 1; row <= w.bottom + 1; ++row) putText(screen, row, w.right + 1, block2);
    putText(screen, w.bottom + 1, w.left + 2, repeated(kBlock, w.right - w.left));

    screen.setColours(w.foreground, w.background);
    const std::string title = windowTitle(w, block.ownCall);
    if (!title.empty()) {
        putText(screen, w.top, w.left + 5,
                std::string(1, static_cast<char>(kTitleOpen)) + title + static_cast<char>(kTitleClose));
    }
    if (isHelp) writeHelpText(machine, block, w);
}

void drawWindow(Console& console, std::string_view selector) {
    console.block.commandLine = std::string(selector);
    drawWindow(console.machine, console.block, console.soundOption);
}

}  // namespace meridian
