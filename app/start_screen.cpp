#include "app/session_steps.h"

// paintStartScreen is the toolkit's start screen.

void showStartMailNotice() {}
