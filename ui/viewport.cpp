/*
 * Draws text into rectangles of one shared cell grid. The live cursor and attribute belong to
 * consoleState(); an area keeps its own copies, and activate swaps them when another area takes
 * over. The public writing calls activate first, then feed putChar with code page bytes or
 * putCharacter with Unicode, and characters that take a cell pass through newlineOrWrap and
 * putCell. These private helpers use the live cursor without activating, so the area must already
 * be current. Public cursor positions are 1-based in the area, while the live cursor holds 0-based
 * screen positions.
 */
#include "ui/viewport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ui/console_state.h"
#include "ui/glyphs.h"
#include "ui/unicode_width.h"
#include "ui/utf8.h"

// These are code page bytes for write and writeChar, not UTF-8, and no zero ends the array.
const char singleFrame[8] = {'\xC4', '\xC4', '\xB3', '\xB3', '\xDA', '\xBF', '\xC0', '\xD9'};
const char doubleFrame[8] = {'\xCD', '\xCD', '\xBA', '\xBA', '\xC9', '\xBB', '\xC8', '\xBC'};

Viewport::Viewport() : Viewport(0, 0, 79, 24) {}

Viewport::Viewport(int left, int top, int right, int bottom)
    : left_(left), top_(top), right_(right), bottom_(bottom), palette_(currentPalette) {
    attribute_ = (*palette_)[WINDOW_TEXT];
    // The console state must outlive every area, theScreen included, so it is made first.
    consoleState();
}

Viewport::~Viewport() {
    ConsoleState& state = consoleState();
    // Otherwise the next activate would save the cursor into a destroyed area.
    if (state.current == this) state.current = nullptr;
}

void Viewport::setBounds(int left, int top, int right, int bottom) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

void Viewport::presetAttribute(uint8_t attribute) {
    attribute_ = attribute;
    if (isCurrent()) consoleState().attribute = attribute;
}

void resizeScreenArea(int width, int height) {
    theScreen.setBounds(0, 0, width - 1, height - 1);
    // The old position may lie outside the new size; zero makes the next switch to theScreen start
    // at its top left.
    theScreen.savedColumn_ = theScreen.savedRow_ = 0;
}

bool Viewport::isCurrent() const {
    return consoleState().current == this;
}

void Viewport::activate() {
    ConsoleState& state = consoleState();
    if (state.current == this) return;
    if (Viewport* leaving = state.current) {
        // May be width() + 1 when the last column was just filled, which keeps the pending wrap.
        leaving->savedColumn_ = state.cursorColumn - leaving->left_ + 1;
        leaving->savedRow_ = state.cursorRow - leaving->top_ + 1;
    }
    state.current = this;
    state.attribute = attribute_;
    if (savedColumn_ == 0 || savedRow_ == 0) {
        state.cursorColumn = left_;
        state.cursorRow = top_;
    } else {
        // One column past the edge is allowed so that a pending wrap survives the switch: in
        // columns 10 to 19 a cursor at 20 is saved as 11 and comes back as 20.
        state.cursorColumn = std::min(left_ + savedColumn_ - 1, right_ + 1);
        state.cursorRow = std::min(top_ + savedRow_ - 1, bottom_);
    }
}

void Viewport::setAttribute(int role) {
    setTextAttribute((*palette_)[role]);
}

void Viewport::setTextAttribute(uint8_t attribute) {
    activate();
    attribute_ = attribute;
    consoleState().attribute = attribute;
}

void Viewport::goTo(int column, int row) {
    activate();
    ConsoleState& state = consoleState();
    // Clamping keeps the cursor on a real cell, so goTo never leaves a wrap pending. The area must
    // be at least one cell wide and high, as std::clamp needs ordered limits.
    state.cursorColumn = left_ + std::clamp(column, 1, width()) - 1;
    state.cursorRow = top_ + std::clamp(row, 1, height()) - 1;
}

int Viewport::cursorColumn() {
    activate();
    // Gives width() + 1 while a wrap is pending.
    return consoleState().cursorColumn - left_ + 1;
}

int Viewport::cursorRow() {
    activate();
    return consoleState().cursorRow - top_ + 1;
}

void Viewport::setCursorVisible(bool visible) {
    activate();
    cursorVisible_ = visible;
    consoleState().cursorVisible = visible;
}

void Viewport::scrollUp() {
    CellGrid& grid = consoleState().grid;
    uint8_t attribute = consoleState().attribute;
    // Rows are copied from the top down, so each source row is read before it is overwritten.
    for (int row = top_; row <= bottom_; ++row)
        for (int column = left_; column <= right_; ++column) {
            if (!grid.contains(column, row)) continue;
            // A row with nothing below it on the grid is blanked like the last one.
            bool last = row == bottom_ || !grid.contains(column, row + 1);
            grid.at(column, row) = last ? Cell{' ', attribute} : grid.at(column, row + 1);
        }
}

// Returns true when c was a CR or LF and is used up; false means the caller still has to draw it,
// after any pending wrap was carried out.
bool Viewport::newlineOrWrap(char32_t c) {
    ConsoleState& state = consoleState();
    if (c == '\r') {
        state.cursorColumn = left_;
        return true;
    }
    // An LF after a filled row meets both conditions but moves down once, so no empty row appears.
    if (c == '\n' || state.cursorColumn > right_) {
        state.cursorColumn = left_;
        if (++state.cursorRow > bottom_) {
            scrollUp();
            state.cursorRow = bottom_;
        }
        if (c == '\n') return true;
    }
    return false;
}

void Viewport::putCell(char32_t glyph, bool wide) {
    ConsoleState& state = consoleState();
    if (wide && state.cursorColumn == right_ && right_ > left_) {
        // The last column of the row cannot hold both halves: it stays blank.
        putCell(U' ', false);
        newlineOrWrap(glyph);
    }
    // Still true only where the area is too narrow for two cells; a blank takes the character's
    // place.
    if (wide && state.cursorColumn >= right_) {
        glyph = U' ';
        wide = false;
    }
    if (state.grid.contains(state.cursorColumn, state.cursorRow)) {
        Cell cell{glyph, state.attribute, wide ? CellPart::Lead : CellPart::Whole};
        state.grid.put(state.cursorColumn, state.cursorRow, cell);
    }
    // The cursor advances even when the cell is off the grid, so the layout does not depend on the
    // screen's size.
    state.cursorColumn += wide ? 2 : 1;
}

void Viewport::addMark(char32_t mark) {
    ConsoleState& state = consoleState();
    // The cell before the cursor; with a wrap pending that is the last column. At the left edge
    // there is none and the mark is dropped.
    int column = std::min(state.cursorColumn, right_ + 1) - 1;
    if (column < left_ || !state.grid.contains(column, state.cursorRow)) return;
    Cell* base = &state.grid.at(column, state.cursorRow);
    // Marks belong to the left half, which is the cell just before in the same row.
    if (base->part == CellPart::Tail && column > left_) base = base - 1;
    // Takes the first free slot; once all are filled, further marks are dropped.
    for (char32_t& slot : base->marks)
        if (slot == 0) {
            slot = mark;
            return;
        }
}

void Viewport::putChar(uint8_t c) {
    if (newlineOrWrap(c)) return;
    putCell(pcGlyph(c), false);
}

void Viewport::putCharacter(char32_t c) {
    char32_t glyph = shownChar(c);
    switch (charWidth(glyph)) {
    case CharWidth::Invisible:
        return;
    // Handled before any wrap, so a mark after a filled row still joins that row's last character.
    case CharWidth::Combining:
        addMark(glyph);
        return;
    case CharWidth::Wide:
        newlineOrWrap(glyph);
        putCell(glyph, true);
        return;
    case CharWidth::Narrow:
        // Tests c rather than glyph, because shownChar has already turned CR and LF into drawable
        // glyphs.
        if (newlineOrWrap(c)) return;
        putCell(glyph, false);
    }
}

void Viewport::writeUtf8(std::string_view text) {
    activate();
    // A sequence must not be split between two calls: each piece would be decoded alone and show
    // U+FFFD.
    for (size_t pos = 0; pos < text.size();)
        putCharacter(nextUtf8(text, pos));
}

void Viewport::writeText(std::string_view text, TextKind kind) {
    if (kind == TextKind::Utf8) {
        writeUtf8(text);
        return;
    }
    write(text.data(), int(text.size()));
}

void Viewport::write(const char* text) {
    activate();
    for (; *text; ++text)
        putChar(uint8_t(*text));
}

void Viewport::write(const char* text, int length) {
    activate();
    for (int i = 0; i < length; ++i)
        putChar(uint8_t(text[i]));
}

void Viewport::writeChar(char c, int times) {
    activate();
    for (int i = 0; i < times; ++i)
        putChar(uint8_t(c));
}

void Viewport::writeFormatted(const char* format, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    // Longer results are cut to 127 bytes; the buffer is then written as code page text.
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    write(buffer);
}

void Viewport::clearToEndOfRow() {
    activate();
    ConsoleState& state = consoleState();
    // Erases nothing while a wrap is pending, as the cursor is already past right_.
    for (int column = state.cursorColumn; column <= right_; ++column)
        if (state.grid.contains(column, state.cursorRow))
            state.grid.put(column, state.cursorRow, Cell{U' ', state.attribute});
}

void Viewport::clear() {
    activate();
    ConsoleState& state = consoleState();
    for (int row = top_; row <= bottom_; ++row)
        for (int column = left_; column <= right_; ++column)
            if (state.grid.contains(column, row))
                state.grid.put(column, row, Cell{U' ', state.attribute});
    state.cursorColumn = left_;
    state.cursorRow = top_;
}

std::vector<Cell> saveRectangle(int left, int top, int right, int bottom) {
    const CellGrid& grid = consoleState().grid;
    std::vector<Cell> cells;
    if (right < left || bottom < top) return cells;
    cells.reserve(size_t(right - left + 1) * (bottom - top + 1));
    // Cells off the grid are stored as default cells, so that restoreRectangle, given the same
    // rectangle, finds each cell at the same index.
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            cells.push_back(grid.contains(column, row) ? grid.at(column, row) : Cell{});
    return cells;
}

void restoreRectangle(int left, int top, int right, int bottom, const std::vector<Cell>& cells) {
    CellGrid& grid = consoleState().grid;
    size_t index = 0;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column, ++index) {
            if (index >= cells.size()) return;
            if (grid.contains(column, row)) grid.at(column, row) = cells[index];
        }
}
