#pragma once
#include <memory>
#include <string>

#include "news/article_list.h"

class LoadedFolder;

// The messages of one open folder, one row each (MessageRow, in file order), with the mail
// pager. The status letters the keys set go through the folder, which rewrites its file when
// it is closed.
class MessageListWindow : public ArticleListWindow {
  public:
    // rows hold one MessageRow per message of folder, in the same order.
    MessageListWindow(Array& rows, LoadedFolder& folder, const std::string& folderName);

    LoadedFolder& folder() const { return folder_; }
    // The cursor row's letter; folderModified follows the folder.
    void markDeleted();
    void markUnread();
    // "Save to folder" of the cursor's message; marked for deletion when it was saved.
    bool saveToOtherFolder();

  protected:
    bool commandKey(int key) override;
    void readCurrent() override;
    bool isUnread(const ArticleHeader& article) const override;
    std::unique_ptr<Pager> makePager() override;

  private:
    LoadedFolder& folder_;
};
