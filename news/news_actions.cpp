/*
 * Keeps the installed actions, falling back to an object whose operations do nothing.
 */
#include "news/news_actions.h"

namespace {

NewsActions doNothing;
NewsActions* installed = &doNothing;

} // namespace

NewsActions& newsActions() {
    return *installed;
}

void setNewsActions(NewsActions* actions) {
    installed = actions ? actions : &doNothing;
}
