// ALT F: clear and edit the forwarding files.
#include "maintenance/forwarding_files.h"

#include "common/screen_guard.h"
#include "common/text_rules.h"
#include "console/framed_window.h"
#include "maintenance/maintenance_run.h"
#include "store/store.h"
#include "store/store_logs.h"

namespace meridian {

namespace {

using namespace maintcolour;

constexpr std::size_t kLongestCallsign = 6;

void removeQuietly(Machine& m, std::string_view pattern) {
    const int error = skipOnError([&] { m.drive().remove(pattern); });
    if (error == 0) m.debug("forwarding files: deleted " + std::string(pattern));
}

void shell(Machine& m, std::string_view line) {
    int status = 0;
    skipOnError([&] { status = m.runCommand(line); });
    if (status == kFileNotFound) m.debug("forwarding files: no program answers " + std::string(line));
}

void say(TextScreen& screen, std::string_view text, int colour) {
    screen.setColours(colour, kBlue);
    screen.printLine(text);
}

}  // namespace

bool acceptableListCallsign(std::string_view upperText) {
    if (upperText.empty() || upperText.size() > kLongestCallsign) return false;
    for (char c : upperText) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

ListCommand listCommandFor(std::string_view answer) {
    if (answer.empty() || contains(answer, "-")) return ListCommand::Nothing;
    if (answer == "T") return ListCommand::EditTimes;
    const std::string upper = upperCase(answer);
    if (upper == "RECORD" || upper == "R") return ListCommand::ViewLists;
    return acceptableListCallsign(upper) ? ListCommand::EditList : ListCommand::NotACallsign;
}

void clearForwardingFiles(Machine& machine, HandoverBlock& block, std::string_view soundOption) {
    Machine& m = machine;
    TextScreen& screen = m.screen();
    DosDrive& drive = m.drive();

    // The screen guard's wipe, then the editor's window.
    block.abortFlag = 4;
    runScreenGuard(m, block);
    block.abortFlag = 0;
    block.commandLine = std::string(window::kForwardingFileEditor);
    drawWindow(m, block, soundOption);

    // Clearing the forwarding files, when the operator confirms.
    screen.locate(10, 5);
    screen.setColours(kYellow, screen.background());
    const std::string answer = m.inputLine("Are you sure you want to clear the FORWARDING files? -- (Y/N). ");
    if (answer == "Y" || answer == "y") {
        removeQuietly(m, "\\BBS\\MFR\\*.MFD");
        removeQuietly(m, forwardpath::kMailFlag);
        removeQuietly(m, storepath::kForward);
    }

    // The forwarding times and the neighbours with lists.
    screen.setColours(kWhite, kBlue);
    screen.setScrollWindow(1, 24);
    screen.clearWindow();
    skipOnError([&] { drive.changeDirectory("\\BBS\\MFR"); });
    shell(m, "DIR>DIR");
    std::string times;
    skipOnError([&] {
        DosFile file = drive.open("\\MERIDIAN\\FWD.TIM", FileMode::Input);
        times = cutTo(file.readLine(), kMaxLineLength);
    });
    screen.locate(6, 1);
    say(screen, "", kLightGreen);
    say(screen, "Times to forward: " + times, kLightGreen);
    say(screen, "There are messages for the following BBS's:", kYellow);
    say(screen, "", kYellow);
    std::string listing;
    skipOnError([&] {
        DriveStoreFiles files(drive);
        listing = files.read("\\BBS\\MFR\\DIR").value_or(std::string());
    });
    for (const std::string& line : splitLines(listing)) {
        if (contains(line, "MFD")) say(screen, cutTo(line, 6), kWhite);
    }
    say(screen, "", kWhite);

    // The operator's choice: edit the times or a list, view the lists, or leave.
    screen.setColours(kWhite, kBlue);
    const std::string typed = m.inputLine("Enter CALLSIGN or T to EDIT,  R to view,(NO SSID's), Enter to exit__");
    switch (listCommandFor(typed)) {
        case ListCommand::Nothing: break;
        case ListCommand::EditTimes:
            shell(m, "EDITOR \\MERIDIAN\\FWD.TIM");
            block.warmStart = 4;
            break;
        case ListCommand::ViewLists: shell(m, "DR \\BBS\\MFR"); break;
        case ListCommand::NotACallsign:
            say(screen, "", kLightRed);
            say(screen, "Not a callsign: " + cutTo(withoutControlBytes(typed), 60), kLightRed);
            m.debug("forwarding files: not a callsign, no list opened");
            m.sleepSeconds(2);
            break;
        case ListCommand::EditList:
            shell(m, "EDITOR \\BBS\\MFR\\" + upperCase(typed) + ".MFD");
            skipOnError([&] { drive.changeDirectory("\\MSG"); });
            say(screen, "", kLightRed);
            say(screen, "Creating new MESSAGE.FWD file...", kLightRed);
            shell(m, "COPY MESSAGE.DAT MESSAGE.FWD");
            block.warmStart = 4;
            break;
    }

    // The listing removed, the console's screen back.
    skipOnError([&] { drive.remove("\\BBS\\MFR\\DIR"); });
    skipOnError([&] { drive.changeDirectory("\\MERIDIAN"); });
    screen.setColours(static_cast<int>(block.textColour), kBlue);
    screen.setScrollWindow(2, 19);
    screen.printAt(1, 1, std::string(80, ' '), static_cast<int>(block.textColour), kBlue);
    screen.locate(static_cast<int>(block.cursorRow), static_cast<int>(block.cursorCol));
}

}  // namespace meridian
