#pragma once
#include <string>

#include "mail/folder_list.h"

// The reply area's two message files, "mail" and "news", shown with the folder screens: the
// same list and message lists, with their own keys and an edit command.

// A reply file of the replies directory; its messages are listed with the To column and its
// rewrite keeps their headers as they are.
class ReplyFileEntry : public FolderEntry {
  public:
    // directory is the profile's replies directory; it is not copied.
    ReplyFileEntry(const std::string& directory, std::string name);
    void open(LoadedFolder& folder, Array& rows) override;
    FolderFile file() const override;
};

// The folder list's window over the reply files.
class ReplyListWindow : public FolderListWindow {
  public:
    explicit ReplyListWindow(Array& entries);
    // The key loop; returns on Esc.
    void run();

  protected:
    bool takeKey(int key) override;
    // The list is the reply area's two files: nothing to count again.
    void afterOpen() override {}
};

extern const char* const replyListHelpLeft;
extern const char* const replyListHelpRight;

// Prepares the reply area and lists its files until Esc; "No folders available" when nothing
// is queued.
void openReplyLists();
