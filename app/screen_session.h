#pragma once

// How the console is brought up and shut down around the start-up sequence.

// Before the configuration is read: the colour or mono table, so that colour lines change the
// table the screen uses.
void chooseScreenPalette();
// After the configuration: opens the terminal (a display below 80 x 24 is refused on the error
// output, false), points the out-of-memory path, the store's error reports and the help
// viewer at the screen, and applies the message setting.
bool bringUpScreen(const char* programName);
// Gives the terminal back; the store's errors go to the error output again.
void shutDownScreen();
// After the exit sequence: a run ended by SIGTERM ends as killed by it, as its sender expects.
void endAsTerminatedIfAsked();
