/*
 * Runs one search key on the group list: the pattern's text is reused or asked for, compiled, and
 * tried on the group names by the list walk. The pattern is the one groupPattern() returns, and
 * its text is what ';' and ':' repeat. False means that the cursor did not move, whether the
 * prompt was left, the pattern did not compile or nothing matched.
 */
#include <cstring>

#include "news/group_list.h"
#include "news/list_search.h"
#include "news/name_form.h"
#include "news/search.h"
#include "news/search_pattern.h"
#include "news/session_state.h"
#include "store/usrgroup.h"
#include "ui/console.h"
#include "ui/dialogs.h"

namespace {

bool groupNameMatches(Object& member, void* argument) {
    auto* row = dynamic_cast<GroupRow*>(&member);
    if (!row) return false;
    const char* name = row->group().name();
    return static_cast<SearchPattern*>(argument)->matches(name, int(std::strlen(name)));
}

} // namespace

bool searchGroupList(ListWindow& list, int key) {
    SearchPattern& pattern = groupPattern();
    bool repeat = (key == ';' || key == ':') && pattern.text()[0] != '\0';
    if (!repeat && !askName(60, "Search for: ", pattern.text(), SearchPattern::maxText))
        return false;
    // Group names are always searched without regard to letter case.
    if (const char* error = pattern.compile(false)) {
        showNotice(error);
        return false;
    }
    SearchBreak watcher;
    WatchGuard guard(pattern, watcher);
    presentScreen();
    bool forward = key == '/' || key == ';';
    // A new pattern may match the cursor's own row; a repeat starts beside it, or it would find
    // the same row again.
    bool found = forward ? findForward(list, groupNameMatches, &pattern, !repeat, &watcher)
                         : findBackward(list, groupNameMatches, &pattern, !repeat, &watcher);
    if (!found) showNotice("No match found");
    return found;
}
