#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mail/folder_file.h"

class ArticleHeader;
struct UserProfile;

// A folder as loadFolder read it, with the status letters the user changes while it is open.
// Rows keep file order; each row holds one counted reference to its ArticleHeader, whose
// offset is its record's and whose status is its letter. The letters reach the file only
// through closeFolder.
class LoadedFolder {
  public:
    LoadedFolder() = default;
    ~LoadedFolder();
    LoadedFolder(const LoadedFolder&) = delete;
    LoadedFolder& operator=(const LoadedFolder&) = delete;

    const FolderFile& file() const { return file_; }
    int count() const { return int(rows_.size()); }
    // row in 0 .. count-1.
    ArticleHeader& message(int row) const { return *rows_[size_t(row)]; }
    // folderModified: a letter changed, or the folder holds a message with the letter "N".
    bool modified() const { return modified_; }
    bool hasDeleted() const;

    // The marks ignore a row outside the folder.
    // End of the message shown: "R", unless the letter is "D" or "A".
    void markRead(int row);
    // d, Del, and after a successful save to another folder.
    void markDeleted(int row);
    // m, Ins: blank, unread.
    void markUnread(int row);
    // Any letter, as the screens set it.
    void setStatus(int row, char status);

    // Adds a row for a record appended to the folder's end while it is open (a re-edited
    // queued message), the header's offset being the record's. Refused when the record does
    // not directly follow what was read: it then stays with the bytes the rewrite carries over.
    bool appendRecord(std::unique_ptr<ArticleHeader> header, int64_t recordEnd);

    // Bytes of the file that were read into rows, and the file's size at loading; what lies
    // between (a damaged record and what follows it) and what was appended later are carried
    // over unchanged by the rewrite.
    int64_t listedEnd() const { return listedEnd_; }
    int64_t loadedSize() const { return loadedSize_; }

  private:
    friend bool loadFolder(LoadedFolder& folder, const FolderFile& file);
    friend int closeFolder(LoadedFolder& folder, bool dropDeleted);
    void clear();
    void appendRow(std::unique_ptr<ArticleHeader> header);

    FolderFile file_;
    std::vector<ArticleHeader*> rows_;
    bool modified_ = false;
    int64_t listedEnd_ = 0;
    int64_t loadedSize_ = 0;
};

// Reads the folder's records into rows, up to the end, an end mark or the first bad record.
// False when the file cannot be opened (the folder then reads as empty).
bool loadFolder(LoadedFolder& folder, const FolderFile& file);

// Rewrites the folder when the list closes: rows marked "D" are left out when dropDeleted
// (the answer to "Delete mail messages?"), "N" becomes "O", other letters are written as they
// are (a reply file keeps its headers untouched). Nothing happens when nothing is dropped and
// no letter changed. The new file is complete on disk before it replaces the old one; a
// failure keeps the old file whole. Gives the folder's message count afterwards, or -1 when
// the rewrite failed. The rows are reloaded from the new file.
int closeFolder(LoadedFolder& folder, bool dropDeleted);

// Blank, "N" and "O" count as unread; n and p skip every other letter.
bool isUnread(const ArticleHeader& header);

// The message list shows the To column for reply files and for the folders named like the
// sent-mail or sent-news setting, ignoring letter case.
bool showsRecipientColumn(const FolderFile& file, const UserProfile& profile);
