/*
 * Draws the bottom-row key help and holds the switch that turns it off. display clears the row
 * behind the left text before it places the right one, and both go through the same "~" parser.
 */
#include "ui/help_line.h"

#include <cstring>

#include "ui/console.h"

namespace {
bool messageLineOn = true;
}

void setMessageLine(bool on) {
    messageLineOn = on;
}

bool messageLineEnabled() {
    return messageLineOn;
}

HelpLine::HelpLine() : Window(theScreen, 0, screenHeight() - 1, screenWidth(), 1, nullptr) {}

void writeWithHotkeys(Viewport& area, const char* text) {
    bool hot = false;
    area.setAttribute(MENU_TEXT);
    for (const char* p = text; *p; ++p) {
        if (*p == '~') {
            // The mark itself takes no cell.
            hot = !hot;
            area.setAttribute(hot ? MENU_HOTKEY : MENU_TEXT);
            continue;
        }
        // Never wraps: a one-row area would scroll.
        if (area.cursorColumn() > area.width()) break;
        area.writeChar(*p);
    }
    area.setAttribute(MENU_TEXT);
}

void HelpLine::display(const char* left, const char* right) {
    if (!messageLineOn) return;
    show();
    goTo(1, 1);
    setAttribute(MENU_TEXT);
    writeChar(' ');
    writeWithHotkeys(*this, left ? left : "");
    clearToEndOfRow();
    if (right && *right) {
        // Marks are left out of the count, or the text would start too far left. "~F1~ Help"
        // counts 7, so on 80 columns it starts at 73 and ends at 79.
        int visible = 0;
        for (const char* p = right; *p; ++p)
            if (*p != '~') ++visible;
        goTo(screenWidth() - visible - 1 + 1, 1);
        writeWithHotkeys(*this, right);
    }
}
