/*
 * Measures, cuts and converts text for the screen according to its TextKind: PC bytes take one
 * cell each, while UTF-8 is decoded and each character's width looked up. Both fit functions cut
 * first and then pad, with utf8CutPoint choosing the cut for UTF-8. The pc functions turn bytes
 * into UTF-8 through pcGlyph.
 */
#include "ui/display_text.h"

#include "ui/glyphs.h"
#include "ui/unicode_width.h"
#include "ui/utf8.h"

int utf8Width(std::string_view text) {
    int columns = 0;
    for (size_t pos = 0; pos < text.size();) {
        auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            ++pos;
            ++columns;
            continue;
        }
        columns += charColumns(shownChar(nextUtf8(text, pos)));
    }
    return columns;
}

int displayWidth(std::string_view text, TextKind kind) {
    return kind == TextKind::Utf8 ? utf8Width(text) : int(text.size());
}

size_t utf8CutPoint(std::string_view text, int width, int* columns) {
    int used = 0;
    size_t pos = 0;
    size_t cut = 0;
    while (pos < text.size()) {
        size_t next = pos;
        int cells = charColumns(shownChar(nextUtf8(text, next)));
        // A wide character that would straddle the limit is left out: with width 2, a narrow
        // character followed by a wide one stops after 1 cell, and fitUtf8 adds a blank.
        if (used + cells > width) break;
        used += cells;
        pos = next;
        // Marks and invisible characters after a character that fits go with it; at the cut
        // itself they would hang on nothing.
        if (cells > 0 || cut > 0) cut = pos;
    }
    if (columns) *columns = used;
    return cut;
}

std::string fitUtf8(std::string_view text, int width) {
    if (width <= 0) return {};
    int columns = 0;
    size_t cut = utf8CutPoint(text, width, &columns);
    std::string result(text.substr(0, cut));
    // The cut never takes more than width cells, so this count can't go negative.
    result.append(size_t(width - columns), ' ');
    return result;
}

std::string fitText(std::string_view text, TextKind kind, int width) {
    if (kind == TextKind::Utf8) return fitUtf8(text, width);
    // A negative width would turn into a huge size_t below.
    if (width <= 0) return {};
    std::string result(text.substr(0, size_t(width)));
    result.append(size_t(width) - result.size(), ' ');
    return result;
}

std::string pcBytesToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        appendUtf8(out, pcGlyph(static_cast<unsigned char>(c)));
    return out;
}

std::string pcLinesToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == '\r')
            out += c;
        else
            appendUtf8(out, pcGlyph(static_cast<unsigned char>(c)));
    }
    return out;
}
