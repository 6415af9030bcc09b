#pragma once
#include "foundation/object.h"

class ListWindow;

// Moves the list cursor to the next (previous) member that passes the test, starting with the
// member after (before) the cursor, or with the cursor's own member when testStart is set.
// Esc typed during the walk stops it. True when the cursor moved; nothing is redrawn.
bool findForward(ListWindow& list, TestFunction test, void* argument, bool testStart = false);
bool findBackward(ListWindow& list, TestFunction test, void* argument, bool testStart = false);
