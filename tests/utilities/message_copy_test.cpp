// The copy of a message into a \BBS directory: the text without its header, routing and empty
// lines, the directories offered and the ones refused, plain names only, the errors, and a
// drive where nothing but the copy asked for changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/mainloop.h"
#include "utilities/message_base_fixture.h"
#include "utilities/message_copy.h"

namespace meridian::testing {
namespace {

constexpr const char* kNumber = "Enter message number to be copied or ENTER to ABORT... ";
constexpr const char* kDirectory = "Enter directory to copy message to... ";
constexpr const char* kName = "Enter new name of message...";
constexpr const char* kAgain = "Press ENTER to continue or Q to quit...";
const std::string kRoute = "R:920123/1000Z @:Q6UVW.CA.USA.NA Town";

class CopyBase : public MessageBase {
public:
    CopyBase() {
        for (const char* dir : {"BBS/FILES", "BBS/GAMES"}) std::filesystem::create_directories(station.root.path / dir);
        add(12, "Antenna notes",
            {kRoute, "R:920123/0900Z @:Q7ABC.NY.USA.NA City", "", "First paragraph.", "",
             "### not a header at the start", "Second ### paragraph.", "73"});
    }
    void copy() {
        copyMessage(console);
        EXPECT_TRUE(script.done()) << station.machine.screen().text();
    }
    bool anyScreenShows(const std::string& text) const {
        for (const std::string& screen : script.screens) {
            if (screen.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// What the copy of message 12 holds: no "### " lines, no "R:" lines, no empty lines.
const std::string kCopied = "      \r\nFirst paragraph.\r\nSecond ### paragraph.\r\n73\r\n \r\n";

TEST(MessageCopyRun, CopiesTheTextWithoutHeaderRoutingAndEmptyLines) {
    CopyBase base;
    auto before = base.station.snapshotFiles();
    base.script.answer(kNumber, "12\r")
        .answer(kDirectory, "files\r")
        .answer(kName, "antenna.txt\r")
        .answer(kAgain, "Q\r");
    base.copy();
    EXPECT_EQ(base.station.read("BBS/FILES/ANTENNA.TXT"), kCopied);
    before["BBS/FILES/ANTENNA.TXT"] = kCopied;
    EXPECT_EQ(base.station.snapshotFiles(), before);  // the copy and nothing else
    // The directories offered, side by side in zones of 14 columns; the system's own are not.
    const std::string& atDirectory = base.script.screens[1];
    EXPECT_NE(atDirectory.find("FILES         GAMES         XXX"), std::string::npos) << atDirectory;
    for (const char* own : {"RELAY", "MFR", "STATS", "LOG", "HOME", "NAME", "DATABASE"}) {
        EXPECT_EQ(atDirectory.find(own), std::string::npos) << own;
    }
    // The message directory was shown first; the copied lines while copying; the listing after.
    EXPECT_NE(base.script.screens[0].find("12    B 100   ALL    USA    Q5LMN   01-23-1992  0: Antenna notes"),
              std::string::npos)
        << base.script.screens[0];
    EXPECT_NE(base.script.screens[3].find("ANTENNA .TXT"), std::string::npos) << base.script.screens[3];
    EXPECT_EQ(base.station.block.abortFlag, 0);
}

TEST(MessageCopyRun, EnterAtTheNumberEndsAtOnce) {
    CopyBase base;
    const auto before = base.station.snapshotFiles();
    base.script.answer(kNumber, "\r");
    base.copy();
    EXPECT_EQ(base.station.snapshotFiles(), before);
    EXPECT_EQ(base.station.block.abortFlag, 0);
}

TEST(MessageCopyRun, ExistingTargetIsReplaced) {
    CopyBase base;
    base.station.writeBytes("BBS/GAMES/NOTES", "old text that is longer than the new one\r\n");
    base.script.answer(kNumber, "12\r").answer(kDirectory, "GAMES\r").answer(kName, "notes\r").answer(kAgain, "\r");
    base.script.answer(kNumber, "\r");
    base.copy();
    EXPECT_EQ(base.station.read("BBS/GAMES/NOTES"), kCopied);
}

// A number that names no message, and answers that are no number: the error, then the start
// again, and nothing written.
TEST(MessageCopyRun, MissingMessageShowsTheErrorAndStartsAgain) {
    struct Case {
        const char* typed;
        const char* error;
    };
    for (const Case& c : {Case{"404\r", "ERROR# 53"}, Case{"..\\MERIDIAN\\PBBS\r", "ERROR# 64"},
                          Case{"12 OR 13\r", "ERROR# 64"}, Case{"\x80\xFF\r", "ERROR# 64"}}) {
        SCOPED_TRACE(c.typed);
        CopyBase base;
        const auto before = base.station.snapshotFiles();
        ScreenWatch error(base.station.machine, c.error);
        base.station.machine.attach("COM5", error);
        base.script.answer(kNumber, c.typed).answer(kNumber, "\r");
        base.copy();
        EXPECT_TRUE(error.seenAt.has_value());
        EXPECT_EQ(base.script.screens.size(), 2u);  // asked again
        EXPECT_EQ(base.station.snapshotFiles(), before);
    }
}

// Directories that are not offered and names that are not plain are refused and asked again;
// only the copy asked for at the end is written.
TEST(MessageCopyRun, RefusedDirectoriesAndNames) {
    CopyBase base;
    std::filesystem::create_directory_symlink(base.station.root.path / "MSG",
                                              base.station.root.path / "BBS" / "LINKED");
    auto before = base.station.snapshotFiles();
    const std::vector<std::string> directories = {
        "RELAY",     "MFR", "STATS",  "LOG",    "..\\MSG",        "\\MSG", "XXX\\..\\RELAY",
        "FILES\\..", "MSG", "LINKED", "NOSUCH", "C:\\BBS\\FILES", "\x01"};
    const std::vector<std::string> names = {"..\\..\\MSG\\MESSAGE.DAT", "\\MSG\\12.MSG", "..",  "A/B", "C:X", "*.*",
                                            "TOOLONGNAME.TXT",          "A B",           "\xE9"};
    base.script.answer(kNumber, "12\r");
    for (const std::string& directory : directories) base.script.answer(kDirectory, directory + "\r");
    base.script.answer(kDirectory, "FILES\r");
    for (const std::string& name : names) base.script.answer(kName, name + "\r");
    base.script.answer(kName, "OK.TXT\r").answer(kAgain, "Q\r");
    base.copy();
    before["BBS/FILES/OK.TXT"] = kCopied;
    EXPECT_EQ(base.station.snapshotFiles(), before);
    // Each refused answer was told why before the question came again.
    const std::string& lastDirectory = base.script.screens[directories.size() + 1];
    EXPECT_NE(lastDirectory.find("Choose one of the directories shown above."), std::string::npos) << lastDirectory;
    const std::string& lastName = base.script.screens[directories.size() + 2 + names.size()];
    EXPECT_NE(lastName.find("A plain file name, up to 8 characters and an extension of up to 3."), std::string::npos)
        << lastName;
}

// An error while the copy is written (here: the name is a directory) leaves no part of it.
TEST(MessageCopyRun, FailedCopyLeavesNothingAndStartsAgain) {
    CopyBase base;
    std::filesystem::create_directories(base.station.root.path / "BBS" / "FILES" / "SUB");
    const auto before = base.station.snapshotFiles();
    ScreenWatch error(base.station.machine, "ERROR# 75");
    base.station.machine.attach("COM5", error);
    base.script.answer(kNumber, "12\r").answer(kDirectory, "FILES\r").answer(kName, "SUB\r").answer(kNumber, "\r");
    base.copy();
    EXPECT_TRUE(error.seenAt.has_value());
    EXPECT_EQ(base.station.snapshotFiles(), before);
    EXPECT_TRUE(std::filesystem::is_directory(base.station.root.path / "BBS" / "FILES" / "SUB"));
    EXPECT_EQ(base.station.block.abortFlag, 0);
}

// A message directory with garbage lines and more lines than a screen: shown page by page.
TEST(MessageCopyRun, GarbageMessageDirectoryIsPaged) {
    CopyBase base;
    std::string directory;
    for (int line = 0; line < 30; ++line) directory += "garbage " + std::to_string(line) + " \x01\xFF\r\n";
    directory += std::string(1000, 'z') + "\r\n";
    base.station.writeBytes("MSG/MESSAGE.DAT", directory);
    const auto before = base.station.snapshotFiles();
    base.script.answer("ALT key to continue....", " ");
    base.script.answer(kNumber, "\r");
    base.copy();
    EXPECT_NE(base.script.screens[0].find("garbage 0 "), std::string::npos);
    EXPECT_NE(base.script.screens[1].find("garbage 22 "), std::string::npos);
    EXPECT_EQ(base.station.snapshotFiles(), before);
}

TEST(MessageCopyParts, OfferedDirectories) {
    const std::string listing =
        " Volume in drive C is MERIDIAN\r\n"
        " Directory of C:\\BBS\r\n"
        "\r\n"
        ".            <DIR>     01-23-92 10:30a\r\n"
        "..           <DIR>     01-23-92 10:30a\r\n"
        "DATABASE     <DIR>     01-23-92 10:30a\r\n"
        "DIR                 0  01-23-92 10:30a\r\n"
        "FILES        <DIR>     01-23-92 10:30a\r\n"
        "HOME         <DIR>     01-23-92 10:30a\r\n"
        "LOG          <DIR>     01-23-92 10:30a\r\n"
        "MFR          <DIR>     01-23-92 10:30a\r\n"
        "NAME         <DIR>     01-23-92 10:30a\r\n"
        "README   TXT      120  01-23-92 10:30a\r\n"
        "RELAY        <DIR>     01-23-92 10:30a\r\n"
        "STATS        <DIR>     01-23-92 10:30a\r\n"
        "XDIRX        <DIR>     01-23-92 10:30a\r\n"
        "XXX          <DIR>     01-23-92 10:30a\r\n"
        "      15 File(s)   1000 bytes free\r\n";
    EXPECT_EQ(offeredDirectories(listing), (std::vector<std::string>{"FILES", "XXX"}));
    EXPECT_TRUE(offeredDirectories("").empty());
    EXPECT_TRUE(offeredDirectories(std::string("\x01\xFF<DIR>\r\n", 8)).size() <= 1);
}

TEST(MessageCopyParts, PlainFileNames) {
    for (const char* name : {"A", "NOTES", "ANTENNA.TXT", "12345678.123", "A-B_C.$$", "X.1"}) {
        EXPECT_TRUE(plainFileName(name)) << name;
    }
    for (const char* name : {"", ".", "..", "...", ".TXT", "A.", "A.B.C", "..\\X", "A\\B", "A/B", "C:X", "*.TXT", "A?",
                             "TOOLONGNAME", "A.TEXT", "A B", "~ABCDEF.$$$", "A\x01", "\xE9T\xE9"}) {
        EXPECT_FALSE(plainFileName(name)) << name;
    }
}

TEST(MessageCopyParts, KeptLinesWhateverTheirEndsAndLength) {
    struct Case {
        const char* name;
        std::string source;
        std::string copied;
    };
    const std::string longLine = "L" + std::string(200'000, 'x');
    const Case cases[] = {
        {"crLf", "### Id: 1\r\nR:x\r\n\r\nText\r\n", "Text\r\n"},
        {"lfOnly", "### Id: 1\nR:x\n\nText\nMore\n", "Text\r\nMore\r\n"},
        {"crOnly", "R:x\rText\r\rEnd", "Text\r\nEnd\r\n"},
        {"noLastLineEnd", "Text", "Text\r\n"},
        {"empty", "", ""},
        {"twoBytes", "R:", ""},
        {"headerWordsInside", "###\r\n##\r\n###x\r\nr:low\r\n", "###\r\n##\r\n###x\r\nr:low\r\n"},
        {"longLine", "R:" + longLine + "\r\n" + longLine + "\r\n", longLine + "\r\n"},
        {"binary", std::string("\x00\x01\xFF\r\n\x1A", 6), std::string("\x00\x01\xFF\r\n\x1A\r\n", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station;
        station.makeTree();
        station.writeBytes("MSG/1.MSG", c.source);
        DosFile in = station.machine.drive().open("\\MSG\\1.MSG", FileMode::Input);
        DosFile out = station.machine.drive().open("\\MSG\\OUT", FileMode::Output);
        std::vector<std::string> shown;
        copyKeptLines(in, out, [&](std::string_view line) { shown.emplace_back(line); });
        out.close();
        EXPECT_EQ(station.read("MSG/OUT"), c.copied);
        for (const std::string& line : shown) EXPECT_LE(line.size(), 255u);
    }
}

}  // namespace
}  // namespace meridian::testing

namespace meridian::testing {
namespace {

// ALT R and ALT Z reach the two routines through the console's keys, inside the console's frame.
TEST(SearchAndCopyKeys, AltRAndAltZRunTheRoutines) {
    MessageBase base;
    base.add(1, "Net", {"QTH"});
    LoopState loop(base.console);
    base.station.machine.screen().printAt(5, 1, "the console's own screen", 11, 0);
    base.script.answer("Enter - (String,R,Q)_", "Q\r");
    readMessagesKey(loop);
    ASSERT_EQ(base.script.screens.size(), 1u);
    EXPECT_NE(base.script.screens[0].find("Search messages"), std::string::npos);
    EXPECT_NE(base.script.screens[0].find("Accessing \\MSG directory to read messages"), std::string::npos);
    EXPECT_TRUE(base.station.machine.screen().shows("the console's own screen"));

    base.script.answer("Enter message number to be copied or ENTER to ABORT... ", "\r");
    copyMessageKey(loop);
    ASSERT_EQ(base.script.screens.size(), 2u);
    EXPECT_NE(base.script.screens[1].find("01-23-1992  0: Net"), std::string::npos);
    EXPECT_TRUE(base.station.machine.screen().shows("the console's own screen"));
    EXPECT_TRUE(base.script.done());
}

}  // namespace
}  // namespace meridian::testing
