// Message search (ALT R): owns the SEARCH menu, the directory list of \MSG made once per call,
// the scan for the search text and the paged display of a message that holds it. Not the
// outside readers (DR, DS), which the shell runs.
#include "utilities/message_search.h"

#include <algorithm>

#include "common/sounds.h"
#include "common/text_rules.h"
#include "console/framed_window.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "store/store.h"

namespace meridian {

namespace {

using namespace colour;
constexpr int kBlinkingMagenta = kLightMagenta + kBlink;
constexpr std::size_t kReadPieceBytes = 64 * 1024;
constexpr int kRuleLength = 77;

void at(TextScreen& screen, int row, int col, int foreground, int background, std::string_view text) {
    screen.setColours(foreground, background);
    screen.locate(row, col);
    screen.print(text);
}

// Foreground only, as the old COLOR with one number.
void ink(TextScreen& screen, int foreground) {
    screen.setColours(foreground, screen.background());
}

void changeTo(Console& c, std::string_view directory) {
    skipOnError([&] { c.machine.drive().changeDirectory(directory); });
}

// However the search is left (the menu's "Q", or a hot key that sends control back to the top
// of the main loop): the directory list goes and \MERIDIAN is current again.
class LeaveSearch {
public:
    explicit LeaveSearch(Console& c) : c_(c) {}
    ~LeaveSearch() {
        skipOnError([&] { c_.machine.drive().remove(kSearchListFile); });
        changeTo(c_, "\\MERIDIAN");
    }
    LeaveSearch(const LeaveSearch&) = delete;
    LeaveSearch& operator=(const LeaveSearch&) = delete;

private:
    Console& c_;
};

enum class AfterFile { ContinueScan, BackToMenu };

struct SearchCall {
    Console& c;
    std::string text;
    bool listMade = false;
};

// The operator's answer at the menu, already upper case and cut.
std::string askMenu(SearchCall& s) {
    Machine& m = s.c.machine;
    TextScreen& screen = m.screen();
    skipOnError([&] { m.drive().changeDirectory("\\MSG"); });
    screen.setColours(static_cast<int>(s.c.block.textColour), kBlack);
    drawWindow(s.c, "SEARCH");
    at(screen, 13, 32, kYellow, kBlue, "");
    m.tone(330, 1);
    const std::string answer = searchTextOf(m.inputLine("Enter - (String,R,Q)_", kMaxLineLength));
    screen.locate(23, 1);
    return answer.empty() ? "Q" : answer;
}

// "More? - (Y/N)_" after a page: false when the operator answers "N".
bool morePrompt(Machine& m) {
    TextScreen& screen = m.screen();
    const int row = screen.cursorRow();
    ink(screen, kRed);
    screen.print("More? - (Y/N)_");
    m.tone(9000, 1);
    const std::string key = m.waitKey();
    screen.locate(row, 1);
    ink(screen, kCyan);
    screen.print(std::string(21, ' '));
    screen.locate(row, 1);
    return key != "N" && key != "n";
}

// One line of the message in the colour the search gives it.
void showLine(TextScreen& screen, std::string_view line, std::string_view text) {
    int colour = kWhite;
    if (contains(upperCase(line), text) || contains(line, "###")) colour = kYellow;
    if (startsWith(line, "R:")) colour = kLightGrey;
    ink(screen, colour);
    screen.printLine(line);
}

// Shows a message that holds the search text and asks whether the search goes on.
AfterFile showFile(SearchCall& s, const std::string& name) {
    Machine& m = s.c.machine;
    TextScreen& screen = m.screen();
    attentionBeep(m);
    screen.clearWindow();
    ink(screen, kWhite);
    screen.printLine(name);
    skipOnError([&] {
        DosFile file = m.drive().open("\\MSG\\" + name, FileMode::Input);
        bool textStarted = false;
        int shown = 0;
        while (!file.eof()) {
            const std::string line = file.readLine();
            if (startsWith(line, "R:")) textStarted = false;
            if (!textStarted && line.empty()) continue;
            if (!startsWith(line, "R:")) textStarted = true;
            // A longer line is shown in pieces, each counting as a line of the page.
            for (std::size_t start = 0; start == 0 || start < line.size(); start += kSearchShownLineBytes) {
                showLine(screen, std::string_view(line).substr(start, kSearchShownLineBytes), s.text);
                if (++shown % kSearchPageLines == 0 && !morePrompt(m)) return;
            }
        }
    });
    ink(screen, kRed);
    screen.printLine(std::string(kRuleLength, '='));
    ink(screen, kYellow);
    screen.printLine("");
    m.tone(700, 1);
    screen.print("Continue the search for " + s.text + " ? - (Y/N)_ ");
    const std::string key = m.waitKey();
    if (key == "Y" || key == std::string(1, keys::kEnter)) {
        ink(screen, kBlinkingMagenta);
        screen.printLine("Continuing search...");
        return AfterFile::ContinueScan;
    }
    return AfterFile::BackToMenu;
}

// The scan of the directory list; returns when the search goes back to the menu.
void scanList(SearchCall& s) {
    Machine& m = s.c.machine;
    TextScreen& screen = m.screen();
    DosFile list;
    skipOnError([&] { list = m.drive().open(kSearchListFile, FileMode::Input); });
    for (;;) {
        if (!m.keyCheckNoWait().empty()) {
            attentionBeep(m);
            return;
        }
        std::string line;
        const bool atEnd = skipOnError([&] {
                               if (!list.isOpen() || list.eof())
                                   throw DosError(kInputPastEnd, "end of the directory list");
                               line = list.readLine();
                           }) != 0;
        if (atEnd) {
            screen.locate(23, 1);
            ink(screen, kRed);
            screen.print("No more found!");
            m.tone(900, 1);
            m.sleepSeconds(2);
            return;
        }
        const std::string name = listedMessageFile(line);
        if (name.empty() || !messageFileHolds(m.drive(), "\\MSG\\" + name, s.text)) continue;
        if (showFile(s, name) == AfterFile::BackToMenu) return;
    }
}

void runShellLine(Machine& m, std::string_view line) {
    skipOnError([&] { m.runCommand(line); });
}

}  // namespace

std::string searchTextOf(std::string_view answer) {
    return upperCase(answer.substr(0, kSearchTextLength));
}

std::string listedMessageFile(std::string_view line) {
    if (contains(line, "\\MSG") || !contains(line, "MSG")) return {};
    const std::string base = trimBlanks(line.substr(0, 8));
    const std::string extension = line.size() > 9 ? trimBlanks(line.substr(9, 3)) : std::string();
    if (base.empty()) return {};
    return base + "." + extension;
}

bool messageFileHolds(const DosDrive& drive, std::string_view dosPath, std::string_view text) {
    if (text.empty()) return false;
    bool found = false;
    skipOnError([&] {
        DosFile file = drive.open(dosPath, FileMode::Input);
        const std::uint64_t length = file.length();
        if (length < kSearchIgnoredTail) return;
        std::uint64_t left = length - kSearchIgnoredTail;
        // Each piece is searched with the end of the one before it, so a text across the
        // boundary of two pieces is found too.
        std::string window;
        while (left > 0 && !found) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadPieceBytes));
            const std::string piece = file.readBytes(count);
            if (piece.empty()) break;
            left -= piece.size();
            const std::size_t keep = std::min(window.size(), text.size() - 1);
            window.erase(0, window.size() - keep);
            window += upperCase(piece);
            found = contains(window, text);
        }
    });
    return found;
}

void searchMessages(Console& c) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    LeaveSearch leave(c);
    SearchCall s{c, {}, false};
    screen.setScrollWindow(1, 24);
    for (;;) {
        const std::string answer = askMenu(s);
        if (answer == "R") {
            screen.setColours(kCyan, kBlack);
            screen.clearWindow();
            runShellLine(m, "DR");
            continue;
        }
        if (answer == "STRING") {
            m.tone(200, 1);
            ink(screen, kRed);
            screen.printLine("");
            screen.printLine("Enter the 'string variable' you want to search for in the messages!!");
            m.sleepSeconds(3);
            continue;
        }
        if (answer == "Q") return;  // the list goes with `leave`

        s.text = answer;
        at(screen, 14, 32, kYellow, kBlue, "Searching for: ");
        ink(screen, kWhite);
        screen.print(s.text);
        screen.locate(18, 1);
        if (!s.listMade) {
            screen.locate(20, 1);
            runShellLine(m, "DS N-");
            runShellLine(m, "DIR>DIR");
            s.listMade = true;
        }
        scanList(s);
    }
}

}  // namespace meridian
