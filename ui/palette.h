#pragma once
#include <cstdint>

// Colour roles: the index of each attribute byte in a Palette.
enum PaletteRole : int {
    WINDOW_BORDER,
    WINDOW_TITLE,
    WINDOW_TEXT,
    MENU_BORDER,
    MENU_TITLE,
    MENU_TEXT,
    MENU_SELECT,
    MENU_HOTKEY,
    MENU_SELECT_HOTKEY,
    FORM_BORDER,
    FORM_TITLE,
    FORM_TEXT,
    FORM_ACTIVE,
    FORM_INACTIVE,
    ALERT_BORDER,
    ALERT_TITLE,
    ALERT_TEXT,
    LIST_BORDER,
    LIST_TITLE,
    LIST_TEXT,
    LIST_SELECT,
    PALETTE_ROLES
};

// An attribute byte is background * 16 + foreground.
struct Palette {
    uint8_t role[PALETTE_ROLES];
    uint8_t operator[](int r) const { return role[r]; }
    uint8_t& operator[](int r) { return role[r]; }
};

extern Palette colourTable;
extern Palette monoTable;
// The table theScreen and every new area use; the configuration writes into it.
extern Palette* currentPalette;
