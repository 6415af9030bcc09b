#pragma once
#include <string>

#include "news/pager.h"

class MessageListWindow;

// The pager of a message list: the end of a message sets its letter "R" (unless it is "D" or
// "A") through the list's folder.
class MailPager : public Pager {
  public:
    MailPager(MessageListWindow& list, int left, int top, int width, int height);

  protected:
    std::string endOfMessage() override;

  private:
    MessageListWindow& list_;
};

// One mail pager session over the list's cursor message: run() returns when the user goes back
// to the list (or, with Esc, sets the list's leaveList first). A pager built on it binds or
// disables keys in takeKey; every other key is the mail pager's.
class MailPagerLoop {
  public:
    MailPagerLoop(MessageListWindow& list, const char* helpLeft, const char* helpRight);
    virtual ~MailPagerLoop() = default;
    MailPagerLoop(const MailPagerLoop&) = delete;
    MailPagerLoop& operator=(const MailPagerLoop&) = delete;

    void run();

  protected:
    // True when key was handled (or is to be ignored) here.
    virtual bool takeKey(int) { return false; }
    Pager& pager() { return pager_; }
    void finish() { done_ = true; }

  private:
    // After a cursor move: the message there, or back to the list when there was none.
    void showNext(bool moved);
    void handle(int key);

    MessageListWindow& list_;
    Pager& pager_;
    const char* helpLeft_;
    const char* helpRight_;
    bool done_ = false;
};

void runMailPager(MessageListWindow& list);
