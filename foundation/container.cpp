/*
 * Both walks call the same method on the members, so containers inside containers are handled
 * depth first.
 */
#include "foundation/container.h"

#include <memory>

Object& Container::firstThat(TestFunction test, void* argument) {
    std::unique_ptr<Iterator> it(makeIterator());
    for (; it->isValid(); it->next()) {
        Object& found = it->current().firstThat(test, argument);
        // This may be an object nested deeper, not the direct member.
        if (!isNull(found)) return found;
    }
    return NOOBJECT;
}

void Container::forEach(ActionFunction action, void* argument) {
    std::unique_ptr<Iterator> it(makeIterator());
    for (; it->isValid(); it->next())
        it->current().forEach(action, argument);
}
