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

// The mail pager's key loop on the list's cursor message; returns when the user goes back to
// the list (or, with Esc, sets the list's leaveList first).
void runMailPager(MessageListWindow& list);
