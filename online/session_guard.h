#pragma once
#include <string>

// Every running kelp holds a shared lock on HOME/kelp/session.lock. A program that works on
// the reply area while no kelp runs holds it exclusively for its whole run, so that a kelp
// started meanwhile waits until it is done.
class SessionGuard {
  public:
    explicit SessionGuard(const std::string& programDir);
    ~SessionGuard();
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;

    bool held() const { return fd_ >= 0; }
    bool kelpRuns() const { return kelpRuns_; } // when not held: a kelp holds the lock
    const std::string& failure() const { return failure_; }

  private:
    int fd_ = -1;
    bool kelpRuns_ = false;
    std::string failure_;
};
