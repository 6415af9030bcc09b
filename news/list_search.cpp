/*
 * Walks a list window's container from the cursor in one direction until a member passes the test,
 * and moves the cursor there. Each search makes its own iterator and counts the index along with
 * it, since setPosition takes both. The cursor stays where it was when the walk runs out of
 * members or is stopped.
 */
#include "news/list_search.h"

#include "foundation/container.h"
#include "news/search_pattern.h"
#include "ui/list_window.h"

namespace {

// A new iterator on the cursor's member: the container's iterators cannot be copied.
Iterator* iteratorAtCursor(const ListWindow& list) {
    Iterator* it = list.container().makeIterator();
    for (int i = 0; i < list.currentIndex() && it->isValid(); ++i)
        it->next();
    return it;
}

bool find(ListWindow& list, TestFunction test, void* argument, bool testStart, int direction,
          SearchBreak* stop) {
    SearchBreak own;
    SearchBreak& watch = stop ? *stop : own;
    Iterator* it = iteratorAtCursor(list);
    int index = list.currentIndex();
    if (!testStart && it->isValid()) {
        direction > 0 ? it->next() : it->previous();
        index += direction;
    }
    while (it->isValid()) {
        if (watch.check()) break;
        if (test(it->current(), argument)) {
            // On a match the iterator passes to the list and is not deleted here; the other way
            // out deletes it.
            list.setPosition(it, index);
            return true;
        }
        direction > 0 ? it->next() : it->previous();
        index += direction;
    }
    delete it;
    return false;
}

} // namespace

bool findForward(ListWindow& list, TestFunction test, void* argument, bool testStart,
                 SearchBreak* stop) {
    return find(list, test, argument, testStart, 1, stop);
}

bool findBackward(ListWindow& list, TestFunction test, void* argument, bool testStart,
                  SearchBreak* stop) {
    return find(list, test, argument, testStart, -1, stop);
}
