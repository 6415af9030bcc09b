/*
 * Defines the two process-wide pointers, null until something assigns them.
 */
#include "store/message_store.h"
#include "store/user_profile.h"

MessageStore* theMessageStore = nullptr;
UserProfile* theUserProfile = nullptr;
