/*
 * Ties the cell grid to one backend through a single shared ConsoleState. Changes to the grid
 * reach the display when presentScreen hands grid and cursor to the backend, which readKey does
 * before it waits. startConsole has to come first; without a backend, reading a key gives Esc and
 * presenting does nothing.
 */
#include "ui/console.h"

#include "ui/console_state.h"
#include "ui/keys.h"
#include "ui/viewport.h"

ConsoleState& consoleState() {
    // Built on the first call, so global objects constructed before main can already use it.
    static ConsoleState state;
    return state;
}

void startConsole(std::unique_ptr<ConsoleBackend> backend) {
    ConsoleState& state = consoleState();
    state.backend = std::move(backend);
    state.grid.resize(state.backend->width(), state.backend->height());
    state.current = nullptr;
    state.cursorColumn = state.cursorRow = 0;
    state.cursorVisible = true;
    resizeScreenArea(state.grid.width(), state.grid.height());
}

void stopConsole() {
    ConsoleState& state = consoleState();
    if (!state.backend) return;
    presentScreen();
    state.backend.reset();
}

ConsoleBackend* consoleBackend() {
    return consoleState().backend.get();
}

int screenWidth() {
    return consoleState().grid.width();
}

int screenHeight() {
    return consoleState().grid.height();
}

CellGrid& screenCells() {
    return consoleState().grid;
}

ScreenCursor screenCursor() {
    const ConsoleState& state = consoleState();
    ScreenCursor cursor;
    // A pending wrap leaves the column one past the edge; on an 80-column screen, 80 is shown as
    // 79.
    cursor.column = std::min(state.cursorColumn, state.grid.width() - 1);
    cursor.row = std::min(state.cursorRow, state.grid.height() - 1);
    cursor.visible = state.cursorVisible;
    return cursor;
}

void presentScreen() {
    ConsoleState& state = consoleState();
    if (state.backend) state.backend->present(state.grid, screenCursor());
}

int readKey() {
    ConsoleState& state = consoleState();
    // Without a display nobody can answer; Esc lets every modal loop unwind.
    if (!state.backend) return KEY_ESC;
    presentScreen();
    return state.backend->waitKey();
}

bool unicodeKeys() {
    ConsoleState& state = consoleState();
    return state.backend && state.backend->unicodeKeys();
}

bool userBreak() {
    ConsoleState& state = consoleState();
    if (!state.backend || !state.backend->keyWaiting()) return false;
    // The waiting key is consumed whatever it is, so a key other than Esc is gone after this call.
    return readKey() == KEY_ESC;
}

void suspendConsole() {
    ConsoleState& state = consoleState();
    if (!state.backend) return;
    presentScreen();
    state.backend->suspend();
}

void resumeConsole() {
    ConsoleState& state = consoleState();
    if (!state.backend) return;
    state.backend->resume();
    presentScreen();
}

void useMonochrome() {
    currentPalette = &monoTable;
    theScreen.setPalette(&monoTable);
}
