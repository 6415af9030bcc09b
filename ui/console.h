#pragma once
#include <memory>

#include "ui/cell_grid.h"
#include "ui/console_backend.h"

// The console: Kelp's own cell grid and the backend that shows it.

// Takes the backend, sizes the grid and theScreen to it and clears both. The palette of
// theScreen is left to the caller (see useMonochrome).
void startConsole(std::unique_ptr<ConsoleBackend> backend);
// Shows the final grid and drops the backend.
void stopConsole();
ConsoleBackend* consoleBackend();

int screenWidth();
int screenHeight();
CellGrid& screenCells();
ScreenCursor screenCursor();

// Sends the grid to the display; done before every wait for a key.
void presentScreen();
// Waits for a key: the pending screen changes are shown once, then the key is read.
int readKey();
// True when typed characters come as unicodeKey codes: text typed into fields is then UTF-8.
bool unicodeKeys();
// False at once when no key waits; otherwise reads it and tells whether it was Esc.
bool userBreak();
// Around a child program: the display goes back to normal use and is repainted afterwards.
void suspendConsole();
void resumeConsole();

// theScreen and currentPalette take the mono table.
void useMonochrome();
