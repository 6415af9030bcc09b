/*
 * Classifies characters by a binary search in a sorted range table, turns the class into a cell
 * count, and replaces characters that cannot be drawn as they are.
 */
#include "ui/unicode_width.h"

#include <algorithm>

#include "ui/glyphs.h"
#include "ui/unicode_width_table.h"

CharWidth charWidth(char32_t c) {
    // Below the soft hyphen every character is narrow; most text never looks further.
    if (c < 0xAD) return CharWidth::Narrow;
    const WidthRange* end = widthRanges + widthRangeCount;
    // upper_bound gives the first range starting after c, so only the range before it can hold c.
    const WidthRange* found = std::upper_bound(
        widthRanges, end, c, [](char32_t value, const WidthRange& r) { return value < r.first; });
    if (found == widthRanges) return CharWidth::Narrow;
    --found;
    return c <= found->last ? found->width : CharWidth::Narrow;
}

int charColumns(char32_t c) {
    switch (charWidth(c)) {
    case CharWidth::Narrow:
        return 1;
    case CharWidth::Wide:
        return 2;
    default:
        return 0;
    }
}

char32_t shownChar(char32_t c) {
    if (c < 0x20 || c == 0x7F) return pcGlyph(uint8_t(c));
    if (c >= 0x80 && c < 0xA0) return U' ';
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    return c;
}
