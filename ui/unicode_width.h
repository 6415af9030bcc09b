#pragma once
#include <cstdint>

// How a Unicode character occupies the screen. The widths come from one table generated into
// the tree, so they are the same whatever the locale or the C library.
enum class CharWidth : uint8_t {
    Narrow,    // one cell
    Wide,      // two cells (East Asian wide and fullwidth, emoji)
    Combining, // joins the character before it
    Invisible, // format and zero-width characters: never drawn
};

CharWidth charWidth(char32_t c);
// Cells the character takes on its own: 0, 1 or 2.
int charColumns(char32_t c);

// The character a cell shows for c: C0 controls and DEL keep their code page 437 glyphs, C1
// controls become blanks, as 8-bit text shows them, and anything beyond Unicode becomes U+FFFD.
char32_t shownChar(char32_t c);
