/*
 * Asks for one name in a small form; the prompt is written first, because the column it leaves
 * decides the field's width.
 */
#include "news/name_form.h"

#include "ui/form.h"

bool askName(int width, const char* prompt, char* buffer, int maximum) {
    Form form(theScreen, -1, -1, width, 3, nullptr);
    form.show();
    form.goTo(2, 2);
    form.write(prompt);
    int fieldWidth = form.width() - form.formCursorColumn();
    form.addTextField(buffer, fieldWidth > 0 ? fieldWidth : 1, maximum);
    bool accepted = form.runForm(0);
    form.hide();
    return accepted && buffer[0] != '\0';
}
