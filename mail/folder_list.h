#pragma once
#include <string>

#include "foundation/array.h"
#include "mail/folder_file.h"
#include "ui/list_window.h"

class LoadedFolder;

// One folder file of the folder list, with its message count as last counted.
class FolderEntry : public Object {
  public:
    // directory is the profile's string of the directory holding the file; it is not copied.
    // The messages are counted at once.
    FolderEntry(const std::string& directory, std::string name);
    KELP_OBJECT_TYPE(FolderEntry)
    // Names are compared as they stand: on this file system "Work" and "work" are two folders.
    bool isEqual(const Object& other) const override;
    char* printOn(char* buffer) const override;
    // Shows the message list of the loaded folder over its rows; a reply file's entry shows
    // its own list.
    virtual void open(LoadedFolder& folder, Array& rows);
    virtual FolderFile file() const;

    const std::string& directory() const { return *directory_; }
    const std::string& name() const { return name_; }
    int count() const { return count_; }
    void setCount(int count) { count_ = count; }
    void recount();

  private:
    const std::string* directory_;
    std::string name_;
    int count_ = 0;
};

// The folders of the mail directory, left half of the screen.
class FolderListWindow : public ListWindow {
  public:
    explicit FolderListWindow(Array& entries);
    // The key loop; returns on Esc.
    void run();
    FolderEntry* currentEntry() const;
    // Asks "Delete folder?" and removes the file and its row.
    void deleteCurrent();
    // After a folder was read: counts again and takes in folders made meanwhile (saving to a
    // new folder) and drops those that are gone, keeping the cursor on its folder.
    void refresh();

  protected:
    // The key loop under the given help line.
    void runKeys(const char* helpLeft, const char* helpRight);
    // Keys a list built on this one binds or turns off; true when key was taken here.
    virtual bool takeKey(int) { return false; }
    // After a folder's messages were shown and left.
    virtual void afterOpen() { refresh(); }

  private:
    void moveTo(int index);
    Array& entries_;
};

// The folder list of the mail directory until Esc; "No folders available" when it is empty.
void openFolderList();
