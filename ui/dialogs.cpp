#include "ui/dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/utf8.h"
#include "ui/console.h"
#include "ui/display_text.h"
#include "ui/form.h"

namespace {
// The program's own texts are ASCII; what else reaches a dialog (a file name typed or taken
// from a message, a program's name) is drawn as UTF-8 when it is valid UTF-8.
DisplayText dialogText(const char* text) {
    std::string_view bytes(text);
    bool utf8 = !isAscii(bytes) && isValidUtf8(bytes);
    return {std::string(bytes), utf8 ? TextKind::Utf8 : TextKind::PcBytes};
}
} // namespace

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
    DisplayText text = dialogText(message);
    int width = displayWidth(text.bytes, text.kind) + 4;
    Window notice(theScreen, -1, -1, width, 4, singleFrame);
    notice.setBorderRole(FORM_BORDER);
    notice.setTitleRole(FORM_TITLE);
    notice.setAttribute(FORM_TEXT);
    notice.show();
    notice.goTo(3, 2);
    notice.writeText(text.bytes, text.kind);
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
    DisplayText shown = dialogText(text);
    if (shown.kind == TextKind::Utf8)
        shown.bytes.resize(utf8CutPoint(shown.bytes, 79));
    else if (shown.bytes.size() > 79)
        shown.bytes.resize(79);
    writeText(shown.bytes, shown.kind);
    clearToEndOfRow();
    readKey();
}

namespace {
void reportFormatted(const char* title, const char* format, va_list arguments) {
    // Room for 79 characters of UTF-8; report cuts the text to what the box shows.
    char text[80 * 4];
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
