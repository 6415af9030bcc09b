#include "app/session_steps.h"

// Filled in when the reply area exists.
void packRepliesAtExit() {}
