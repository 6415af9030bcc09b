#pragma once
#include <string>

#include "ui/cell_grid.h"

// Turns the console's grid into terminal output. It remembers what it last sent, so each
// render sends only the cells that changed, in one string, inside a synchronized update.
class TerminalRenderer {
  public:
    struct Options {
        bool utf8 = true;            // glyphs as UTF-8, else ASCII stand-ins
        bool colour = true;          // SGR colours, else bold and reverse video only
        bool synchronized = true;    // wrap each update in mode 2026
        bool eraseWithColour = true; // EL and ECH fill with the background (bce)
    };
    explicit TerminalRenderer(Options options) : options_(options) {}

    // The terminal's own size; cells beyond it are not sent.
    void setTerminalSize(int width, int height);
    // The terminal's content is unknown: the next render clears it and sends every cell.
    void invalidate() { valid_ = false; }
    // Appends the bytes that make the terminal show grid and cursor.
    void render(const CellGrid& grid, ScreenCursor cursor, std::string& out);

  private:
    void moveTo(int column, int row, std::string& out);
    void setAttribute(uint8_t attribute, std::string& out);
    void putGlyph(const Cell& cell, std::string& out);
    int glyphBytes(const Cell& cell) const;
    void markOverwritten(int column, int row, int limit);
    void renderRow(const CellGrid& grid, int row, int limit, std::string& out);

    Options options_;
    int terminalWidth_ = 80;
    int terminalHeight_ = 25;
    bool valid_ = false;
    CellGrid sent_;
    // Terminal state as last sent; -1 when unknown.
    int column_ = -1;
    int row_ = -1;
    int attribute_ = -1;
    int cursorShown_ = -1;
};
