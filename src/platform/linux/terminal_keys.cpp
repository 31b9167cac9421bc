// The key decoder: ncurses key codes and typed characters to DOS key codes, with the Esc forms
// for ALT and the function keys.
#include "platform/linux/terminal_keys.h"

#include "platform/keys.h"
#include "platform/linux/terminal_charset.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace meridian::linuxhost {

namespace {

// DOS scan codes of the shifted, control and ALT function keys and of F11/F12.
constexpr unsigned char kShiftF1 = 84;
constexpr unsigned char kControlF1 = 94;
constexpr unsigned char kAltF1 = 104;
constexpr unsigned char kF11 = 133;
constexpr unsigned char kF12 = 134;
constexpr unsigned char kShiftTab = 15;
constexpr unsigned char kKeypadCentre = 76;

constexpr int kEscapeChar = 27;

}  // namespace

std::string dosCodeForCursesKey(int keyCode) {
    using namespace meridian::keys;
    // ncurses numbers the modified function keys after the plain twelve: 13-24 shifted,
    // 25-36 with Control, 49-60 with ALT.
    for (int n = 1; n <= 10; ++n) {
        if (keyCode == KEY_F(n)) return extended(functionKeyScan(n));
        if (keyCode == KEY_F(12 + n)) return extended(static_cast<unsigned char>(kShiftF1 + n - 1));
        if (keyCode == KEY_F(24 + n)) return extended(static_cast<unsigned char>(kControlF1 + n - 1));
        if (keyCode == KEY_F(48 + n)) return extended(static_cast<unsigned char>(kAltF1 + n - 1));
    }
    switch (keyCode) {
        case KEY_F(11): return extended(kF11);
        case KEY_F(12): return extended(kF12);
        case KEY_HOME:
        case KEY_A1:
        case KEY_FIND: return extended(kHome);
        case KEY_UP: return extended(kUp);
        case KEY_PPAGE:
        case KEY_A3: return extended(kPgUp);
        case KEY_LEFT: return extended(kLeft);
        case KEY_B2: return extended(kKeypadCentre);
        case KEY_RIGHT: return extended(kRight);
        case KEY_END:
        case KEY_C1:
        case KEY_SELECT: return extended(kEnd);
        case KEY_DOWN: return extended(kDown);
        case KEY_NPAGE:
        case KEY_C3: return extended(kPgDn);
        case KEY_IC: return extended(kInsert);
        case KEY_DC: return extended(kDelete);
        case KEY_BTAB: return extended(kShiftTab);
        case KEY_ENTER: return std::string(1, kEnter);
        case KEY_BACKSPACE: return std::string(1, kBackspace);
        default: return "";
    }
}

void KeyDecoder::push(std::string key) {
    if (key.empty()) return;
    // A program that stops reading keys loses the newest ones, never the order of the rest.
    if (ready_.size() >= kMaxQueuedKeys) return;
    ready_.push_back(std::move(key));
}

void KeyDecoder::feedPlain(const KeyInput& input) {
    if (input.isKeyCode) {
        push(dosCodeForCursesKey(input.value));
        return;
    }
    const int ch = input.value;
    if (ch < 0) return;
    if (ch == '\r' || ch == '\n') {
        push(std::string(1, keys::kEnter));
    } else if (ch == 127 || ch == 8) {
        push(std::string(1, keys::kBackspace));
    } else if (ch < 0x80) {
        push(std::string(1, static_cast<char>(ch)));
    } else if (unsigned char byte = cp437ForCodePoint(static_cast<char32_t>(ch)); byte != 0) {
        push(std::string(1, static_cast<char>(byte)));
    }
}

void KeyDecoder::feed(const KeyInput& input, std::int64_t nowMillis) {
    expire(nowMillis);
    const bool isChar = !input.isKeyCode;
    if (escapeWaiting_) {
        escapeWaiting_ = false;
        const int ch = input.value;
        if (isChar && ch == kEscapeChar) {
            push(std::string(1, keys::kEscape));
            return;
        }
        if (isChar && ch >= '1' && ch <= '9') {
            push(keys::extended(keys::functionKeyScan(ch - '0')));
            return;
        }
        if (isChar && ch == '0') {
            push(keys::extended(keys::functionKeyScan(10)));
            return;
        }
        if (isChar && ch >= 0 && ch < 0x80 && keys::altScanCode(static_cast<char>(ch)) != 0) {
            push(keys::alt(static_cast<char>(ch)));
            return;
        }
        push(std::string(1, keys::kEscape));
    }
    if (isChar && input.value == kEscapeChar) {
        escapeWaiting_ = true;
        escapeSinceMillis_ = nowMillis;
        return;
    }
    feedPlain(input);
}

void KeyDecoder::expire(std::int64_t nowMillis) {
    if (escapeWaiting_ && nowMillis - escapeSinceMillis_ >= kEscapePrefixMillis) {
        escapeWaiting_ = false;
        push(std::string(1, keys::kEscape));
    }
}

std::optional<std::string> KeyDecoder::next() {
    if (ready_.empty()) return std::nullopt;
    std::string key = std::move(ready_.front());
    ready_.pop_front();
    return key;
}

std::optional<std::int64_t> KeyDecoder::escapeDeadlineMillis() const {
    if (!escapeWaiting_) return std::nullopt;
    return escapeSinceMillis_ + kEscapePrefixMillis;
}

}  // namespace meridian::linuxhost
