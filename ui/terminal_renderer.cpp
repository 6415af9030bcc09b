#include "ui/terminal_renderer.h"

#include <algorithm>

#include "ui/glyphs.h"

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

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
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

int TerminalRenderer::glyphBytes(uint8_t c) const {
    if (!options_.utf8) return 1;
    char32_t g = pcGlyph(c);
    return g < 0x80 ? 1 : g < 0x800 ? 2 : 3;
}

void TerminalRenderer::putGlyph(uint8_t c, std::string& out) {
    if (options_.utf8)
        appendUtf8(out, pcGlyph(c));
    else
        out += asciiGlyph(c);
}

void TerminalRenderer::renderRow(const CellGrid& grid, int row, int limit, std::string& out) {
    int column = 0;
    while (column < limit) {
        const Cell& want = grid.at(column, row);
        if (valid_ && want == sent_.at(column, row)) {
            ++column;
            continue;
        }
        // Step over a short stretch of unchanged cells by writing them again when that is
        // cheaper than a cursor movement.
        if (row_ == row && column_ >= 0 && column_ < column) {
            int cost = 0;
            bool sameAttribute = true;
            for (int c = column_; c < column; ++c) {
                cost += glyphBytes(grid.at(c, row).character);
                sameAttribute = sameAttribute && grid.at(c, row).attribute == attribute_;
            }
            if (sameAttribute && cost < 6) {
                for (int c = column_; c < column; ++c)
                    putGlyph(grid.at(c, row).character, out);
                column_ = column;
            }
        }
        moveTo(column, row, out);
        setAttribute(want.attribute, out);
        // A run of blanks in one attribute is erased rather than written.
        int blanks = 0;
        if (options_.eraseWithColour && want.character == ' ')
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
            continue;
        }
        putGlyph(want.character, out);
        sent_.at(column, row) = want;
        ++column;
        // The cursor waits in the last column until the next character; its place is unknown.
        column_ = column < terminalWidth_ ? column : -1;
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
