// The text screen model: printing, wrapping, the scroll window, clearing and snapshots.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"

namespace meridian {
namespace {

std::string trimmedRow(const TextScreen& screen, int row) {
    std::string text = screen.rowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

TEST(TextScreenPrint, ControlCharactersMoveTheCursor) {
    struct Case {
        const char* name;
        std::string text;
        int row, col;
        const char* row1;
        const char* row2;
    };
    const Case cases[] = {
        {"plain text", "ABC", 1, 4, "ABC", ""},
        {"CR starts the next line", "AB\rC", 2, 2, "AB", "C"},
        {"lone LF starts the next line", "AB\nC", 2, 2, "AB", "C"},
        {"CR LF is one line end", "AB\r\nC", 2, 2, "AB", "C"},
        {"LF CR is two", "AB\n\rC", 3, 2, "AB", ""},
        {"BS moves left and the next byte overwrites", "ABC\bX", 1, 4, "ABX", ""},
        {"BS stops at column 1", "\b\bA", 1, 2, "A", ""},
        {"BEL is not shown", "A\aB", 1, 3, "AB", ""},
        {"other control bytes are drawn", std::string("A\x01\x1b", 3), 1, 4, "A\x01\x1b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextScreen screen;
        screen.print(c.text);
        EXPECT_EQ(screen.cursorRow(), c.row);
        EXPECT_EQ(screen.cursorCol(), c.col);
        EXPECT_EQ(trimmedRow(screen, 1), c.row1);
        EXPECT_EQ(trimmedRow(screen, 2), c.row2);
    }
}

TEST(TextScreenPrint, PrintLineEndsTheLineAndUsesCurrentColours) {
    TextScreen screen;
    screen.setColours(14, 1);
    screen.printLine("Hi");
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorCol(), 1);
    EXPECT_EQ(screen.cell(1, 1), (Cell{'H', 14, 1}));
    EXPECT_EQ(screen.cell(1, 3), (Cell{' ', 7, 0}));  // untouched cells keep theirs
}

TEST(TextScreenPrint, ColoursAreReducedLikeTheOldAdapter) {
    TextScreen screen;
    screen.setColours(30, 9);
    EXPECT_EQ(screen.foreground(), 30);
    EXPECT_EQ(screen.background(), 1);
    screen.setColours(33, -1);
    EXPECT_EQ(screen.foreground(), 1);
    EXPECT_EQ(screen.background(), 7);
}

TEST(TextScreenWrap, FullLineWrapsOnlyWhenMoreFollows) {
    TextScreen screen;
    const std::string full(80, 'x');
    screen.print(full);
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorCol(), 80);
    screen.print("y");
    EXPECT_EQ(screen.rowText(1), full);
    EXPECT_EQ(trimmedRow(screen, 2), "y");
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorCol(), 2);
}

TEST(TextScreenWrap, FullLineThenLineEndLeavesNoEmptyLine) {
    TextScreen screen;
    screen.printLine(std::string(80, 'x'));
    screen.print("next");
    EXPECT_EQ(trimmedRow(screen, 2), "next");
}

TEST(TextScreenWrap, BackspaceAfterTheLastColumnErasesIt) {
    TextScreen screen;
    screen.print(std::string(80, 'x'));
    screen.print("\b \b");
    EXPECT_EQ(screen.cell(1, 80).ch, ' ');
    EXPECT_EQ(screen.cell(1, 79).ch, 'x');
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorCol(), 80);
    EXPECT_EQ(trimmedRow(screen, 2), "");
}

TEST(TextScreenWrap, LastCellOfTheScreenDoesNotScroll) {
    TextScreen screen;
    screen.locate(1, 1);
    screen.print("top");
    screen.locate(25, 80);
    screen.print("Z");
    EXPECT_EQ(trimmedRow(screen, 1), "top");
    EXPECT_EQ(screen.cell(25, 80).ch, 'Z');
}

// The console's layout: title on row 1, the window below it, a status line on row 25.
class ScrollWindow : public ::testing::Test {
protected:
    void SetUp() override {
        screen.locate(1, 1);
        screen.print("TITLE");
        screen.locate(25, 1);
        screen.print("STATUS");
        screen.setScrollWindow(2, 24);
        screen.locate(2, 1);
        for (int line = 2; line <= 24; ++line) screen.printLine("line " + std::to_string(line));
    }
    TextScreen screen;
};

TEST_F(ScrollWindow, PrintingBelowTheLastRowScrollsOnlyTheWindow) {
    // 23 lines filled rows 2..24 and the last line end scrolled once.
    EXPECT_EQ(trimmedRow(screen, 1), "TITLE");
    EXPECT_EQ(trimmedRow(screen, 25), "STATUS");
    EXPECT_EQ(trimmedRow(screen, 2), "line 3");
    EXPECT_EQ(trimmedRow(screen, 23), "line 24");
    EXPECT_EQ(trimmedRow(screen, 24), "");
    EXPECT_EQ(screen.cursorRow(), 24);
    screen.print("more");
    EXPECT_EQ(trimmedRow(screen, 24), "more");
}

TEST_F(ScrollWindow, ScrolledInRowTakesTheCurrentBackground) {
    screen.setColours(15, 4);
    screen.printLine("red");
    EXPECT_EQ(screen.cell(24, 40), (Cell{' ', 15, 4}));
    EXPECT_EQ(screen.cell(25, 40).background, 0);
}

TEST_F(ScrollWindow, ClearWindowLeavesOtherRows) {
    screen.setColours(11, 1);
    screen.clearWindow();
    EXPECT_EQ(trimmedRow(screen, 1), "TITLE");
    EXPECT_EQ(trimmedRow(screen, 25), "STATUS");
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(trimmedRow(screen, row), "") << row;
    EXPECT_EQ(screen.cell(10, 10), (Cell{' ', 11, 1}));
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorCol(), 1);
}

TEST_F(ScrollWindow, ClearAllClearsEverythingAndKeepsTheWindow) {
    screen.setColours(7, 2);
    screen.clearAll();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmedRow(screen, row), "") << row;
    EXPECT_EQ(screen.cell(25, 80), (Cell{' ', 7, 2}));
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorCol(), 1);
    EXPECT_EQ(screen.windowTop(), 2);
    EXPECT_EQ(screen.windowBottom(), 24);
}

TEST_F(ScrollWindow, LineEndOutsideTheWindowContinuesInsideIt) {
    // Above the window: the text stays on row 1, the next line is the window's first row.
    screen.locate(1, 10);
    screen.printLine(" more title");
    EXPECT_EQ(trimmedRow(screen, 1), "TITLE     more title");
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(trimmedRow(screen, 2), "line 3");

    // Below it: the text stays on row 25, the window scrolls and the cursor is on its last row.
    screen.locate(25, 7);
    screen.printLine(" F1 help");
    EXPECT_EQ(trimmedRow(screen, 25), "STATUS F1 help");
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(trimmedRow(screen, 2), "line 4");
    EXPECT_EQ(trimmedRow(screen, 1), "TITLE     more title");
}

TEST_F(ScrollWindow, WrapOnTheRowBelowTheWindowContinuesInsideIt) {
    screen.locate(25, 79);
    screen.print("ABCD");
    EXPECT_EQ(screen.rowText(25).substr(76), "  AB");
    EXPECT_EQ(trimmedRow(screen, 24), "CD");
    EXPECT_EQ(screen.cursorRow(), 24);
}

TEST_F(ScrollWindow, FullWidthBarsOutsideTheWindowDoNotScrollIt) {
    screen.locate(25, 1);
    screen.print(std::string(80, '-'));
    screen.locate(1, 1);
    screen.print(std::string(80, '='));
    EXPECT_EQ(screen.rowText(25), std::string(80, '-'));
    EXPECT_EQ(screen.rowText(1), std::string(80, '='));
    EXPECT_EQ(trimmedRow(screen, 2), "line 3");
    EXPECT_EQ(trimmedRow(screen, 23), "line 24");
}

TEST_F(ScrollWindow, PrintAtDrawsOutsideTheWindowAndLeavesEverythingAsItWas) {
    screen.setColours(11, 0);
    screen.locate(10, 5);
    const std::string before = screen.text();
    screen.printAt(25, 1, std::string(80, '='), 15, 4);  // a full status bar: no scroll
    screen.printAt(1, 75, "TOO LONG FOR THE ROW", 14, 1);
    EXPECT_EQ(screen.rowText(25), std::string(80, '='));
    EXPECT_EQ(screen.cell(25, 80).foreground, 15);
    EXPECT_EQ(screen.cell(25, 80).background, 4);
    EXPECT_EQ(trimmedRow(screen, 1), "TITLE" + std::string(69, ' ') + "TOO LO");  // columns 75-80
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(screen.rowText(row), before.substr((row - 1) * 81, 80)) << row;
    EXPECT_EQ(screen.windowTop(), 2);
    EXPECT_EQ(screen.windowBottom(), 24);
    EXPECT_EQ(screen.cursorRow(), 10);
    EXPECT_EQ(screen.cursorCol(), 5);
    EXPECT_EQ(screen.foreground(), 11);
    EXPECT_EQ(screen.background(), 0);
}

TEST(ScrollWindowRange, InvalidRangesAreClamped) {
    struct Case {
        int top, bottom, expectTop, expectBottom;
    };
    const Case cases[] = {{2, 24, 2, 24}, {0, 30, 1, 25}, {-5, 3, 1, 3}, {20, 5, 5, 20}, {25, 25, 25, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + ".." + std::to_string(c.bottom));
        TextScreen screen;
        screen.setScrollWindow(c.top, c.bottom);
        EXPECT_EQ(screen.windowTop(), c.expectTop);
        EXPECT_EQ(screen.windowBottom(), c.expectBottom);
    }
}

TEST(ScrollWindowRange, OneRowWindowScrollsOnlyThatRow) {
    TextScreen screen;
    screen.locate(1, 1);
    screen.print("keep");
    screen.setScrollWindow(20, 20);
    screen.locate(20, 1);
    screen.printLine("gone");
    screen.print("here");
    EXPECT_EQ(screen.rowText(20).substr(0, 4), "here");
    EXPECT_EQ(screen.rowText(1).substr(0, 4), "keep");
    EXPECT_EQ(screen.rowText(19).substr(0, 4), "    ");
}

TEST(TextScreenCursor, LocateClampsToTheScreen) {
    struct Case {
        int row, col, expectRow, expectCol;
    };
    const Case cases[] = {{5, 10, 5, 10}, {0, 0, 1, 1}, {26, 81, 25, 80}, {-3, 200, 1, 80}};
    for (const auto& c : cases) {
        TextScreen screen;
        screen.locate(c.row, c.col);
        EXPECT_EQ(screen.cursorRow(), c.expectRow);
        EXPECT_EQ(screen.cursorCol(), c.expectCol);
    }
}

TEST(TextScreenSnapshots, RestoreGivesBackCellsAndCursorExactly) {
    TextScreen screen;
    screen.setColours(14, 1);
    screen.locate(3, 5);
    screen.print("saved");
    const CellGrid before = screen.cells();
    screen.saveSnapshot(2);

    screen.setColours(7, 0);
    screen.clearAll();
    screen.print("over it");
    EXPECT_FALSE(screen.shows("saved"));

    screen.restoreSnapshot(2);
    EXPECT_EQ(screen.cells(), before);
    EXPECT_EQ(screen.cursorRow(), 3);
    EXPECT_EQ(screen.cursorCol(), 10);
}

TEST(TextScreenSnapshots, SlotsAreIndependentAndOthersIgnored) {
    TextScreen screen;
    screen.print("one");
    screen.saveSnapshot(1);
    screen.clearAll();
    screen.print("three");
    screen.saveSnapshot(3);
    screen.saveSnapshot(4);  // ignored
    screen.saveSnapshot(0);  // ignored
    screen.clearAll();
    screen.print("now");
    const auto changesBefore = screen.changes();
    screen.restoreSnapshot(0);
    screen.restoreSnapshot(4);
    EXPECT_TRUE(screen.shows("now"));
    EXPECT_EQ(screen.changes(), changesBefore);

    screen.restoreSnapshot(1);
    EXPECT_TRUE(screen.shows("one"));
    screen.restoreSnapshot(3);
    EXPECT_TRUE(screen.shows("three"));
    EXPECT_FALSE(screen.shows("one"));
}

TEST(TextScreenSnapshots, EmptySlotRestoresABlankScreen) {
    TextScreen screen;
    screen.print("text");
    screen.restoreSnapshot(2);
    EXPECT_FALSE(screen.shows("text"));
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorCol(), 1);
}

TEST(TextScreenText, RowTextTextAndShows) {
    TextScreen screen;
    screen.locate(2, 79);
    screen.print("ABCD");  // wraps: "AB" at the end of row 2, "CD" on row 3
    EXPECT_EQ(screen.rowText(2).size(), 80u);
    EXPECT_TRUE(screen.shows("AB"));
    EXPECT_TRUE(screen.shows("CD"));
    EXPECT_FALSE(screen.shows("ABCD"));  // text split over two rows is not on one row
    const std::string all = screen.text();
    EXPECT_EQ(all.size(), 25u * 80u + 24u);
    EXPECT_EQ(all.substr(81 + 78, 2), "AB");
}

TEST(TextScreenChanges, EveryChangeMovesTheCounter) {
    TextScreen screen;
    auto last = screen.changes();
    auto moved = [&] {
        const bool did = screen.changes() != last;
        last = screen.changes();
        return did;
    };
    screen.print("x");
    EXPECT_TRUE(moved());
    screen.locate(3, 3);
    EXPECT_TRUE(moved());
    screen.setColours(1, 2);
    EXPECT_TRUE(moved());
    screen.clearWindow();
    EXPECT_TRUE(moved());
    screen.showCursor(false);
    EXPECT_TRUE(moved());
    screen.setCursorShape(0, 12);
    EXPECT_TRUE(moved());
    screen.saveSnapshot(1);
    screen.restoreSnapshot(1);
    EXPECT_TRUE(moved());
    screen.setCells(screen.cells());
    EXPECT_TRUE(moved());
    screen.print("");
    EXPECT_FALSE(moved());
}

}  // namespace
}  // namespace meridian
