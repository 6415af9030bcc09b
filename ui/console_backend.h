#pragma once
#include "ui/cell_grid.h"

// What the console needs from a display: the terminal layer, or the headless one of the tests.
class ConsoleBackend {
  public:
    virtual ~ConsoleBackend() = default;
    // Size of the display in cells, known from construction on.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Makes the display show the grid and the cursor.
    virtual void present(const CellGrid& grid, ScreenCursor cursor) = 0;
    // Blocks for the next key and returns its code.
    virtual int waitKey() = 0;
    // True when a key can be read without blocking.
    virtual bool keyWaiting() = 0;
    // True when typed characters beyond ASCII arrive as unicodeKey codes (a UTF-8 terminal).
    virtual bool unicodeKeys() const { return false; }
    // Hands the display back to normal use around a child program, and takes it again.
    virtual void suspend() {}
    virtual void resume() {}
};
