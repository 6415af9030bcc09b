#pragma once

struct UserProfile;

// Every running kelp holds a shared lock on HOME/kelp/session.lock for its life. The one that
// starts alone (it gets the lock exclusively) first removes the temporary files that killed
// runs left: no other kelp can be writing them.
class SessionLock {
  public:
    explicit SessionLock(const UserProfile& profile);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    bool alone() const { return alone_; } // no other kelp ran when this one started

  private:
    int fd_ = -1;
    bool alone_ = false;
};

// The temporaries of Kelp's own rewrites under HOME: folders, the newsrc, the work files and
// the reply area (the read-article database keeps its own).
void removeTemporariesOfKilledRuns(const UserProfile& profile);
