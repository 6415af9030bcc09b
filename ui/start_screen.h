#pragma once

// Clears theScreen in window-text and writes the program's name, version, notice line and the
// help hint from column 45 on rows 2, 3 and 5.
void writeStartScreen();

extern const char* const kelpNoticeLine;
