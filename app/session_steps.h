#pragma once
#include "app/options.h"

// The start-up and exit steps after the configuration, one call each, in the order runKelp
// makes them.

// Clears the screen in the window-text colour and writes the version, notice and help lines.
void paintStartScreen();
// The new-mail notice on row 8 of the start screen.
void showStartMailNotice();
// Runs the first screen until the user leaves it; the news path loads and saves the newsrc and
// the read-article database around the group list.
void runFirstScreen(FirstScreen choice);
// Builds REPLIES and runs the compress command, or removes a stale REPLIES. False when the
// reply packet could not be made (the failure was shown).
bool packRepliesAtExit();
