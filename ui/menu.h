#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/window.h"

class Menu;
using MenuAction = void (*)(Menu& menu);

// A menu entry as the callers' constant tables give it; "~" marks the hotkey.
struct MenuItemSpec {
    const char* label;
    MenuAction action; // null: an action that does nothing
    intptr_t reserved1;
    intptr_t reserved2;
};

struct MenuItem {
    std::string head; // the label before the hotkey
    std::string tail; // the hotkey and what follows; empty without "~"
    MenuAction action;
    intptr_t reserved1, reserved2;
    char hotkey; // 0 without "~"
};

// A vertical menu run modally until an action calls closeMenu or Esc is pressed.
class Menu : public Window {
  public:
    Menu(Viewport& parent, int x, int y, int width, int height, int count,
         const MenuItemSpec* specs);
    ~Menu() override = default;

    virtual void drawItems() = 0;
    virtual void choose() = 0;
    virtual void hotkey(int key) = 0;
    virtual void selectPrevious();
    virtual void selectNext();
    virtual void run() = 0;
    // Asked before Esc ends the menu; a menu whose ending loses work asks the user first.
    virtual bool mayEscape() { return true; }

    int count() const { return int(items_.size()); }
    int selected() const { return selected_; }
    const MenuItem& item(int index) const { return items_[size_t(index)]; }
    bool done() const { return done_; }
    void setDone(bool done) { done_ = done; }

  protected:
    static int widestOf(int count, const MenuItemSpec* specs);
    std::vector<MenuItem> items_;
    int selected_ = 0;
    int widest_ = 0;
    bool done_ = false;
};

class PopupMenu : public Menu {
  public:
    // x, y: screen position of the first inside cell.
    PopupMenu(Viewport& parent, int x, int y, int count, const MenuItemSpec* specs);
    void drawItems() override;
    void choose() override;
    void hotkey(int key) override;
    void run() override;
};

// Ends the menu's key loop once the running action returns.
void closeMenu(Menu& menu);
