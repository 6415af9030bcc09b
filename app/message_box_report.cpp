/*
 * Shows store errors and notices in dialogs; "%s" keeps percent signs in an error text literal.
 */
#include "app/message_box_report.h"

#include "ui/dialogs.h"

void MessageBoxReport::showError(const char* text) {
    ::showError("%s", text);
}

void MessageBoxReport::showNotice(const char* text) {
    ::showNotice(text);
}
