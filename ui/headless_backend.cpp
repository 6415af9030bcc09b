/*
 * Plays a scripted keyboard to the console and turns its cells back into text. Codes join the back
 * of one queue through the push functions and leave at its front through waitKey. The readers
 * below are free functions that use only the grid passed to them, so they share nothing with the
 * queue.
 */
#include "ui/headless_backend.h"

#include <algorithm>

#include "ui/glyphs.h"
#include "ui/keys.h"
#include "ui/utf8.h"

void HeadlessBackend::present(const CellGrid&, ScreenCursor cursor) {
    ++presents_;
    cursor_ = cursor;
}

int HeadlessBackend::waitKey() {
    if (keys_.empty()) {
        ++overruns_;
        return KEY_ESC;
    }
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

void HeadlessBackend::pushKeys(std::initializer_list<int> keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void HeadlessBackend::pushText(const char* text) {
    for (; *text; ++text)
        keys_.push_back(static_cast<unsigned char>(*text));
}

void HeadlessBackend::pushUtf8(const char* text) {
    std::string_view bytes(text);
    for (size_t pos = 0; pos < bytes.size();)
        keys_.push_back(unicodeKey(nextUtf8(bytes, pos)));
}

uint8_t cellByte(const Cell& cell) {
    // The right half of a wide character is answered before pcByteOf is asked, so it gives '?'
    // like an unmappable glyph.
    int pc = cell.part == CellPart::Tail ? -1 : pcByteOf(cell.character);
    return pc >= 0 ? uint8_t(pc) : uint8_t('?');
}

std::string rowBytes(const CellGrid& grid, int row, int from, int to) {
    if (to < 0 || to > grid.width()) to = grid.width();
    std::string text;
    for (int c = std::max(from, 0); c < to; ++c)
        text += char(cellByte(grid.at(c, row)));
    return text;
}

std::string rowUtf8(const CellGrid& grid, int row, int from, int to) {
    // A negative or too large end means the row's end.
    if (to < 0 || to > grid.width()) to = grid.width();
    std::string text;
    for (int c = std::max(from, 0); c < to; ++c) {
        const Cell& cell = grid.at(c, row);
        if (cell.part == CellPart::Tail) continue;
        appendUtf8(text, cell.character);
        // A zero in marks is an empty slot.
        for (char32_t mark : cell.marks)
            if (mark) appendUtf8(text, mark);
    }
    return text;
}
