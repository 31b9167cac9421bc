// The 80x25 colour text screen as the programs see it: cells of code page 437 bytes with a
// colour attribute, a scroll window, a cursor and three snapshot slots. Pure model, no I/O;
// the Linux machine renders it, the simulated machine lets tests read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace meridian {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

struct Cell {
    unsigned char ch = ' ';
    std::uint8_t foreground = 7;  // 0-15, +16 blinking
    std::uint8_t background = 0;  // 0-7
    bool operator==(const Cell&) const = default;
};

using CellGrid = std::array<std::array<Cell, kScreenCols>, kScreenRows>;

class TextScreen {
public:
    TextScreen();

    // Colours: foreground 0-31 (16 and above blink), background 0-7. Out of range values are
    // reduced the way the old adapter did (foreground mod 32, background mod 8).
    void setColours(int foreground, int background);
    int foreground() const { return foreground_; }
    int background() const { return background_; }

    // Clear everything (cursor to row 1 column 1, scroll window kept) or only the scroll window
    // (cursor to its first row).
    void clearAll();
    void clearWindow();

    // Print at the cursor. CR moves to column 1 of the next line, LF to the next line, BS one
    // column left, BEL (7) is not shown; other bytes are drawn. Writing past column 80 wraps;
    // moving below the scroll window's last row scrolls only the window.
    // Details: an LF right after a CR is part of the same line end (CR LF is one new line); a
    // lone LF also starts at column 1. The wrap after column 80 waits for the next drawn byte,
    // so a full 80-column line (or the last cell of row 25) neither scrolls nor adds an empty
    // line. A new line from a row above the window goes to the window's first row, from a row
    // below it to the window's last row after scrolling the window.
    void print(std::string_view text);
    void printLine(std::string_view text);  // print, then move to the start of the next line
    // Draw text at a place in given colours, cut at column 80, anywhere on the screen whatever
    // the scroll window; the window, the colours and the cursor stay as they were.
    void printAt(int row, int col, std::string_view text, int foreground, int background);

    // Rows top..bottom, 1-based. Invalid ranges are clamped to 1..25.
    void setScrollWindow(int top, int bottom);
    int windowTop() const { return windowTop_; }
    int windowBottom() const { return windowBottom_; }

    // Row and column 1-based; values outside the screen are clamped.
    void locate(int row, int col);
    int cursorRow() const { return row_; }
    int cursorCol() const { return col_; }

    void showCursor(bool visible) {
        cursorVisible_ = visible;
        ++changes_;
    }
    bool cursorVisible() const { return cursorVisible_; }
    // Scan lines of the cursor shape: block 0-12, normal 6-7.
    void setCursorShape(int startLine, int endLine);
    int cursorStartLine() const { return cursorStart_; }
    int cursorEndLine() const { return cursorEnd_; }

    // Slots 1, 2 and 3 hold a copy of the cells (and cursor); other slot numbers are ignored.
    void saveSnapshot(int slot);
    void restoreSnapshot(int slot);

    const Cell& cell(int row, int col) const;  // 1-based
    const CellGrid& cells() const { return cells_; }
    void setCells(const CellGrid& cells);

    // The text of one row (80 bytes, code page 437) and of the whole screen (25 lines joined by
    // '\n'), for tests and captures.
    std::string rowText(int row) const;
    std::string text() const;
    // True when the text appears anywhere on one row of the screen.
    bool shows(std::string_view text) const;

    // Counts every change, so a renderer can tell when to draw again.
    std::uint64_t changes() const { return changes_; }

private:
    void putByte(unsigned char byte);
    void newLine();
    void scrollWindowUp();

    CellGrid cells_{};
    std::array<CellGrid, 3> snapshots_{};
    std::array<std::pair<int, int>, 3> snapshotCursors_{};
    int foreground_ = 7;
    int background_ = 0;
    int windowTop_ = 1;
    int windowBottom_ = kScreenRows;
    int row_ = 1;
    int col_ = 1;
    bool wrapPending_ = false;          // column 80 was written; the next drawn byte wraps first
    bool afterCarriageReturn_ = false;  // the last byte printed was a CR
    bool cursorVisible_ = true;
    int cursorStart_ = 6;
    int cursorEnd_ = 7;
    std::uint64_t changes_ = 0;
};

}  // namespace meridian
