// Turning what the terminal delivers (characters and ncurses key codes) into the DOS key codes
// the programs read. Pure: the caller supplies the input and the time, so it runs without a tty.
//
// Besides the keys themselves it accepts two-key forms for keys that desktop terminals keep for
// themselves or cannot send: Esc then a letter is ALT + that letter (this is also what a
// terminal sends for ALT + letter when ALT works as Meta), Esc then 1..9 or 0 is F1..F10, Esc
// twice is one Esc. A lone Esc counts once nothing follows within kEscapePrefixMillis. Bytes of
// 128 and above are characters (typed accented letters, looked up in code page 437), never
// the 8-bit Meta form of ALT, which would collide with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace meridian::linuxhost {

// One thing read from the terminal: a character (a Unicode code point) or an ncurses key code.
struct KeyInput {
    bool isKeyCode = false;
    int value = 0;
};

// The DOS code of an ncurses key code ("" for keys without one, such as a resize).
std::string dosCodeForCursesKey(int keyCode);

class KeyDecoder {
public:
    static constexpr std::int64_t kEscapePrefixMillis = 1000;
    static constexpr std::size_t kMaxQueuedKeys = 256;

    void feed(const KeyInput& input, std::int64_t nowMillis);
    // Let a waiting Esc count as a key of its own once its time is up.
    void expire(std::int64_t nowMillis);
    std::optional<std::string> next();
    bool hasKeys() const { return !ready_.empty(); }
    // When a waiting Esc will count on its own (nullopt when no Esc is waiting).
    std::optional<std::int64_t> escapeDeadlineMillis() const;

private:
    void push(std::string key);
    void feedPlain(const KeyInput& input);

    std::deque<std::string> ready_;
    bool escapeWaiting_ = false;
    std::int64_t escapeSinceMillis_ = 0;
};

}  // namespace meridian::linuxhost
