#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/cell_grid.h"
#include "ui/display_text.h"
#include "ui/palette.h"

// A rectangle of the screen with its own cursor and text attribute. At most one area is
// current; output operations make their area current first, so the cursor of the area left
// behind is remembered and restored when it is written to again.
class Viewport {
  public:
    // The whole screen.
    Viewport();
    // Screen columns and rows from 0, right and bottom inclusive.
    Viewport(int left, int top, int right, int bottom);
    Viewport(const Viewport&) = delete;
    Viewport& operator=(const Viewport&) = delete;
    virtual ~Viewport();

    int left() const { return left_; }
    int top() const { return top_; }
    int right() const { return right_; }
    int bottom() const { return bottom_; }
    int width() const { return right_ - left_ + 1; }
    int height() const { return bottom_ - top_ + 1; }

    void activate();
    bool isCurrent() const;
    // attribute = palette[role].
    void setAttribute(int role);
    void setTextAttribute(uint8_t attribute);
    uint8_t attribute() const { return attribute_; }
    Palette* palette() const { return palette_; }
    void setPalette(Palette* palette) { palette_ = palette; }

    // Positions are 1-based inside the area.
    void goTo(int column, int row);
    int cursorColumn();
    int cursorRow();
    void setCursorVisible(bool visible);
    bool cursorVisible() const { return cursorVisible_; }

    // Writing wraps at the right edge and scrolls the area below its last row. A character
    // written in the last column leaves the cursor just past it; the wrap happens only when
    // the next character comes, so a row can be filled to its edge without scrolling.
    void write(const char* text);
    void write(const char* text, int length);
    void writeChar(char c, int times = 1);
    void writeFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Text as UTF-8: wide characters take two cells (one that no longer fits in the row goes to
    // the next), combining marks join the cell before the cursor, invalid bytes show U+FFFD,
    // invisible characters take no cell, and CR and LF move the cursor as write does.
    void writeUtf8(std::string_view text);
    void writeText(std::string_view text, TextKind kind);
    void clearToEndOfRow();
    void clear();

  protected:
    void setBounds(int left, int top, int right, int bottom);
    // Sets the attribute without making the area current.
    void presetAttribute(uint8_t attribute);

  private:
    friend void resizeScreenArea(int width, int height);
    void putChar(uint8_t c);
    void putCharacter(char32_t c);
    bool newlineOrWrap(char32_t c);
    void putCell(char32_t glyph, bool wide);
    void addMark(char32_t mark);
    void scrollUp();

    int left_, top_, right_, bottom_;
    int savedColumn_ = 0; // 1-based cursor when last left; 0 until then
    int savedRow_ = 0;
    uint8_t attribute_;
    bool cursorVisible_ = true;
    Palette* palette_;
};

// Cells of a screen rectangle, row by row; cells off the screen are skipped both ways.
std::vector<Cell> saveRectangle(int left, int top, int right, int bottom);
void restoreRectangle(int left, int top, int right, int bottom, const std::vector<Cell>& cells);

// Box-drawing sets: top, bottom, left, right, top-left, top-right, bottom-left, bottom-right.
extern const char singleFrame[8];
extern const char doubleFrame[8];

extern Viewport theScreen;
