#pragma once
#include "ui/window.h"

// The small modal dialogs of every screen.

// A yes/no question; y or n answer at once, Space toggles, Enter takes what is shown, Esc is no.
bool askYesNo(const char* question);
// A message acknowledged with any key.
void showNotice(const char* message);

// The program-wide box for error reports, on theScreen at x 15, y 10, 50 x 3 inside.
class MessageBox : public Window {
  public:
    MessageBox();
    // Shows the text under the title and waits for a key; the text is cut to 79 characters and
    // continues on the third row when it is longer than the middle one.
    void report(const char* title, const char* text);
};

extern MessageBox theMessageBox;

void showError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void showWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows the text, waits for a key, puts the terminal back and ends the program with status 1.
[[noreturn]] void showFatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
