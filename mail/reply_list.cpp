/*
 * Shows the queued reply files through the shared folder screens. openReplyLists prepares the
 * reply area, makes an entry of each file name found there and runs a window over those entries;
 * opening an entry runs a message list over the folder and rows it was handed. The session's
 * current folder is shared with the screen that called, so it is saved before the window runs and
 * put back afterwards.
 */
#include "mail/reply_list.h"

#include "mail/folder_row_text.h"
#include "mail/mail_screens.h"
#include "mail/reply_area.h"
#include "mail/reply_list_messages.h"
#include "news/session_state.h"
#include "store/message_store.h"
#include "store/user_profile.h"
#include "ui/dialogs.h"
#include "ui/file_viewer.h"
#include "ui/keys.h"

const char* const replyListHelpLeft = "~Space~-List messages";
const char* const replyListHelpRight = "~Esc~-Exit";

ReplyFileEntry::ReplyFileEntry(const std::string& directory, std::string name)
    : FolderEntry(directory, std::move(name)) {}

void ReplyFileEntry::open(LoadedFolder& folder, Array& rows) {
    ReplyMessageListWindow list(rows, folder, name());
    list.run();
}

FolderFile ReplyFileEntry::file() const {
    return FolderFile{directory(), name(), true};
}

ReplyListWindow::ReplyListWindow(Array& entries) : FolderListWindow(entries) {
    setTitle(replyListTitle(width()).c_str());
}

void ReplyListWindow::run() {
    runKeys(replyListHelpLeft, replyListHelpRight);
}

bool ReplyListWindow::takeKey(int key) {
    switch (key) {
    case KEY_F1:
        showNewsHelp();
        return true;
    case KEY_ALT_R: // not bound here: only the list's own keys
    case KEY_ALT_M:
        handleKey(key);
        return true;
    default:
        return false;
    }
}

void openReplyLists() {
    ReplyArea area = ReplyArea::of(*theUserProfile, *theMessageStore);
    // A failed unpack has been reported; whatever is queued already is still listed.
    prepareReplyArea(area);
    Array entries(32);
    for (std::string& name : listReplyFiles(area))
        entries.add(*new ReplyFileEntry(theUserProfile->repliesDir, std::move(name)));
    // Leaves before the session is touched, so this path has nothing to restore.
    if (entries.count() == 0) {
        showNotice("No folders available");
        return;
    }
    // The folder list below may have a folder of its own open.
    FolderEntry* outerFolder = session.currentFolder;
    std::string outerPath = session.currentFolderPath;
    {
        // The inner block destroys the window before the session fields are restored, so the
        // restored values are the last ones written.
        ReplyListWindow list(entries);
        list.run();
    }
    session.currentFolder = outerFolder;
    session.currentFolderPath = outerPath;
}
