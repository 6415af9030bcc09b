// The program-wide objects. They are made before main in the order below and destroyed after
// it in reverse order; keep new ones in their place in this file.
#include "store/user_profile.h" // 1. quotePrefix: an inline variable, so made before what follows

#include "foundation/object.h" // 2. NOOBJECT: constant-initialised, it exists before all of these
#include "store/message_store.h"

#include "app/globals.h"

namespace {

MessageStore store;  // 3.
UserProfile profile; // 4.

// Points the layers at the program's objects for exactly as long as the objects live.
struct Registration {
    Registration() {
        theMessageStore = &store;
        theUserProfile = &profile;
    }
    ~Registration() {
        theMessageStore = nullptr;
        theUserProfile = nullptr;
    }
} registration;

} // namespace

// 5. theScreen and 6. theMessageBox live in ui/screen_globals.cpp, made there in that order;
// they need none of the objects above.

MessageStore& programStore() {
    return store;
}

UserProfile& programProfile() {
    return profile;
}
