#pragma once
#include <cstdint>
#include <string>

#include "mail/message_list.h"

class Array;
class LoadedFolder;

// The messages of one reply file: the message list with the To column, an edit command and the
// reply pager.
class ReplyMessageListWindow : public MessageListWindow {
  public:
    ReplyMessageListWindow(Array& rows, LoadedFolder& folder, const std::string& name);

    // Re-edits the cursor's message; when the new version was queued the old one is marked
    // "D" and the cursor stands on the new last row. True when it was queued.
    bool editCurrent();

  protected:
    bool commandKey(int key) override;
    void readCurrent() override;
};

extern const char* const replyMessagesHelpLeft;
extern const char* const replyMessagesHelpRight;

// After a re-edited message was queued at the end of the folder's file, which was sizeBefore
// bytes long before: marks oldRow "D" and adds a row for the new record to the folder and to
// rows. False when the new record could not be read as a row; the old row is marked all the
// same when the file grew, and the rewrite at close carries the unread record over.
bool takeRequeuedMessage(LoadedFolder& folder, Array& rows, int oldRow, int64_t sizeBefore);
