/*
 * Passes two start-up steps on to the screen code that draws them.
 */
#include "ui/start_screen.h"
#include "app/session_steps.h"
#include "mail/mail_screens.h"

void paintStartScreen() {
    writeStartScreen();
}

void showStartMailNotice() {
    showMailNotice();
}
