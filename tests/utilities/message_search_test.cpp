// The message search on a small base: what a hit shows and in which colours, the pages, going
// on and stopping, the menu's answers, the list made once per call and gone afterwards, and
// message files and answers that are odd.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/mainloop.h"
#include "platform/keys.h"
#include "utilities/message_base_fixture.h"
#include "utilities/message_search.h"

namespace meridian::testing {
namespace {

constexpr const char* kMenu = "Enter - (String,R,Q)_";
constexpr const char* kContinue = "? - (Y/N)_ ";
constexpr const char* kMore = "More? - (Y/N)_";
const std::string kRoute1 = "R:920123/1000Z @:Q6UVW.CA.USA.NA Town";
const std::string kRoute2 = "R:920123/0900Z @:Q7ABC.NY.USA.NA City";

class SearchBase : public MessageBase {
public:
    SearchBase() {
        station.machine.answerProgram("DS", [](const std::vector<std::string>&) { return 0; });
        station.machine.answerProgram("DR", [](const std::vector<std::string>&) { return 0; });
    }
    // The four messages most tests search: QTH in 1 and 4, in 3 only in its last 3 bytes.
    void addFourMessages() {
        add(1, "Net meeting",
            {kRoute1, kRoute2, "", "Net meeting tonight.", "", "Check in with your QTH please.", "73"});
        add(2, "For sale", {kRoute1, "Radio for sale.", "Call after six."});
        station.writeBytes("MSG/3.MSG", messageText(3, "Tail", {kRoute1, "Nothing here."}) + "QTH");
        add(4, "Antenna", {kRoute1, "My qth is on the hill."});
    }
    int runs(const std::string& program) const {
        const auto& all = station.machine.programRuns();
        return static_cast<int>(
            std::count_if(all.begin(), all.end(), [&](const auto& argv) { return argv.front() == program; }));
    }
    void search() {
        searchMessages(console);
        EXPECT_TRUE(script.done()) << station.machine.screen().text();
    }
    bool anyScreenShows(const std::string& text) const {
        return std::any_of(script.screens.begin(), script.screens.end(),
                           [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
    }
};

std::string rows(const std::string& screen, int first, int last) {
    std::string out;
    for (int row = 1, start = 0; row <= last; ++row) {
        const std::size_t end = screen.find('\n', static_cast<std::size_t>(start));
        std::string line = screen.substr(static_cast<std::size_t>(start), end - static_cast<std::size_t>(start));
        line.erase(line.find_last_not_of(' ') + 1);
        if (row >= first) out += line + "\n";
        start = static_cast<int>(end) + 1;
    }
    return out;
}

TEST(MessageSearchRun, FindsShowsGoesOnAndLeavesNoList) {
    SearchBase base;
    base.addFourMessages();
    const auto before = base.station.snapshotFiles();
    base.script.answer(kMenu, "qth\r").answer(kContinue, "Y").answer(kContinue, "\r").answer(kMenu, "\r");
    base.search();

    // At the first prompt after the hit: the message without the empty lines that follow the
    // routing lines, the rule, and the question.
    const std::string expected =
        "1.MSG\n"
        "### ========================================================================\n"
        "### Id: 1_Q6UVW\n"
        "### To: ALL @ USA           01-23-1992 *** 10:00:00\n"
        "### Fm: Q5LMN\n"
        "### Sj: Net meeting.\n"
        "### ========================================================================\n"
        "\n" +
        kRoute1 + "\n" + kRoute2 + "\n" +
        "Net meeting tonight.\n"
        "\n"
        "Check in with your QTH please.\n"
        "73\n"
        "\n" +
        std::string(77, '=') +
        "\n"
        "\n"
        "Continue the search for QTH ? - (Y/N)_\n";
    ASSERT_GE(base.script.screens.size(), 4u);
    EXPECT_EQ(rows(base.script.screens[1], 1, 18), expected) << base.script.screens[1];
    const CellGrid& shown = base.script.cells[1];
    auto colourOfRow = [&](int row) {
        return static_cast<int>(shown[static_cast<std::size_t>(row - 1)][0].foreground);
    };
    EXPECT_EQ(colourOfRow(2), 14);   // "###" lines in yellow
    EXPECT_EQ(colourOfRow(9), 7);    // routing lines dimmed
    EXPECT_EQ(colourOfRow(11), 15);  // text in white
    EXPECT_EQ(colourOfRow(13), 14);  // the hit in yellow
    EXPECT_EQ(colourOfRow(16), 4);   // the rule in red

    EXPECT_NE(base.script.screens[2].find("4.MSG"), std::string::npos);
    EXPECT_NE(base.script.screens[2].find("My qth is on the hill."), std::string::npos);
    EXPECT_FALSE(base.anyScreenShows("3.MSG"));  // QTH only in its last 3 bytes
    EXPECT_FALSE(base.anyScreenShows("2.MSG"));
    EXPECT_NE(base.script.screens[3].find("No more found!"), std::string::npos);

    EXPECT_FALSE(base.station.exists("MSG/DIR"));
    EXPECT_EQ(base.station.machine.drive().currentDirectory(), "\\MERIDIAN");
    EXPECT_EQ(base.station.snapshotFiles(), before);
    EXPECT_EQ(base.runs("DS"), 1);
}

TEST(MessageSearchRun, PagesEveryTwentyOneLinesAndNEndsTheFile) {
    SearchBase base;
    std::vector<std::string> body;
    for (int line = 1; line <= 40; ++line) body.push_back("Line " + std::to_string(line) + " of the QTH list");
    base.add(1, "Long", body);
    base.add(2, "Also", {"QTH here"});
    // 7 header lines, then the body: the first page ends with line 14, the second with 35.
    base.script.answer(kMenu, "QTH\r").answer(kMore, " ").answer(kMore, "N").answer(kContinue, "y").answer(kMenu, "\r");
    base.search();

    ASSERT_EQ(base.script.screens.size(), 5u);
    const std::string& firstPage = base.script.screens[1];
    EXPECT_EQ(rows(firstPage, 21, 23), "Line 13 of the QTH list\nLine 14 of the QTH list\nMore? - (Y/N)_\n");
    EXPECT_EQ(firstPage.find("Line 15 "), std::string::npos);
    // The second page goes on where the prompt was erased.
    EXPECT_EQ(rows(base.script.screens[2], 23, 24), "Line 35 of the QTH list\nMore? - (Y/N)_\n");
    // "N" ends the file: the rule and the question follow at once.
    const std::string& atEnd = base.script.screens[3];
    EXPECT_EQ(atEnd.find("Line 36 "), std::string::npos);
    EXPECT_NE(atEnd.find(std::string(77, '=')), std::string::npos);
    // "y" is not "Y": back to the menu, message 2 is never shown.
    EXPECT_FALSE(base.anyScreenShows("2.MSG"));
    EXPECT_FALSE(base.anyScreenShows("No more found!"));
    EXPECT_FALSE(base.station.exists("MSG/DIR"));
}

// Answers at the menu: the hint, the reader, and search texts that are cut or odd.
TEST(MessageSearchRun, MenuAnswers) {
    struct Case {
        const char* name;
        std::string typed;
        std::string messageLine;  // a line of message 1
        std::string shown;        // a text the screen shows after the answer
        bool found;
    };
    const Case cases[] = {
        {"hintForString", "string\r", "QTH", "Enter the 'string variable' you want to search for in the messages!!",
         false},
        {"elevenCut", "ABCDEFGHIJK\r", "ABCDEFGHIJ only", "Continue the search for ABCDEFGHIJ ?", true},
        {"twoHundredCut", std::string(200, 'x') + "\r", std::string(10, 'X'), "Continue the search for XXXXXXXXXX ?",
         true},
        {"oneCharacter", "7\r", "73", "Continue the search for 7 ? - (Y/N)_", true},
        {"binaryBytes", "\x80\xE9qth\x01\r", "\x80\xE9QTH", "Continue the search for \x80\xE9QTH ?", true},
        {"notThere", "NOWHERE\r", "QTH", "No more found!", false},
        {"blanksOnly", "   \r", "nothing", "Continue the search for     ?", true},  // the header has blanks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchBase base;
        base.add(1, "Test", {c.messageLine});
        const auto before = base.station.snapshotFiles();
        base.script.answer(kMenu, c.typed);
        if (c.found) base.script.answer(kContinue, "n");
        base.script.answer(kMenu, "\r");
        base.search();
        ASSERT_GE(base.script.screens.size(), 2u);
        EXPECT_TRUE(base.anyScreenShows(c.shown)) << base.script.screens.back();
        EXPECT_EQ(base.anyScreenShows("1.MSG"), c.found);
        EXPECT_EQ(base.station.snapshotFiles(), before);
    }
}

TEST(MessageSearchRun, RRunsTheReaderInMsg) {
    SearchBase base;
    std::string directory;
    base.station.machine.answerProgram("DR", [&](const std::vector<std::string>&) {
        directory = base.station.machine.drive().currentDirectory();
        return 0;
    });
    base.script.answer(kMenu, "r\r").answer(kMenu, "Q\r");
    base.search();
    EXPECT_EQ(base.runs("DR"), 1);
    EXPECT_EQ(directory, "\\MSG");
    EXPECT_EQ(base.runs("DS"), 0);  // no search, no list
}

// The list is made by the first search of a call and used by the next; a new call makes it anew.
TEST(MessageSearchRun, ListIsMadeOncePerCall) {
    SearchBase base;
    base.addFourMessages();
    auto addNine = [&] { base.add(9, "Late", {"QTH late"}); };
    base.script.answer(kMenu, "QTH\r").answer(kContinue, "n");
    base.script.answer(kMenu, "QTH\r", addNine).answer(kContinue, "Y").answer(kContinue, "Y").answer(kMenu, "Q\r");
    base.search();
    EXPECT_NE(base.script.screens[5].find("No more found!"), std::string::npos);
    EXPECT_FALSE(base.anyScreenShows("9.MSG"));
    EXPECT_FALSE(base.station.exists("MSG/DIR"));

    base.script.screens.clear();
    base.script.answer(kMenu, "LATE\r").answer(kContinue, "n").answer(kMenu, "Q\r");
    base.search();
    EXPECT_NE(base.script.screens[1].find("9.MSG"), std::string::npos);
    EXPECT_EQ(base.runs("DS"), 2);
}

TEST(MessageSearchRun, AKeyStopsTheScan) {
    SearchBase base;
    base.addFourMessages();
    base.script.answer(kMenu, "QTH\rx").answer(kMenu, "\r");
    base.search();
    EXPECT_FALSE(base.anyScreenShows("1.MSG"));
    EXPECT_FALSE(base.anyScreenShows("No more found!"));
    EXPECT_FALSE(base.station.exists("MSG/DIR"));
}

// A hot key that sends control back to the top of the main loop in the middle of a search.
TEST(MessageSearchRun, HotKeyLeavingTheSearchTakesTheListAway) {
    SearchBase base;
    base.addFourMessages();
    sim::SimMachine& m = base.station.machine;
    m.bindHotKey(3, [] { throw BackToTop{}; });
    m.setHotKey(3, HotKeyState::On);
    base.script.answer(kMenu, "QTH\r").answer(kContinue, keys::extended(keys::kF3));
    EXPECT_THROW(searchMessages(base.console), BackToTop);
    EXPECT_TRUE(base.station.exists("MSG/1.MSG"));
    EXPECT_FALSE(base.station.exists("MSG/DIR"));
    EXPECT_EQ(m.drive().currentDirectory(), "\\MERIDIAN");
}

// Message files of 0 to 2 bytes, binary ones and one of 10 MB: a result, and the drive as it was.
TEST(MessageSearchRun, OddMessageFiles) {
    SearchBase base;
    base.station.writeBytes("MSG/5.MSG", "");
    base.station.writeBytes("MSG/6.MSG", "Q");
    base.station.writeBytes("MSG/7.MSG", "QT");
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i % 64 < 32 ? i % 32 : 128 + i % 128);
    base.station.writeBytes("MSG/8.MSG", binary);
    std::string large(10 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) % 251);
    large.replace(large.size() / 2, 3, "qth");
    base.station.writeBytes("MSG/9.MSG", large);
    base.station.writeBytes("MSG/MESSAGE.DAT", "garbage\r\n\x01\x02\r\n");
    const auto before = base.station.snapshotFiles();
    base.script.answer(kMenu, "QTH\r").answer(kMore, "N").answer(kContinue, "Y").answer(kMenu, "\r");
    base.search();
    // Only 9.MSG holds the text: its first page, then the question, then the end of the list.
    EXPECT_NE(base.script.screens[2].find("Continue the search for QTH ?"), std::string::npos);
    EXPECT_NE(base.script.screens[3].find("No more found!"), std::string::npos);
    EXPECT_EQ(base.station.snapshotFiles(), before);
}

TEST(MessageSearchParts, SearchTextIsUpperCaseAndTenCharacters) {
    EXPECT_EQ(searchTextOf("abcdefghijk"), "ABCDEFGHIJ");
    EXPECT_EQ(searchTextOf("string"), "STRING");
    EXPECT_EQ(searchTextOf(""), "");
    EXPECT_EQ(searchTextOf("\xE9q"), "\xE9Q");
}

TEST(MessageSearchParts, ListedMessageFiles) {
    EXPECT_EQ(listedMessageFile("123      MSG      2048 01-23-92 10:30a"), "123.MSG");
    EXPECT_EQ(listedMessageFile("1        MSG         5 01-23-92 10:30a"), "1.MSG");
    EXPECT_EQ(listedMessageFile(" Directory of C:\\MSG"), "");
    EXPECT_EQ(listedMessageFile("MESSAGE  DAT       100 01-23-92 10:30a"), "");
    EXPECT_EQ(listedMessageFile("DIR                 0 01-23-92 10:30a"), "");
    EXPECT_EQ(listedMessageFile("       8 File(s)   1000 bytes free"), "");
    EXPECT_EQ(listedMessageFile("MSG"), "MSG.");
    EXPECT_EQ(listedMessageFile(""), "");
}

// The match over the file without its last 3 bytes, whatever the size.
TEST(MessageSearchParts, FileHoldsTextBeforeItsLastThreeBytes) {
    struct Case {
        const char* name;
        std::string content;
        std::string text;
        bool holds;
    };
    const std::string acrossPieces = std::string(65534, 'a') + "QTH" + "end";
    const Case cases[] = {
        {"empty", "", "A", false},
        {"oneByte", "A", "A", false},
        {"twoBytes", "AB", "A", false},
        {"threeBytes", "ABC", "A", false},
        {"fourBytes", "ABCD", "A", true},
        {"beforeTheLineEnd", "my QTH\r\n ", "QTH", true},
        {"onlyInTheTail", "my QTH", "QTH", false},
        {"partlyInTheTail", "my QTH.", "QTH", false},
        {"caseIgnored", "my qth is here", "QTH", true},
        {"acrossTwoPieces", acrossPieces, "QTH", true},
        {"binary", std::string("\x00\xFFqth\x00\x01\x02\x03", 9), "QTH", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station;
        station.makeTree();
        station.writeBytes("MSG/1.MSG", c.content);
        EXPECT_EQ(messageFileHolds(station.machine.drive(), "\\MSG\\1.MSG", c.text), c.holds);
    }
    Station station;
    station.makeTree();
    EXPECT_FALSE(messageFileHolds(station.machine.drive(), "\\MSG\\404.MSG", "QTH"));
    EXPECT_FALSE(station.exists("MSG/404.MSG"));
}

}  // namespace
}  // namespace meridian::testing
