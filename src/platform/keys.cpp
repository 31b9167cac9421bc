// The scan codes ALT gives with the letters, as the old keyboard reported them.
#include "platform/keys.h"

namespace meridian::keys {

unsigned char altScanCode(char letter) {
    // Scan codes of A..Z, in keyboard row order Q W E R T Y U I O P / A S D F G H J K L /
    // Z X C V B N M.
    static constexpr unsigned char kLetterScan[26] = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
    };
    if (letter >= 'a' && letter <= 'z') return kLetterScan[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return kLetterScan[letter - 'A'];
    return 0;
}

std::string alt(char letter) {
    const unsigned char scan = altScanCode(letter);
    if (scan == 0) return "";
    return extended(scan);
}

}  // namespace meridian::keys
