/*
 * Turns constant item tables into menu entries split around a "~" hotkey, and runs a popup of them
 * as a modal key loop. Arrow keys move selected_ and redraw, while Enter and a matching hotkey
 * both end in choose, which hands the menu to the entry's action. The loop stops once done_ is
 * set, either by Esc when mayEscape agrees or by an action that calls closeMenu.
 */
#include "ui/menu.h"

#include <cstring>

#include "foundation/text_util.h"
#include "ui/console.h"
#include "ui/keys.h"

namespace {
void doNothing(Menu&) {}

// The tail keeps the hotkey as its first character: "E~xit" gives head "E", tail "xit" and hotkey
// 'x'. A null action becomes doNothing, so choose can call it unchecked.
MenuItem makeItem(const MenuItemSpec& spec) {
    MenuItem item{"", "", spec.action ? spec.action : doNothing, spec.reserved1, spec.reserved2, 0};
    const char* label = spec.label ? spec.label : "";
    const char* mark = std::strchr(label, '~');
    if (!mark) {
        item.head = label;
        return item;
    }
    item.head.assign(label, size_t(mark - label));
    item.tail = mark + 1;
    item.hotkey = mark[1];
    return item;
}
} // namespace

void closeMenu(Menu& menu) {
    menu.setDone(true);
}

// The "~" takes no column: "E~xit" counts 1 + 3 = 4.
int Menu::widestOf(int count, const MenuItemSpec* specs) {
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        MenuItem item = makeItem(specs[i]);
        widest = std::max(widest, int(item.head.size() + item.tail.size()));
    }
    return widest;
}

Menu::Menu(Viewport& parent, int x, int y, int width, int height, int count,
           const MenuItemSpec* specs)
    : Window(parent, x, y, width, height, singleFrame) {
    for (int i = 0; i < count; ++i)
        items_.push_back(makeItem(specs[i]));
    widest_ = widestOf(count, specs);
}

void Menu::selectPrevious() {
    if (items_.empty()) return;
    selected_ = selected_ == 0 ? count() - 1 : selected_ - 1;
    drawItems();
}

void Menu::selectNext() {
    if (items_.empty()) return;
    selected_ = selected_ >= count() - 1 ? 0 : selected_ + 1;
    drawItems();
}

// The parent's origin is subtracted to turn screen coordinates into the parent's own. The 2 extra
// columns leave a blank on either side of the widest label.
PopupMenu::PopupMenu(Viewport& parent, int x, int y, int count, const MenuItemSpec* specs)
    : Menu(parent, x - parent.left(), y - parent.top(), widestOf(count, specs) + 2, count, count,
           specs) {
    setBorderRole(MENU_BORDER);
    setTitleRole(MENU_BORDER);
    presetAttribute((*palette())[MENU_TEXT]);
}

void PopupMenu::drawItems() {
    for (int i = 0; i < count(); ++i) {
        const MenuItem& it = items_[size_t(i)];
        bool chosen = i == selected_;
        goTo(1, i + 1);
        setAttribute(chosen ? MENU_SELECT : MENU_TEXT);
        writeChar(' ');
        write(it.head.c_str());
        if (it.hotkey) {
            setAttribute(chosen ? MENU_SELECT_HOTKEY : MENU_HOTKEY);
            writeChar(it.hotkey);
            setAttribute(chosen ? MENU_SELECT : MENU_TEXT);
            // Skips the tail's first character, already written in the hotkey colour.
            write(it.tail.c_str() + 1);
        }
        clearToEndOfRow();
    }
}

void PopupMenu::choose() {
    if (items_.empty()) return;
    drawItems();
    setCursorVisible(true);
    items_[size_t(selected_)].action(*this);
    setCursorVisible(false);
}

// When entries share a hotkey, the first one wins.
void PopupMenu::hotkey(int key) {
    if (key >= 128 || key <= 0) return;
    for (int i = 0; i < count(); ++i) {
        char h = items_[size_t(i)].hotkey;
        if (h && foldCase(h) == foldCase(char(key))) {
            selected_ = i;
            choose();
            return;
        }
    }
}

void PopupMenu::run() {
    setCursorVisible(false);
    show();
    drawItems();
    // Cleared on entry so that a menu closed earlier can run again.
    done_ = false;
    while (!done_) {
        int key = readKey();
        switch (key) {
        case KEY_BACKSPACE:
        case KEY_UP:
            selectPrevious();
            break;
        case ' ':
        case KEY_DOWN:
            selectNext();
            break;
        case KEY_ENTER:
            choose();
            break;
        case KEY_ESC:
            done_ = mayEscape();
            break;
        default:
            hotkey(key);
        }
    }
    hide();
    setCursorVisible(true);
}
