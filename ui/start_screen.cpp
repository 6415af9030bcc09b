/*
 * Paints the fixed start text on theScreen, setting the attribute before the clear so that the
 * blanked cells take the window-text colours too.
 */
#include "ui/start_screen.h"

#include <string>

#include "foundation/version.h"
#include "ui/viewport.h"

const char* const kelpNoticeLine = "Offline news and mail reader";

void writeStartScreen() {
    theScreen.setAttribute(WINDOW_TEXT);
    theScreen.clear();
    theScreen.goTo(45, 2);
    theScreen.write((std::string("Kelp version ") + kelpVersion).c_str());
    theScreen.goTo(45, 3);
    theScreen.write(kelpNoticeLine);
    theScreen.goTo(45, 5);
    theScreen.write("Press F1 for help");
}
