// The 80x25 text screen model: cells, colours, cursor, scroll window and snapshots. Pure
// state; rendering belongs to the machines.
#include "platform/screen.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace meridian {

namespace {

int clampTo(int value, int low, int high) {
    return std::clamp(value, low, high);
}

int reduceModulo(int value, int modulus) {
    return ((value % modulus) + modulus) % modulus;
}

constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kBackspaceByte = 8;
constexpr unsigned char kBell = 7;

}  // namespace

TextScreen::TextScreen() {
    for (auto& snapshot : snapshots_) snapshot = cells_;
    snapshotCursors_.fill({1, 1});
}

void TextScreen::setColours(int foreground, int background) {
    foreground_ = reduceModulo(foreground, 32);
    background_ = reduceModulo(background, 8);
    ++changes_;
}

void TextScreen::clearAll() {
    const Cell blank{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
    for (auto& row : cells_) row.fill(blank);
    row_ = 1;
    col_ = 1;
    wrapPending_ = false;
    afterCarriageReturn_ = false;
    ++changes_;
}

void TextScreen::clearWindow() {
    const Cell blank{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
    for (int row = windowTop_; row <= windowBottom_; ++row) cells_[row - 1].fill(blank);
    row_ = windowTop_;
    col_ = 1;
    wrapPending_ = false;
    afterCarriageReturn_ = false;
    ++changes_;
}

void TextScreen::print(std::string_view text) {
    if (text.empty()) return;
    for (char c : text) putByte(static_cast<unsigned char>(c));
    ++changes_;
}

void TextScreen::printAt(int row, int col, std::string_view text, int foreground, int background) {
    const int top = windowTop_, bottom = windowBottom_;
    const int cursorRow = row_, cursorCol = col_;
    const int savedForeground = foreground_, savedBackground = background_;
    setScrollWindow(1, kScreenRows);
    setColours(foreground, background);
    locate(row, col);
    print(text.substr(0, static_cast<std::size_t>(kScreenCols - col_ + 1)));
    setScrollWindow(top, bottom);
    setColours(savedForeground, savedBackground);
    locate(cursorRow, cursorCol);
}

void TextScreen::printLine(std::string_view text) {
    print(text);
    newLine();
    afterCarriageReturn_ = false;
    ++changes_;
}

void TextScreen::putByte(unsigned char byte) {
    const bool followsCarriageReturn = afterCarriageReturn_;
    afterCarriageReturn_ = false;
    switch (byte) {
        case kCarriageReturn:
            newLine();
            afterCarriageReturn_ = true;
            return;
        case kLineFeed:
            if (!followsCarriageReturn) newLine();
            return;
        case kBackspaceByte:
            // With the wrap pending the cursor still stands on column 80, the cell just written.
            if (wrapPending_)
                wrapPending_ = false;
            else if (col_ > 1)
                --col_;
            return;
        case kBell: return;
        default: break;
    }
    if (wrapPending_) newLine();
    cells_[row_ - 1][col_ - 1] =
        Cell{byte, static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
    if (col_ < kScreenCols)
        ++col_;
    else
        wrapPending_ = true;
}

void TextScreen::newLine() {
    wrapPending_ = false;
    col_ = 1;
    if (row_ < windowTop_) {
        row_ = windowTop_;
    } else if (row_ > windowBottom_) {
        row_ = windowBottom_;
        scrollWindowUp();
    } else if (row_ == windowBottom_) {
        scrollWindowUp();
    } else {
        ++row_;
    }
}

void TextScreen::scrollWindowUp() {
    for (int row = windowTop_; row < windowBottom_; ++row) cells_[row - 1] = cells_[row];
    const Cell blank{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
    cells_[windowBottom_ - 1].fill(blank);
}

void TextScreen::setScrollWindow(int top, int bottom) {
    top = clampTo(top, 1, kScreenRows);
    bottom = clampTo(bottom, 1, kScreenRows);
    if (top > bottom) std::swap(top, bottom);
    windowTop_ = top;
    windowBottom_ = bottom;
    ++changes_;
}

void TextScreen::locate(int row, int col) {
    row_ = clampTo(row, 1, kScreenRows);
    col_ = clampTo(col, 1, kScreenCols);
    wrapPending_ = false;
    afterCarriageReturn_ = false;
    ++changes_;
}

void TextScreen::setCursorShape(int startLine, int endLine) {
    cursorStart_ = clampTo(startLine, 0, 31);
    cursorEnd_ = clampTo(endLine, 0, 31);
    ++changes_;
}

void TextScreen::saveSnapshot(int slot) {
    if (slot < 1 || slot > 3) return;
    snapshots_[slot - 1] = cells_;
    snapshotCursors_[slot - 1] = {row_, col_};
}

void TextScreen::restoreSnapshot(int slot) {
    if (slot < 1 || slot > 3) return;
    cells_ = snapshots_[slot - 1];
    row_ = snapshotCursors_[slot - 1].first;
    col_ = snapshotCursors_[slot - 1].second;
    wrapPending_ = false;
    afterCarriageReturn_ = false;
    ++changes_;
}

const Cell& TextScreen::cell(int row, int col) const {
    return cells_[clampTo(row, 1, kScreenRows) - 1][clampTo(col, 1, kScreenCols) - 1];
}

void TextScreen::setCells(const CellGrid& cells) {
    cells_ = cells;
    ++changes_;
}

std::string TextScreen::rowText(int row) const {
    std::string line(kScreenCols, ' ');
    const auto& cells = cells_[clampTo(row, 1, kScreenRows) - 1];
    for (int col = 0; col < kScreenCols; ++col) line[col] = static_cast<char>(cells[col].ch);
    return line;
}

std::string TextScreen::text() const {
    std::string all;
    all.reserve((kScreenCols + 1) * kScreenRows);
    for (int row = 1; row <= kScreenRows; ++row) {
        if (row > 1) all += '\n';
        all += rowText(row);
    }
    return all;
}

bool TextScreen::shows(std::string_view text) const {
    for (int row = 1; row <= kScreenRows; ++row) {
        if (contains(rowText(row), text)) return true;
    }
    return false;
}

}  // namespace meridian
