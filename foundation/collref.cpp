// Reference counting of container members.
#include <cstdio>
#include <cstdlib>

#include "foundation/object.h"

constinit NullObject NOOBJECT;

Object& Object::firstThat(TestFunction test, void* argument) {
    // A single object is its own only candidate; NOOBJECT tells Container::firstThat to go on to
    // the next member.
    return test(*this, argument) ? *this : NOOBJECT;
}

void Object::forEach(ActionFunction action, void* argument) {
    action(*this, argument);
}

char* Object::printOn(char* buffer) const {
    buffer[0] = '\0';
    return buffer;
}

int Object::release() {
    if (this == &NOOBJECT) {
        std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", "&obj != &NOOBJECT",
                     "collref", 29);
        std::fflush(stderr);
        std::abort();
    }
    // The count is kept in a local because delete ends the object's life: from 1, the object goes
    // and 0 is returned.
    int remaining = --references_;
    if (remaining == 0) delete this;
    return remaining;
}
