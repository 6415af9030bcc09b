#include "app/session_steps.h"

// Filled in when the console exists; until then the start-up goes on without a screen.
void paintStartScreen() {}

void showStartMailNotice() {}
