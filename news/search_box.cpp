#include <memory>

#include "news/search.h"
#include "ui/console.h"
#include "ui/window.h"

namespace {

struct SearchingBox {
    std::unique_ptr<Window> window;
    int screenWidth = 0, screenHeight = 0; // the screen it was centred on
};

SearchingBox& searchingBox() {
    static SearchingBox box;
    return box;
}

} // namespace

void showSearchingBox() {
    SearchingBox& made = searchingBox();
    // Made again only if the screen changed size since, so that it stays centred.
    if (!made.window || made.screenWidth != theScreen.width() ||
        made.screenHeight != theScreen.height()) {
        made.window = std::make_unique<Window>(theScreen, -1, -1, 14, 3, singleFrame);
        made.screenWidth = theScreen.width();
        made.screenHeight = theScreen.height();
    }
    Window* box = made.window.get();
    box->setPalette(theScreen.palette());
    box->setBorderRole(FORM_BORDER);
    box->setAttribute(FORM_TEXT);
    box->show();
    box->goTo(2, 2);
    box->write("Searching...");
    // Nothing else reaches the display until the walk waits for a key.
    presentScreen();
}

void hideSearchingBox() {
    if (searchingBox().window) searchingBox().window->hide();
}
