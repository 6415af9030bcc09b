#include "ui/dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/console.h"
#include "ui/form.h"

bool askYesNo(const char* question) {
    int length = int(std::strlen(question));
    Form form(theScreen, -1, -1, length + 6, 3, nullptr);
    form.show();
    form.goTo(2, 2);
    form.write(question);
    form.writeChar(' ');
    uint8_t answer = 0;
    form.addYesNoField(&answer);
    form.runForm(0);
    form.hide();
    return answer != 0;
}

void showNotice(const char* message) {
    int width = int(std::strlen(message)) + 4;
    Window notice(theScreen, -1, -1, width, 4, singleFrame);
    notice.setBorderRole(FORM_BORDER);
    notice.setTitleRole(FORM_TITLE);
    notice.setAttribute(FORM_TEXT);
    notice.show();
    notice.goTo(3, 2);
    notice.write(message);
    notice.setAttribute(FORM_ACTIVE);
    notice.goTo(width / 2 - 1, 4);
    notice.write(" OK ");
    readKey();
    notice.hide();
}

MessageBox::MessageBox() : Window(theScreen, 15, 10, 50, 3, singleFrame) {
    presetAttribute((*palette())[ALERT_TEXT]);
    setBorderRole(ALERT_BORDER);
    setTitleRole(ALERT_TITLE);
}

void MessageBox::report(const char* title, const char* text) {
    // The box may have been made before the configuration changed the palette.
    setPalette(theScreen.palette());
    presetAttribute((*palette())[ALERT_TEXT]);
    setTitle(title);
    show();
    goTo(2, 2);
    char cut[80];
    std::snprintf(cut, sizeof cut, "%s", text);
    write(cut);
    clearToEndOfRow();
    readKey();
}

namespace {
void reportFormatted(const char* title, const char* format, va_list arguments) {
    char text[80];
    std::vsnprintf(text, sizeof text, format, arguments);
    theMessageBox.report(title, text);
}
} // namespace

void showError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    reportFormatted(" Error ", format, arguments);
    va_end(arguments);
    theMessageBox.hide();
}

void showWarning(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    reportFormatted(" Warning ", format, arguments);
    va_end(arguments);
    theMessageBox.hide();
}

void showFatalError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char text[80];
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    theMessageBox.report(" Fatal Error ", text);
    stopConsole();
    std::fprintf(stderr, "%s\n", text);
    std::exit(1);
}
