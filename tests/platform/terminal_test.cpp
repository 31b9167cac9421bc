// The terminal's pure parts: code page 437 shown as Unicode, the readable screen text, and the
// key decoder (ncurses codes and typed characters to DOS codes, the Esc forms).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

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
        {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xB3, "│"}, {0xB4, "┤"}, {0xB5, "╡"},
        {0xB6, "╢"}, {0xB7, "╖"}, {0xB8, "╕"}, {0xB9, "╣"}, {0xBA, "║"}, {0xBB, "╗"},
        {0xBC, "╝"}, {0xBD, "╜"}, {0xBE, "╛"}, {0xBF, "┐"}, {0xC0, "└"}, {0xC1, "┴"},
        {0xC2, "┬"}, {0xC3, "├"}, {0xC4, "─"}, {0xC5, "┼"}, {0xC6, "╞"}, {0xC7, "╟"},
        {0xC8, "╚"}, {0xC9, "╔"}, {0xCA, "╩"}, {0xCB, "╦"}, {0xCC, "╠"}, {0xCD, "═"},
        {0xCE, "╬"}, {0xCF, "╧"}, {0xD0, "╨"}, {0xD1, "╤"}, {0xD2, "╥"}, {0xD3, "╙"},
        {0xD4, "╘"}, {0xD5, "╒"}, {0xD6, "╓"}, {0xD7, "╫"}, {0xD8, "╪"}, {0xD9, "┘"},
        {0xDA, "┌"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDD, "▌"}, {0xDE, "▐"}, {0xDF, "▀"},
    };
    for (const auto& [byte, glyph] : table) {
        SCOPED_TRACE(static_cast<int>(byte));
        EXPECT_STREQ(Terminal::unicodeFor(byte), glyph);
    }
}

TEST(Cp437, LettersSymbolsAndControlGlyphs) {
    const std::pair<unsigned char, const char*> table[] = {
        {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x10, "►"}, {0x1A, "→"}, {0x1E, "▲"},
        {0x20, " "}, {'A', "A"}, {'~', "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"},
        {0x82, "é"}, {0x9B, "¢"}, {0x9C, "£"}, {0xA5, "Ñ"}, {0xE1, "ß"}, {0xE3, "π"},
        {0xF8, "°"}, {0xFB, "√"}, {0xFE, "■"}, {0xFF, "\u00A0"},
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
    screen.print("\xBA" "A\xBA");
    screen.locate(5, 1);
    screen.print(std::string("x\0", 2));  // a NUL cell counts as blank
    EXPECT_EQ(Terminal::screenAsUtf8(screen), "\n  ╔═╗\n  ║A║\n\nx\n");
}

TEST(ScreenAsUtf8, EmptyScreenGivesNothing) {
    TextScreen screen;
    EXPECT_EQ(Terminal::screenAsUtf8(screen), "");
}

std::string zeroThen(int scan) { return keys::extended(static_cast<unsigned char>(scan)); }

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
    type("\x1b" "1" "\x1b" "9" "\x1b" "0");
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

}  // namespace
}  // namespace meridian::linuxhost
