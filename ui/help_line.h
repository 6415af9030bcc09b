#pragma once
#include "ui/window.h"

// The one-row key help on the bottom screen row. Text between "~" marks is drawn in the
// hotkey colour.
class HelpLine : public Window {
  public:
    HelpLine();
    // Shows the line (when the message setting is on): left text from column 1, right text
    // ending in the second-to-last column.
    void display(const char* left, const char* right = "");
};

// The configuration's message setting: with it off no help line is shown and the list screens
// give the bottom row to their lists.
void setMessageLine(bool on);
bool messageLineEnabled();

// Writes text into the area up to its right edge, switching between menu-text and
// menu-hotkey at every "~".
void writeWithHotkeys(Viewport& area, const char* text);
