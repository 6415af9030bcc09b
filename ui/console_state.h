#pragma once
// Internal to the console and the viewports: the state they share.
#include <memory>

#include "ui/cell_grid.h"
#include "ui/console_backend.h"

class Viewport;

// cursorColumn may stand one past the current area's right edge (a pending wrap).
struct ConsoleState {
    CellGrid grid;
    std::unique_ptr<ConsoleBackend> backend;
    Viewport* current = nullptr;
    int cursorColumn = 0; // screen cells from 0
    int cursorRow = 0;
    uint8_t attribute = 0x07;
    bool cursorVisible = true;
};

ConsoleState& consoleState();
void resizeScreenArea(int width, int height);
