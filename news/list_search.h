#pragma once
#include "foundation/object.h"

class ListWindow;
class SearchBreak;

// Moves the list cursor to the next (previous) member that passes the test, starting with the
// member after (before) the cursor, or with the cursor's own member when testStart is set.
// Esc typed during the walk stops it; the keyboard is polled through `stop` (one of the walk's
// own when null), so a walk over many rows polls by time, not once a row. True when the cursor
// moved; nothing is redrawn.
bool findForward(ListWindow& list, TestFunction test, void* argument, bool testStart = false,
                 SearchBreak* stop = nullptr);
bool findBackward(ListWindow& list, TestFunction test, void* argument, bool testStart = false,
                  SearchBreak* stop = nullptr);
