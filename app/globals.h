#pragma once

struct MessageStore;
struct UserProfile;

// The program's one message store and user profile (theMessageStore and theUserProfile point
// at them while they exist).
MessageStore& programStore();
UserProfile& programProfile();
