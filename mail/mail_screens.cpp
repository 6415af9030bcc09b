/*
 * Opens a mail folder as a message list and writes the letters set there back when the list
 * closes. openFolder records the folder in the session, loads it, makes a row for each message and
 * passes both to the entry's open; closeOpenFolder then rewrites the file and brings the entry's
 * count up to date. openInbox takes the same path with an entry of its own, and leaving a filled
 * INBOX draws the mail notice again.
 */
#include "mail/mail_screens.h"

#include "foundation/array.h"
#include "foundation/text_util.h"
#include "mail/compose_screens.h"
#include "mail/folder_list.h"
#include "mail/mail_folder.h"
#include "mail/message_list_row.h"
#include "news/session_state.h"
#include "store/user_profile.h"
#include "ui/dialogs.h"
#include "ui/viewport.h"

namespace {

bool isInbox(const FolderEntry& entry) {
    return equalsIgnoreCase(entry.name().c_str(), "INBOX");
}

// Rewrites the folder with the letters set while it was read; the entry keeps the new count.
void closeOpenFolder(FolderEntry& entry, LoadedFolder& folder) {
    bool drop = folder.hasDeleted() && askYesNo("Delete mail messages?");
    std::string path = folder.file().path();
    int count = closeFolder(folder, drop);
    // A negative count means the rewrite failed and says nothing about the messages, so the entry
    // counts them anew.
    if (count < 0) {
        showError("Cannot write file %s", path.c_str());
        entry.recount();
        return;
    }
    entry.setCount(count);
}

} // namespace

void showMailNotice() {
    InboxState state = checkInbox(theUserProfile->mailDir);
    theScreen.setAttribute(WINDOW_TEXT);
    theScreen.goTo(45, 8);
    theScreen.write(mailNoticeText(state).c_str());
    theScreen.clearToEndOfRow();
}

void openInbox() {
    FolderEntry inbox(theUserProfile->mailDir, "INBOX");
    openFolder(inbox);
    // inbox dies at the end of this function while the session still holds its address; a pointer
    // set to another folder meanwhile is kept.
    if (session.currentFolder == &inbox) session.currentFolder = nullptr;
}

void openFolder(FolderEntry& entry) {
    session.currentFolder = &entry;
    FolderFile file = entry.file();
    session.currentFolderPath = file.path();
    LoadedFolder folder;
    loadFolder(folder, file);
    session.folderModified = folder.modified();
    if (folder.count() == 0) {
        if (isInbox(entry))
            composeMail();
        else
            showNotice("Folder is empty");
        return;
    }
    session.currentGroup = nullptr;
    Array rows(folder.count() > 32 ? folder.count() : 32);
    for (int i = 0; i < folder.count(); ++i)
        rows.add(*new MessageRow(folder.message(i)));
    // The flag is global: the list's constructor and its rows read it, so it is set before open
    // and put back afterwards, or the next list would inherit this folder's column.
    bool wasRecipient = recipientColumn;
    recipientColumn = showsRecipientColumn(file, *theUserProfile);
    entry.open(folder, rows);
    recipientColumn = wasRecipient;
    session.currentArticle = nullptr;
    closeOpenFolder(entry, folder);
    if (isInbox(entry)) showMailNotice();
}
