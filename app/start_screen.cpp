#include "ui/start_screen.h"
#include "app/session_steps.h"

void paintStartScreen() {
    writeStartScreen();
}

void showStartMailNotice() {}
