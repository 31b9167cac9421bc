// Code page 437 and Unicode: the glyph each of the 256 screen bytes shows, and the way back
// for characters typed on a Unicode keyboard.
#pragma once

namespace meridian::linuxhost {

// The Unicode code point shown for a code page 437 byte (0x00 shows as a blank).
char32_t codePointForCp437(unsigned char cp437);
// The same as UTF-8 text (1 to 3 bytes, NUL-terminated, static storage).
const char* utf8ForCp437(unsigned char cp437);
// The code page 437 byte for a typed character: ASCII as itself, the accented letters, symbols
// and frame characters of 0x80-0xFF by their glyph. 0 when the page has no such character.
unsigned char cp437ForCodePoint(char32_t codePoint);

}  // namespace meridian::linuxhost
