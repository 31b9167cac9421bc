// The terminal's pure parts: code page 437 shown as Unicode, the readable screen text, and the
// key decoder (ncurses codes and typed characters to DOS codes, the Esc forms).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "platform/keys.h"
#include "platform/linux/terminal.h"
#include "platform/linux/terminal_charset.h"
#include "platform/linux/terminal_keys.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace meridian::linuxhost {
namespace {

TEST(Cp437, FrameBlockAndShadeCharactersShowAsTheirUnicodeTwins) {
    const std::pair<unsigned char, const char*> table[] = {
        {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xB3, "│"}, {0xB4, "┤"}, {0xB5, "╡"}, {0xB6, "╢"}, {0xB7, "╖"},
        {0xB8, "╕"}, {0xB9, "╣"}, {0xBA, "║"}, {0xBB, "╗"}, {0xBC, "╝"}, {0xBD, "╜"}, {0xBE, "╛"}, {0xBF, "┐"},
        {0xC0, "└"}, {0xC1, "┴"}, {0xC2, "┬"}, {0xC3, "├"}, {0xC4, "─"}, {0xC5, "┼"}, {0xC6, "╞"}, {0xC7, "╟"},
        {0xC8, "╚"}, {0xC9, "╔"}, {0xCA, "╩"}, {0xCB, "╦"}, {0xCC, "╠"}, {0xCD, "═"}, {0xCE, "╬"}, {0xCF, "╧"},
        {0xD0, "╨"}, {0xD1, "╤"}, {0xD2, "╥"}, {0xD3, "╙"}, {0xD4, "╘"}, {0xD5, "╒"}, {0xD6, "╓"}, {0xD7, "╫"},
        {0xD8, "╪"}, {0xD9, "┘"}, {0xDA, "┌"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDD, "▌"}, {0xDE, "▐"}, {0xDF, "▀"},
    };
    for (const auto& [byte, glyph] : table) {
        SCOPED_TRACE(static_cast<int>(byte));
        EXPECT_STREQ(Terminal::unicodeFor(byte), glyph);
    }
}

TEST(Cp437, LettersSymbolsAndControlGlyphs) {
    const std::pair<unsigned char, const char*> table[] = {
        {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x10, "►"}, {0x1A, "→"}, {0x1E, "▲"},      {0x20, " "}, {'A', "A"},
        {'~', "~"},  {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"}, {0x82, "é"}, {0x9B, "¢"},      {0x9C, "£"}, {0xA5, "Ñ"},
        {0xE1, "ß"}, {0xE3, "π"}, {0xF8, "°"}, {0xFB, "√"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const auto& [byte, glyph] : table) {
        SCOPED_TRACE(static_cast<int>(byte));
        EXPECT_STREQ(Terminal::unicodeFor(byte), glyph);
    }
}

TEST(Cp437, TypedCharactersMapBackToTheirByte) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        const auto b = static_cast<unsigned char>(byte);
        EXPECT_EQ(cp437ForCodePoint(codePointForCp437(b)), b);
    }
    EXPECT_EQ(cp437ForCodePoint(U'a'), 'a');
    EXPECT_EQ(cp437ForCodePoint(U'€'), 0);  // not on the page
}

TEST(ScreenAsUtf8, TrimsTrailingBlanksAndEmptyRowsAndShowsFrames) {
    TextScreen screen;
    screen.locate(2, 3);
    screen.print("\xC9\xCD\xBB   ");
    screen.locate(3, 3);
    screen.print(
        "\xBA"
        "A\xBA");
    screen.locate(5, 1);
    screen.print(std::string("x\0", 2));  // a NUL cell counts as blank
    EXPECT_EQ(Terminal::screenAsUtf8(screen), "\n  ╔═╗\n  ║A║\n\nx\n");
}

TEST(ScreenAsUtf8, EmptyScreenGivesNothing) {
    TextScreen screen;
    EXPECT_EQ(Terminal::screenAsUtf8(screen), "");
}

std::string zeroThen(int scan) {
    return keys::extended(static_cast<unsigned char>(scan));
}

TEST(CursesKeys, NamedKeysGiveTheirDosCodes) {
    const std::pair<int, std::string> table[] = {
        {KEY_F(1), zeroThen(59)},  {KEY_F(5), zeroThen(63)},  {KEY_F(10), zeroThen(68)},
        {KEY_HOME, zeroThen(71)},  {KEY_UP, zeroThen(72)},    {KEY_PPAGE, zeroThen(73)},
        {KEY_LEFT, zeroThen(75)},  {KEY_RIGHT, zeroThen(77)}, {KEY_END, zeroThen(79)},
        {KEY_DOWN, zeroThen(80)},  {KEY_NPAGE, zeroThen(81)}, {KEY_IC, zeroThen(82)},
        {KEY_DC, zeroThen(83)},    {KEY_A1, zeroThen(71)},    {KEY_C3, zeroThen(81)},
        {KEY_F(13), zeroThen(84)}, {KEY_F(25), zeroThen(94)}, {KEY_F(49), zeroThen(104)},
        {KEY_ENTER, "\r"},         {KEY_BACKSPACE, "\b"},     {KEY_RESIZE, ""},
        {KEY_MOUSE, ""},
    };
    for (const auto& [code, dos] : table) {
        SCOPED_TRACE(code);
        EXPECT_EQ(dosCodeForCursesKey(code), dos);
    }
}

// Feeds characters (or key codes) at given times and collects what comes out.
class Decoder : public ::testing::Test {
protected:
    void type(const std::string& text, std::int64_t atMillis = 0) {
        for (unsigned char c : text) decoder.feed(KeyInput{false, c}, atMillis);
    }
    void typeCodePoint(int codePoint) { decoder.feed(KeyInput{false, codePoint}, 0); }
    void press(int keyCode, std::int64_t atMillis = 0) { decoder.feed(KeyInput{true, keyCode}, atMillis); }
    std::vector<std::string> keysOut(std::int64_t atMillis = 0) {
        decoder.expire(atMillis);
        std::vector<std::string> out;
        while (auto key = decoder.next()) out.push_back(*key);
        return out;
    }
    using Keys = std::vector<std::string>;
    KeyDecoder decoder;
};

TEST_F(Decoder, PlainKeysAsTheirCodes) {
    type("a\r\n\x7f\b\x03\t");
    EXPECT_EQ(keysOut(), (Keys{"a", "\r", "\r", "\b", "\b", "\x03", "\t"}));
}

TEST_F(Decoder, TypedAccentedLettersBecomeCodePage437) {
    typeCodePoint(0xE9);    // é
    typeCodePoint(0x20AC);  // € has no byte: dropped
    typeCodePoint(0xFC);    // ü
    EXPECT_EQ(keysOut(), (Keys{"\x82", "\x81"}));
}

TEST_F(Decoder, EscThenLetterIsAlt) {
    type("\x1bx\x1bQ");
    EXPECT_EQ(keysOut(), (Keys{keys::alt('X'), keys::alt('Q')}));
}

TEST_F(Decoder, EscThenDigitIsAFunctionKey) {
    type(
        "\x1b"
        "1"
        "\x1b"
        "9"
        "\x1b"
        "0");
    EXPECT_EQ(keysOut(), (Keys{zeroThen(59), zeroThen(67), zeroThen(68)}));
}

TEST_F(Decoder, LoneEscCountsOnceItsTimeIsUp) {
    type("\x1b", 1000);
    EXPECT_EQ(keysOut(1000), Keys{});
    EXPECT_EQ(decoder.escapeDeadlineMillis(), 1000 + KeyDecoder::kEscapePrefixMillis);
    EXPECT_EQ(keysOut(1000 + KeyDecoder::kEscapePrefixMillis - 1), Keys{});
    EXPECT_EQ(keysOut(1000 + KeyDecoder::kEscapePrefixMillis), Keys{"\x1b"});
    EXPECT_FALSE(decoder.escapeDeadlineMillis().has_value());
}

TEST_F(Decoder, LetterAfterTheEscTimeIsPlain) {
    type("\x1b", 0);
    type("x", KeyDecoder::kEscapePrefixMillis + 5);
    EXPECT_EQ(keysOut(KeyDecoder::kEscapePrefixMillis + 5), (Keys{"\x1b", "x"}));
}

TEST_F(Decoder, EscTwiceIsOneEscAtOnce) {
    type("\x1b\x1b");
    EXPECT_EQ(keysOut(), Keys{"\x1b"});
    EXPECT_FALSE(decoder.escapeDeadlineMillis().has_value());
}

TEST_F(Decoder, EscBeforeAnotherKeyComesOutFirst) {
    type("\x1b");
    press(KEY_UP);
    type("\x1b-");
    type("\x1b\r");
    EXPECT_EQ(keysOut(), (Keys{"\x1b", zeroThen(72), "\x1b", "-", "\x1b", "\r"}));
}

TEST_F(Decoder, QueueIsBounded) {
    for (std::size_t i = 0; i < KeyDecoder::kMaxQueuedKeys + 10; ++i) type("k");
    EXPECT_EQ(keysOut().size(), KeyDecoder::kMaxQueuedKeys);
}

TEST(TerminalHeadless, StartWithoutATtyIsRefusedAndHarmless) {
    if (::isatty(0) && ::isatty(1)) GTEST_SKIP() << "running on a terminal";
    Terminal terminal;
    EXPECT_FALSE(terminal.start());
    EXPECT_FALSE(terminal.running());
    EXPECT_EQ(terminal.inputDescriptor(), -1);
    EXPECT_FALSE(terminal.readKey().has_value());
    TextScreen screen;
    terminal.render(screen);
    terminal.stop(true);
    terminal.stop(true);
}

// Runs `body` in a child process whose terminal is a fresh pseudo-terminal of the given size.
// The child writes "ready" to its report pipe once it has taken the terminal; then `input` is
// typed. Returns everything the child drew and everything it reported.
struct PtyRun {
    std::string drawn;
    std::string report;
    int status = -1;
};

PtyRun runOnPty(int rows, int cols, const std::string& input,
                const std::function<void(Terminal&, int reportFd)>& body) {
    PtyRun run;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    int master = -1;
    int reportPipe[2];
    if (::pipe(reportPipe) != 0) return run;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return run;
    if (child == 0) {
        ::close(reportPipe[0]);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        {
            Terminal terminal;
            body(terminal, reportPipe[1]);
        }
        ::_exit(0);
    }
    ::close(reportPipe[1]);
    bool inputSent = false;
    // A bound on a broken child only; a working one ends in milliseconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (bool masterOpen = true, reportOpen = true;
         (masterOpen || reportOpen) && std::chrono::steady_clock::now() < giveUp;) {
        pollfd fds[2] = {{masterOpen ? master : -1, POLLIN, 0}, {reportOpen ? reportPipe[0] : -1, POLLIN, 0}};
        if (::poll(fds, 2, 1000) <= 0) continue;
        char buffer[4096];
        if (fds[0].revents != 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                run.drawn.append(buffer, static_cast<std::size_t>(n));
            else
                masterOpen = false;
        }
        if (fds[1].revents != 0) {
            const ssize_t n = ::read(reportPipe[0], buffer, sizeof buffer);
            if (n > 0)
                run.report.append(buffer, static_cast<std::size_t>(n));
            else
                reportOpen = false;
        }
        if (!inputSent && run.report.find("ready") != std::string::npos) {
            ssize_t written = ::write(master, input.data(), input.size());
            (void)written;
            inputSent = true;
        }
    }
    ::kill(child, SIGKILL);  // a no-op for a child that has ended
    ::waitpid(child, &run.status, 0);
    ::close(master);
    ::close(reportPipe[0]);
    return run;
}

void report(int fd, const std::string& text) {
    ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
}

// Reads keys until `count` arrived (polling the terminal's descriptor) and reports them.
void reportKeys(Terminal& terminal, int fd, std::size_t count) {
    std::string seen;
    for (std::size_t got = 0; got < count;) {
        pollfd p{terminal.inputDescriptor(), POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        while (auto key = terminal.readKey()) {
            for (unsigned char c : *key) seen += std::to_string(c) + " ";
            seen += "|";
            ++got;
        }
    }
    report(fd, seen);
}

TEST(TerminalOnPty, DrawsFramesAndLeavesTheScreenReadable) {
    const PtyRun run = runOnPty(25, 80, "", [](Terminal& terminal, int fd) {
        if (!terminal.start()) return report(fd, "no start");
        report(fd, "ready");
        TextScreen screen;
        screen.setColours(14, 1);
        screen.print("\xC9\xCD\xBB Station \x82");
        terminal.render(screen);
        terminal.stop(true);
        terminal.stop(true);
        report(fd, " stopped");
    });
    EXPECT_EQ(run.report, "ready stopped");
    EXPECT_NE(run.drawn.find("Station"), std::string::npos);
    // What stays on the normal screen after the program: the text, in Unicode, trimmed.
    EXPECT_NE(run.drawn.find("╔═╗ Station é\r\n"), std::string::npos);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

TEST(TerminalOnPty, SmallTerminalGetsTheSizeNotice) {
    const PtyRun run = runOnPty(20, 60, "", [](Terminal& terminal, int fd) {
        if (!terminal.start()) return report(fd, "no start");
        report(fd, "ready");
        TextScreen screen;
        screen.print("hidden for now");
        terminal.render(screen);
        terminal.stop(false);
    });
    EXPECT_NE(run.drawn.find("MERIDIAN needs a terminal of at least 80 x 25;"), std::string::npos);
    EXPECT_NE(run.drawn.find("this one is 60x20."), std::string::npos);
    EXPECT_EQ(run.drawn.find("hidden for now"), std::string::npos);
}

TEST(TerminalOnPty, KeysFromTheTerminalArriveAsDosCodes) {
    // Up in the keypad's application form, ALT+X as Esc x, Ctrl-C, an UTF-8 e acute, Enter,
    // then Esc 5 for F5.
    const std::string typed =
        "\x1bOA\x1bx\x03\xc3\xa9\r\x1b"
        "5";
    const PtyRun run = runOnPty(25, 80, typed, [](Terminal& terminal, int fd) {
        if (!terminal.start()) return report(fd, "no start");
        report(fd, "ready ");
        reportKeys(terminal, fd, 6);
        terminal.stop(false);
    });
    EXPECT_EQ(run.report, "ready 0 72 |0 45 |3 |130 |13 |0 63 |");
    EXPECT_TRUE(WIFEXITED(run.status)) << "Ctrl-C must not end the program";
}

// What curses holds for the first 25 rows (stdscr: what the program drew; curscr: what curses
// believes the terminal shows), as text of the 80 columns.
std::string cursesText(WINDOW* window) {
    std::string text;
    for (int row = 0; row < kScreenRows; ++row) {
        for (int col = 0; col < kScreenCols; ++col) {
            cchar_t cell{};
            wchar_t glyph[CCHARW_MAX + 1] = {};
            attr_t attributes = 0;
            short pair = 0;
            ::mvwin_wch(window, row, col, &cell);
            ::getcchar(&cell, glyph, &attributes, &pair, nullptr);
            text += glyph[0] > 0 && glyph[0] < 0x80 ? static_cast<char>(glyph[0]) : '?';
        }
        text += '\n';
    }
    return text;
}

std::string modelText(const TextScreen& screen) {
    std::string text;
    for (int row = 1; row <= kScreenRows; ++row) text += screen.rowText(row) + "\n";
    return text;
}

// A station printing line after line in a scroll window below a fixed heading: after the
// first frame each new line costs curses the cells that changed and the terminal a scroll and
// the line, not the whole window again, and what curses holds is the model's screen at every
// frame.
TEST(TerminalOnPty, ALinePrintedAtTheFootOfAWindowDrawsOnlyWhatChanged) {
    constexpr int kLines = 60;
    const PtyRun run = runOnPty(25, 80, "", [](Terminal& terminal, int fd) {
        if (!terminal.start()) return report(fd, "no start");
        report(fd, "ready");
        TextScreen screen;
        screen.printAt(1, 1, "HEADING OF THE STATION", 15, 1);
        screen.setScrollWindow(3, 24);
        screen.locate(3, 1);
        for (int line = 1; line <= 30; ++line)
            screen.printLine("Filling line " + std::to_string(line) + " of the window");
        terminal.render(screen);
        const std::uint64_t cellsAtStart = terminal.cellsDrawn();
        std::string mismatches;
        for (int line = 1; line <= kLines; ++line) {
            screen.setColours(line % 2 == 0 ? 14 : 7, 0);
            screen.printLine("Line " + std::to_string(line) + " of a bulletin, sent to the neighbour");
            if (line % 7 == 0) screen.printLine("");  // an empty line now and then
            if (line % 11 == 0) screen.printAt(25, 1, "status " + std::to_string(line), 10, 0);
            terminal.render(screen);
            if (cursesText(stdscr) != modelText(screen)) mismatches += " stdscr@" + std::to_string(line);
            if (cursesText(curscr) != modelText(screen)) mismatches += " curscr@" + std::to_string(line);
        }
        // A line of 80 cells, an empty line now and then, a status word: not 2000 cells a frame.
        const double cellsPerFrame = static_cast<double>(terminal.cellsDrawn() - cellsAtStart) / kLines;
        if (cellsPerFrame > 200) mismatches += " cells a frame " + std::to_string(cellsPerFrame);
        report(fd, " marker" + mismatches + " done");
        terminal.stop(false);
    });
    EXPECT_EQ(run.report, "ready marker done");
    const std::size_t lastLine = run.drawn.rfind("Line 60 of a bulletin");
    const std::size_t firstLine = run.drawn.find("Line 1 of a bulletin");
    ASSERT_NE(lastLine, std::string::npos);
    ASSERT_NE(firstLine, std::string::npos);
    // Drawing the whole 22-row window again would be over 1700 bytes a line.
    const double bytesPerLine = static_cast<double>(lastLine - firstLine) / (kLines - 1);
    EXPECT_LT(bytesPerLine, 200.0) << "bytes sent to the terminal for each line printed";
}

}  // namespace
}  // namespace meridian::linuxhost
