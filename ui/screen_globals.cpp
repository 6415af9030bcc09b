// The program-wide screen objects live in one file so that they are made in a fixed order.
#include "ui/viewport.h"

Viewport theScreen;
