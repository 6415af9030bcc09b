// The program-wide screen objects live in one file so that they are made in this order and
// destroyed in the reverse one: the message box is a window on theScreen.
#include "ui/dialogs.h"
#include "ui/viewport.h"

Viewport theScreen;
MessageBox theMessageBox;
