/*
 * Turns the words of a colour line into one attribute byte and stores it where the role says.
 * applyColourLine reads three words, has parseColour make numbers of the last two, then tries the
 * pager roles, the header- prefix and the window role table in that order. Pager and header
 * colours go to the profile, window colours to the palette.
 */
#include "app/colour_setting.h"

#include <cstdint>

#include "foundation/config_line.h"
#include "foundation/text_util.h"
#include "store/user_profile.h"
#include "ui/palette.h"

namespace {

// The index is the number parseColour returns, so the order must stay as it is.
const char* const colourNames[16] = {
    "BLACK",    "BLUE",         "GREEN",    "CYAN",      "RED",        "MAGENTA",
    "BROWN",    "LIGHTGRAY",    "DARKGRAY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN",
    "LIGHTRED", "LIGHTMAGENTA", "YELLOW",   "WHITE",
};

struct WindowRole {
    const char* name;
    PaletteRole role;
};

const WindowRole windowRoles[] = {
    {"window-border", WINDOW_BORDER},
    {"window-title", WINDOW_TITLE},
    {"window-text", WINDOW_TEXT},
    {"list-border", LIST_BORDER},
    {"list-title", LIST_TITLE},
    {"list-text", LIST_TEXT},
    {"list-select", LIST_SELECT},
    {"form-border", FORM_BORDER},
    {"form-title", FORM_TITLE},
    {"form-text", FORM_TEXT},
    {"form-active", FORM_ACTIVE},
    {"form-inactive", FORM_INACTIVE},
    {"menu-border", MENU_BORDER},
    {"menu-text", MENU_TEXT},
    {"menu-select", MENU_SELECT},
    {"menu-hotkey", MENU_HOTKEY},
    {"menu-select-hotkey", MENU_SELECT_HOTKEY},
};

// An array rather than a pointer, so that sizeof headerPrefix - 1 is the prefix length, 7.
constexpr const char headerPrefix[] = "header-";

// Sets the colour of header lines named `field`, appending an entry while the table has room.
void setHeaderColour(UserProfile& profile, const std::string& field, uint8_t attribute) {
    // A field already listed is overwritten, whatever its case, so the later line wins even when
    // the table is full.
    for (auto& entry : profile.headerColours) {
        if (equalsIgnoreCase(entry.first.c_str(), field.c_str())) {
            entry.second = attribute;
            return;
        }
    }
    // Once maxHeaderColours entries exist, a new field is dropped silently.
    if (int(profile.headerColours.size()) < UserProfile::maxHeaderColours)
        profile.headerColours.emplace_back(field, attribute);
}

} // namespace

int parseColour(const std::string& word) {
    if (word.empty()) return -1;
    // A leading digit commits the word to being a number: "7x" gives -1 and is not looked up as a
    // name.
    if (word[0] >= '0' && word[0] <= '9') {
        int value = 0;
        for (char c : word) {
            if (c < '0' || c > '9') return -1;
            value = value * 10 + (c - '0');
            // Checked after each digit, so value never passes 159 and a long run of digits cannot
            // overflow it.
            if (value > 15) return -1;
        }
        return value;
    }
    for (int number = 0; number < 16; ++number)
        if (equalsIgnoreCase(word.c_str(), colourNames[number])) return number;
    return -1;
}

int windowRoleNamed(const std::string& word) {
    for (const WindowRole& entry : windowRoles)
        if (equalsIgnoreCase(word.c_str(), entry.name)) return entry.role;
    return -1;
}

void applyColourLine(LineTokenizer& tokens, UserProfile& profile, Palette& palette) {
    std::string role, foregroundWord, backgroundWord;
    if (!tokens.next(LineTokenizer::wordDelimiters, role) ||
        !tokens.next(LineTokenizer::wordDelimiters, foregroundWord) ||
        !tokens.next(LineTokenizer::wordDelimiters, backgroundWord))
        return;
    int foreground = parseColour(foregroundWord);
    int background = parseColour(backgroundWord);
    if (foreground < 0 || background < 0) return;
    // The background takes the high four bits and the foreground the low four: YELLOW on BLUE is 1
    // * 16 + 14 = 30.
    uint8_t attribute = uint8_t(background * 16 + foreground);

    const char* name = role.c_str();
    if (equalsIgnoreCase(name, "header"))
        profile.headerColour = attribute;
    else if (equalsIgnoreCase(name, "body"))
        profile.bodyColour = attribute;
    else if (equalsIgnoreCase(name, "quoted"))
        profile.quotedColour = attribute;
    else if (equalsIgnoreCase(name, "more"))
        profile.moreColour = attribute;
    else if (role.size() > sizeof headerPrefix - 1 && startsWithIgnoreCase(name, headerPrefix))
        setHeaderColour(profile, role.substr(sizeof headerPrefix - 1), attribute);
    else if (int entry = windowRoleNamed(role); entry >= 0)
        palette[entry] = attribute;
}
