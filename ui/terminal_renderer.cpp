#include "ui/terminal_renderer.h"

#include <algorithm>

#include "ui/glyphs.h"
#include "ui/utf8.h"

namespace {
// PC colour order (blue before red) to the terminal's.
const int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(std::string& out, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        out += digits[--n];
}

// Stands for a cell whose content on the terminal is not known.
const Cell unknownCell{char32_t(-1)};

// The cell as it is drawn: half of a wide character without its other half is a blank.
inline Cell drawnCell(const CellGrid& grid, int column, int row, int limit) {
    const Cell& cell = grid.at(column, row);
    if (cell.part == CellPart::Whole) [[likely]]
        return cell;
    bool paired = cell.part == CellPart::Lead
                      ? column + 1 < limit && grid.at(column + 1, row).part == CellPart::Tail
                      : column > 0 && grid.at(column - 1, row).part == CellPart::Lead;
    return paired ? cell : Cell{U' ', cell.attribute};
}

// Characters whose width every terminal agrees on, so the cursor can be trusted after them.
bool widthIsCertain(const Cell& cell) {
    if (!cell.isPlain()) return false;
    return cell.character < 0x1100 || (cell.character >= 0x2000 && cell.character < 0x2E80);
}

int foregroundCode(int colour) {
    return colour < 8 ? 30 + ansiColour[colour] : 90 + ansiColour[colour - 8];
}

int backgroundCode(int colour) {
    return colour < 8 ? 40 + ansiColour[colour] : 100 + ansiColour[colour - 8];
}
} // namespace

void TerminalRenderer::setTerminalSize(int width, int height) {
    terminalWidth_ = std::max(width, 1);
    terminalHeight_ = std::max(height, 1);
}

void TerminalRenderer::moveTo(int column, int row, std::string& out) {
    if (row == row_ && column == column_) return;
    out += "\x1b[";
    if (row != 0 || column != 0) {
        appendNumber(out, row + 1);
        if (column != 0) {
            out += ';';
            appendNumber(out, column + 1);
        }
    }
    out += 'H';
    column_ = column;
    row_ = row;
}

void TerminalRenderer::setAttribute(uint8_t attribute, std::string& out) {
    if (attribute == attribute_) return;
    int foreground = attribute & 0x0F;
    int background = attribute >> 4;
    if (!options_.colour) {
        out += "\x1b[0";
        if (background != 0) out += ";7";
        if (foreground & 8) out += ";1";
        out += 'm';
    } else {
        bool sameForeground = attribute_ >= 0 && (attribute_ & 0x0F) == foreground;
        bool sameBackground = attribute_ >= 0 && (attribute_ >> 4) == background;
        out += "\x1b[";
        if (!sameForeground) appendNumber(out, foregroundCode(foreground));
        if (!sameForeground && !sameBackground) out += ';';
        if (!sameBackground) appendNumber(out, backgroundCode(background));
        out += 'm';
    }
    attribute_ = attribute;
}

int TerminalRenderer::glyphBytes(const Cell& cell) const {
    if (!options_.utf8) return 1;
    return utf8Length(cell.character);
}

void TerminalRenderer::putGlyph(const Cell& cell, std::string& out) {
    if (cell.character < 0x80 && cell.marks[0] == 0) {
        out += char(cell.character);
        return;
    }
    if (options_.utf8) {
        appendUtf8(out, cell.character);
        for (char32_t mark : cell.marks)
            if (mark) appendUtf8(out, mark);
        return;
    }
    if (cell.part == CellPart::Lead) {
        out += "? ";
        return;
    }
    int pc = pcByteOf(cell.character);
    out += pc >= 0 ? asciiGlyph(uint8_t(pc)) : '?';
}

void TerminalRenderer::markOverwritten(int column, int row, int limit) {
    // Writing over the left half of a wide character wipes its right half as well.
    if (column < limit && sent_.at(column, row).part == CellPart::Tail)
        sent_.at(column, row) = unknownCell;
}

void TerminalRenderer::renderRow(const CellGrid& grid, int row, int limit, std::string& out) {
    int column = 0;
    if (valid_) {
        // Most cells of most frames are as they were sent.
        const Cell* wanted = &grid.at(0, row);
        const Cell* sent = &sent_.at(0, row);
        while (column < limit && wanted[column].part == CellPart::Whole &&
               wanted[column] == sent[column])
            ++column;
    }
    while (column < limit) {
        Cell want = drawnCell(grid, column, row, limit);
        if (valid_ && want == sent_.at(column, row)) {
            ++column;
            continue;
        }
        if (want.part == CellPart::Tail) {
            // Only the right half differs: the character is sent again from its left half.
            --column;
            want = grid.at(column, row);
        }
        // Step over a short stretch of unchanged cells by writing them again when that is
        // cheaper than a cursor movement.
        if (row_ == row && column_ >= 0 && column_ < column) {
            int cost = 0;
            bool plain = true;
            for (int c = column_; c < column && plain; ++c) {
                const Cell& cell = grid.at(c, row);
                cost += glyphBytes(cell);
                plain = cell.isPlain() && cell.attribute == attribute_;
            }
            if (plain && cost < 6) {
                for (int c = column_; c < column; ++c)
                    putGlyph(grid.at(c, row), out);
                column_ = column;
            }
        }
        moveTo(column, row, out);
        setAttribute(want.attribute, out);
        // A run of blanks in one attribute is erased rather than written.
        int blanks = 0;
        if (options_.eraseWithColour && want.character == U' ' && want.isPlain())
            while (column + blanks < limit && grid.at(column + blanks, row) == want)
                ++blanks;
        if (blanks > 0 && column + blanks == limit && limit == terminalWidth_ && blanks > 3) {
            out += "\x1b[K";
            for (int c = column; c < limit; ++c)
                sent_.at(c, row) = want;
            column = limit;
            continue;
        }
        if (blanks >= 10) {
            out += "\x1b[";
            appendNumber(out, blanks);
            out += 'X';
            for (int c = column; c < column + blanks; ++c)
                sent_.at(c, row) = want;
            column += blanks;
            markOverwritten(column, row, limit);
            continue;
        }
        putGlyph(want, out);
        int cells = want.part == CellPart::Lead ? 2 : 1;
        sent_.at(column, row) = want;
        if (cells == 2) sent_.at(column + 1, row) = grid.at(column + 1, row);
        column += cells;
        markOverwritten(column, row, limit);
        // The cursor waits in the last column until the next character; its place is unknown.
        // After a character some terminal may measure differently it is placed anew.
        column_ = column < terminalWidth_ && widthIsCertain(want) ? column : -1;
    }
}

void TerminalRenderer::render(const CellGrid& grid, ScreenCursor cursor, std::string& out) {
    size_t start = out.size();
    if (options_.synchronized) out += "\x1b[?2026h";
    size_t body = out.size();
    if (sent_.width() != grid.width() || sent_.height() != grid.height()) {
        sent_.resize(grid.width(), grid.height());
        valid_ = false;
    }
    if (!valid_) {
        attribute_ = -1;
        setAttribute(0x07, out);
        out += "\x1b[H\x1b[2J";
        column_ = row_ = 0;
        sent_.fill(Cell{' ', 0x07});
        valid_ = true;
    }
    int limit = std::min(grid.width(), terminalWidth_);
    int rows = std::min(grid.height(), terminalHeight_);
    for (int row = 0; row < rows; ++row)
        renderRow(grid, row, limit, out);

    bool show = cursor.visible && cursor.column < terminalWidth_ && cursor.row < terminalHeight_;
    if (show) moveTo(cursor.column, cursor.row, out);
    if (int(show) != cursorShown_) {
        out += show ? "\x1b[?25h" : "\x1b[?25l";
        cursorShown_ = show;
    }
    if (out.size() == body) {
        out.resize(start);
        return;
    }
    if (options_.synchronized) out += "\x1b[?2026l";
}
