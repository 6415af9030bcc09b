#pragma once
#include <cstdint>

// How each byte of the PC character set looks on a terminal.

// The Unicode character of a PC byte: code page 437 glyphs for the control bytes and 0x7F,
// code page 850 for the upper half (whose box drawing is that of code page 437).
char32_t pcGlyph(uint8_t c);
// The PC byte showing a Unicode character, or -1 when none does.
int pcByteOf(char32_t glyph);
// A printable ASCII stand-in for terminals that cannot show the glyph.
char asciiGlyph(uint8_t c);
