// Copy a message into a directory (ALT Z): owns the paged message directory, the questions for
// the message number, the target directory and the new name, the check that the target is one
// of the directories offered with a plain name, and the copy itself, written through a work
// file that is renamed into place. Not the store's formats (store/).
#include "utilities/message_copy.h"

#include <algorithm>

#include "common/sounds.h"
#include "common/text_rules.h"
#include "platform/colours.h"
#include "platform/errors.h"
#include "platform/shell.h"
#include "store/store.h"

namespace meridian {

namespace {

using namespace colour;
constexpr int kPageEndRow = 23;
constexpr std::size_t kReadPieceBytes = 64 * 1024;
constexpr std::string_view kFileDirectory = "\\BBS";

enum class Next { Again, End, Leave };

void ink(TextScreen& screen, int foreground) {
    screen.setColours(foreground, screen.background());
}

std::string printedNumber(int value) {
    return " " + std::to_string(value) + " ";
}

// The routine's error handler: the number on the screen, a tone, a pause; `abortFlag` 1.
void showError(Console& c, int number) {
    TextScreen& screen = c.machine.screen();
    ink(screen, kRed);
    screen.printLine("");
    screen.printLine("ERROR#" + printedNumber(number));
    c.machine.tone(500, 1);
    c.machine.sleepSeconds(kCopyErrorSeconds);
    c.block.abortFlag = 1;
}

// Runs a step; a failure shows the error. True when the step succeeded.
template <typename Step>
bool step(Console& c, Step&& work) {
    const int number = skipOnError(std::forward<Step>(work));
    if (number != 0) showError(c, number);
    return number == 0;
}

// An answer, asked again while it is empty.
std::string askUntilGiven(Machine& m, std::string_view prompt) {
    for (;;) {
        std::string answer = trimBlanks(m.inputLine(prompt, kMaxLineLength));
        if (!answer.empty()) return answer;
    }
}

void refuse(Console& c, std::string_view why) {
    TextScreen& screen = c.machine.screen();
    ink(screen, kRed);
    screen.printLine(why);
    c.machine.tone(500, 1);
    ink(screen, kYellow);
}

// Prints the name at the next print zone of 14 columns, on a new row when it would not fit.
void printInZone(TextScreen& screen, std::string_view name) {
    int col = screen.cursorCol();
    if (col > 1) {
        col = ((col - 2) / kCopyZoneColumns + 1) * kCopyZoneColumns + 1;
        if (col + static_cast<int>(name.size()) - 1 > kScreenCols) {
            screen.printLine("");
            col = 1;
        }
        screen.print(std::string(static_cast<std::size_t>(col - screen.cursorCol()), ' '));
    }
    screen.print(name);
}

// The entries of a target directory; an empty directory is not an error here.
void listDirectory(Machine& m, const std::string& directory) {
    try {
        m.listFiles(directory);
    } catch (const DosError& error) {
        if (error.number() != kFileNotFound || !m.drive().isDirectory(directory)) throw;
        m.screen().printLine(m.drive().dosPathOf(directory));
    }
}

// A directory chosen from the ones offered, and a real directory directly below \BBS (not a
// link to another place, such as the message base).
bool directoryAccepted(const DosDrive& drive, const std::vector<std::string>& offered, const std::string& answer) {
    if (std::find(offered.begin(), offered.end(), answer) == offered.end()) return false;
    std::vector<DirEntry> entries;
    skipOnError([&] { entries = drive.list(std::string(kFileDirectory) + "\\*.*"); });
    return std::any_of(entries.begin(), entries.end(), [&](const DirEntry& entry) {
        return entry.isDirectory && !entry.isLink && upperCase(entry.name) == upperCase(answer);
    });
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// One pass: Again starts the routine over, End ends it with its closing
// tone, Leave returns at once (the listings failed).
Next copyPass(Console& c) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    DosDrive& drive = m.drive();

    c.block.abortFlag = 0;
    screen.setScrollWindow(1, 24);
    screen.setColours(kWhite, kBlack);
    screen.clearWindow();
    // The TNCs are only told to keep quiet; one that does not take the line stops no copy.
    for (std::string_view line : {"CONOK OFF", "MONI OFF"}) skipOnError([&] { m.writeLine(1, line); });

    step(c, [&] {
        DosFile directory = drive.open(storepath::kDirectory, FileMode::Input);
        while (!directory.eof()) {
            screen.printLine(cutTo(directory.readLine(), kMaxLineLength));
            if (screen.cursorRow() >= kPageEndRow) {
                ink(screen, kYellow);
                screen.print("ALT key to continue....");
                m.waitKey();
                ink(screen, kWhite);
                screen.clearWindow();
            }
        }
    });

    screen.printLine("");
    ink(screen, kYellow);
    const std::string number =
        trimBlanks(m.inputLine("Enter message number to be copied or ENTER to ABORT... ", kMaxLineLength));
    if (number.empty()) return Next::End;
    // Only a message number names a source: no other file of the drive can be read this way.
    if (!allDigits(number)) {
        showError(c, kBadFileName);
        return Next::Again;
    }
    const std::string source = "\\MSG\\" + number + ".MSG";
    if (!step(c, [&] { drive.open(source, FileMode::Input); })) return Next::Again;

    // The listing of \BBS is made afresh, so it names the directories there are now.
    std::string listing;
    ink(screen, kRed);
    screen.printLine("");
    if (!step(c, [&] { listing = dosDirectoryListing(drive, kFileDirectory); })) return Next::Leave;
    const std::vector<std::string> offered = offeredDirectories(listing);
    for (const std::string& name : offered) printInZone(screen, name);
    if (offered.empty()) {
        refuse(c, "No directory under \\BBS to copy to!");
        return Next::Leave;
    }

    screen.printLine("");
    ink(screen, kYellow);
    screen.printLine("");
    std::string directory;
    for (;;) {
        directory = upperCase(askUntilGiven(m, "Enter directory to copy message to... "));
        if (directoryAccepted(drive, offered, directory)) break;
        refuse(c, "Choose one of the directories shown above.");
    }
    const std::string targetDirectory = std::string(kFileDirectory) + "\\" + directory;

    ink(screen, kBlue);
    if (!step(c, [&] { listDirectory(m, targetDirectory); })) return Next::Leave;

    ink(screen, kYellow);
    std::string name;
    for (;;) {
        name = upperCase(askUntilGiven(m, "Enter new name of message..."));
        if (plainFileName(name)) break;
        refuse(c, "A plain file name, up to 8 characters and an extension of up to 3.");
    }
    const std::string target = targetDirectory + "\\" + name;

    // The copy goes into a work file beside the target, renamed over it when complete: an
    // error leaves the old file (or none), never a part of the message.
    ink(screen, kWhite);
    const bool copied = step(c, [&] {
        DosFile in = drive.open(source, FileMode::Input);
        drive.replaceFileWith(target, [&](DosFile& out) {
            copyKeptLines(in, out, [&](std::string_view line) { screen.printLine(line); });
        });
    });
    if (!copied) {
        c.block.abortFlag = 0;
        return Next::Again;
    }

    screen.setColours(kBlue, screen.background());
    screen.clearWindow();
    step(c, [&] { listDirectory(m, targetDirectory); });
    screen.printLine("");
    ink(screen, kMagenta);
    const std::string again = m.inputLine("Press ENTER to continue or Q to quit...", kMaxLineLength);
    return again == "Q" ? Next::End : Next::Again;
}

}  // namespace

std::vector<std::string> offeredDirectories(std::string_view listing) {
    std::vector<std::string> offered;
    for (const std::string& line : splitLines(listing)) {
        bool skipped = false;
        for (std::string_view word : {"Vol", ".", "Direc", "File", "LOG", "HOME", "DATAB", "NAME", "STATS"}) {
            skipped = skipped || contains(line, word);
        }
        if (skipped) continue;
        const std::string name = trimBlanks(cutTo(line, 8));
        if (name.empty() || contains(name, "DIR") || contains(name, "MFR") || contains(name, "RELAY")) continue;
        if (contains(line, "<DIR>")) offered.push_back(name);
    }
    return offered;
}

bool plainFileName(std::string_view name) {
    constexpr std::string_view kPunctuation = "-_!#$%&'()@^`{}";
    const auto dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string_view::npos && extension.empty()) return false;
    auto plain = [&](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [&](char ch) {
            return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                kPunctuation.find(ch) != std::string_view::npos;
        });
    };
    return plain(base) && plain(extension);
}

bool keptInCopy(std::string_view line) {
    return !line.empty() && !startsWith(line, "### ") && !startsWith(line, "R:");
}

void copyKeptLines(DosFile& in, DosFile& out, const std::function<void(std::string_view)>& shown) {
    std::string head;     // the first bytes of the line, until the line is judged
    bool judged = false;  // the line is long enough to be judged by its first bytes
    bool kept = false;
    bool lineOpen = false;
    bool afterCarriageReturn = false;
    std::string pending;  // bytes for `out`, written in large pieces
    auto judge = [&] {
        judged = true;
        kept = keptInCopy(head);
        if (!kept) return;
        shown(head);
        pending += head;
    };
    auto endLine = [&] {
        if (!judged) judge();
        if (kept) pending += "\r\n";
        head.clear();
        judged = kept = lineOpen = false;
    };
    while (!in.eof()) {
        const std::string piece = in.readBytes(kReadPieceBytes);
        for (const char byte : piece) {
            if (afterCarriageReturn) {
                afterCarriageReturn = false;
                if (byte == '\n') continue;
            }
            if (byte == '\r' || byte == '\n') {
                endLine();
                afterCarriageReturn = byte == '\r';
                continue;
            }
            lineOpen = true;
            if (judged) {
                if (kept) pending += byte;
            } else {
                head += byte;
                if (head.size() >= kMaxLineLength) judge();
            }
        }
        out.write(pending);
        pending.clear();
    }
    if (lineOpen) endLine();
    out.write(pending);
}

void copyMessage(Console& c) {
    Next next = Next::Again;
    while (next == Next::Again) next = copyPass(c);
    c.block.abortFlag = 0;
    if (next == Next::Leave) return;
    attentionBeep(c.machine);
    c.machine.screen().clearWindow();
}

}  // namespace meridian
