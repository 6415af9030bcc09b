#include "app/session_steps.h"

// Filled in when the news and mail screens exist.
void runFirstScreen(FirstScreen) {}
