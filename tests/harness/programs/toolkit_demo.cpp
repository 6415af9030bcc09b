// A small program built from the toolkit for the end-to-end tests: each mode runs one kind of
// window on the real terminal and writes what the user chose on the error output at the end.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/array.h"
#include "ui/console.h"
#include "ui/dialogs.h"
#include "ui/file_viewer.h"
#include "ui/form.h"
#include "ui/help_line.h"
#include "ui/keys.h"
#include "ui/list_window.h"
#include "ui/menu.h"
#include "ui/start_screen.h"
#include "ui/terminal_console.h"

namespace {
// Each mode appends its outcome here instead of printing it, because the terminal is showing
// windows until main closes the console.
std::string result;

// One list line made from its number. printOn writes up to 80 bytes including the final zero, so a
// caller's buffer must have at least that size.
class Row : public Object {
  public:
    explicit Row(int n) : n_(n) {}
    KELP_OBJECT_TYPE(Row)
    char* printOn(char* buffer) const override {
        std::snprintf(buffer, 80, "Item %03d  Some author name    Subject line number %d", n_, n_);
        return buffer;
    }

  private:
    int n_;
};

void runList(int count) {
    // Declared before the list window that refers to it, so it is destroyed after the window.
    Array rows;
    for (int i = 0; i < count; ++i)
        rows.add(*new Row(i));
    HelpLine help;
    help.display("~Enter~-Choose  ~F1~-Help", "~Esc~-Exit");
    ListWindow list(theScreen, 0, 0, screenWidth() - 2, screenHeight() - 3, rows);
    list.setTitle(" Items ");
    list.show();
    list.goToFirst();
    for (;;) {
        // Escape, Enter and F1 are dealt with here and never reach the list; other keys go to its
        // handleKey. After the F1 notice the loop goes on with the same list.
        int key = readKey();
        if (key == KEY_ESC) {
            result += "chosen: none\n";
            break;
        }
        if (key == KEY_ENTER) {
            char text[80];
            result += "chosen: " + std::string(list.currentMember().printOn(text)) + "\n";
            break;
        }
        if (key == KEY_F1) {
            showNotice("Help was asked for");
            continue;
        }
        list.handleKey(key);
    }
}

void runKeys() {
    theScreen.setAttribute(WINDOW_TEXT);
    theScreen.clear();
    theScreen.goTo(1, 1);
    theScreen.write("Press keys; X ends");
    for (int n = 0;; ++n) {
        int key = readKey();
        theScreen.goTo(1, 3);
        theScreen.writeFormatted("key %d: 0x%03X", n, key);
        // Without this, a shorter line would leave the end of the longer one before it on the
        // screen.
        theScreen.clearToEndOfRow();
        char line[32];
        std::snprintf(line, sizeof line, "0x%03X\n", key);
        result += line;
        // Tested after the key is recorded, so the X that ends the run is in the output too, as
        // 0x058.
        if (key == 'X') break;
    }
}

void runForm() {
    // The fields are given pointers to these locals, which hold the starting values and later the
    // answers, so they must outlive the form. Left unchanged, they print as name 'alt.test' count
    // 1234 subscribe 0 choice 1.
    char name[80] = "alt.test";
    int16_t count = 1234;
    uint8_t subscribe = 0;
    int16_t choice = 1;
    static const char* const labels[] = {"Subject", "Author", "Body", "All"};
    Form form(theScreen, -1, -1, 50, 9, " Options ");
    form.show();
    form.goTo(2, 2);
    form.write("Group: ");
    form.addTextField(name, 20, 79);
    form.goTo(2, 3);
    form.write("Count: ");
    form.addNumberField(&count, 6, 6);
    form.goTo(2, 4);
    form.write("Subscribe? ");
    form.addYesNoField(&subscribe);
    form.addField(*new RadioField(1, 5, &choice, 4, labels));
    bool accepted = form.runForm(0);
    char line[200];
    std::snprintf(line, sizeof line, "accepted %d name '%s' count %d subscribe %d choice %d\n",
                  accepted, name, count, subscribe, choice);
    result += line;
}

// Logs and leaves the menu open, so it can be chosen several times in one run; onSend also closes
// the menu.
void onCheck(Menu&) {
    result += "action: check\n";
}
void onSend(Menu& menu) {
    result += "action: send\n";
    closeMenu(menu);
}

void runMenu() {
    static const MenuItemSpec items[] = {
        {"~Abort", closeMenu, 0, 0},
        {"~Check spelling", onCheck, 0, 0},
        {"~Edit", nullptr, 0, 0},
        {"~Send", onSend, 0, 0},
    };
    // The 4 is the number of entries in items and must change with the table.
    PopupMenu menu(theScreen, 1, 1, 4, items);
    menu.run();
    result += "menu closed\n";
}

void runMessages() {
    theScreen.setAttribute(WINDOW_TEXT);
    theScreen.clear();
    showError("Cannot write file %s", "/a/rather/long/path/to/some/folder/that/wraps.txt");
    bool yes = askYesNo("Delete folder?");
    result += yes ? "answer: yes\n" : "answer: no\n";
    showNotice("No match found");
    // Added only once showNotice has returned, so the line shows that the program got past the
    // notice.
    result += "notice seen\n";
}

void runViewer(const char* path) {
    FileViewer viewer(theScreen, 1, 1, screenWidth() - 2, screenHeight() - 2);
    if (!viewer.open(path)) {
        result += "cannot open\n";
        return;
    }
    viewer.run();
    result += "viewer closed\n";
}

// Waits for one key so that the screen stays up until then, and adds nothing to the result.
void runStart() {
    writeStartScreen();
    readKey();
}
} // namespace

int main(int argc, char** argv) {
    // Takes the character set from the environment before the console is opened; other locale
    // categories, such as number format, stay at the C defaults.
    std::setlocale(LC_CTYPE, "");
    if (!openTerminalConsole(argv[0])) return 1;
    std::string mode = argc > 1 ? argv[1] : "list";
    if (mode == "list")
        runList(argc > 2 ? std::atoi(argv[2]) : 60);
    else if (mode == "keys")
        runKeys();
    else if (mode == "form")
        runForm();
    else if (mode == "menu")
        runMenu();
    else if (mode == "messages")
        runMessages();
    else if (mode == "viewer" && argc > 2)
        runViewer(argv[2]);
    else if (mode == "start")
        runStart();
    // The console is closed before the result is printed, so that the text does not land among the
    // windows. An unknown mode, or viewer without a path, runs nothing and prints an empty result.
    closeTerminalConsole();
    std::fputs(result.c_str(), stderr);
    return 0;
}
