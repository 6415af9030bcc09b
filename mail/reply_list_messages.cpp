/*
 * Runs the message list of one reply file and replaces a re-edited message by its new version.
 * Editing notes the file's size, lets the message be queued again, then compares sizes: only
 * growth proves that a new record exists, and only then is the old row given up and a row added
 * for the new one.
 */
#include "mail/reply_list_messages.h"

#include "foundation/array.h"
#include "mail/compose_screens.h"
#include "mail/mail_folder.h"
#include "mail/message_list_row.h"
#include "mail/reply_area.h"
#include "mail/reply_pager.h"
#include "news/session_state.h"
#include "ui/keys.h"

const char* const replyMessagesHelpLeft = "~Space~-Read  ~Del~-Delete  ~Alt-E~-Edit";
const char* const replyMessagesHelpRight = "~F1~-Help  ~Esc~-Folder list";

bool takeRequeuedMessage(LoadedFolder& folder, Array& rows, int oldRow, int64_t sizeBefore) {
    // Marked only when a new version is there to replace it.
    if (replyFileSize(folder.file().path()) <= sizeBefore) return false;
    bool added = addRequeuedMessage(folder, oldRow, sizeBefore);
    if (added) rows.add(*new MessageRow(folder.message(folder.count() - 1)));
    return added;
}

ReplyMessageListWindow::ReplyMessageListWindow(Array& rows, LoadedFolder& folder,
                                               const std::string& name)
    : MessageListWindow(rows, folder, name) {
    helpLeft = replyMessagesHelpLeft;
    helpRight = replyMessagesHelpRight;
}

bool ReplyMessageListWindow::editCurrent() {
    if (rowArray().count() == 0) return false;
    int row = currentIndex();
    // Must be taken before the edit, because the new record starts at this offset: if 1000 bytes
    // grow to 1400, it is read from byte 1000.
    int64_t sizeBefore = replyFileSize(folder().file().path());
    session.currentArticle = &rowArticle(row);
    if (!editQueuedMessage()) return false;
    takeRequeuedMessage(folder(), rowArray(), row, sizeBefore);
    session.folderModified = folder().modified();
    resetIndicatorRange();
    moveTo(rowArray().count() - 1);
    return true;
}

bool ReplyMessageListWindow::commandKey(int key) {
    switch (key) {
    case KEY_ALT_E:
        // Redrawn even when nothing was queued, since the editor may have drawn over the list.
        editCurrent();
        redraw();
        return true;
    case KEY_ALT_M: // no new mail from the reply lists
        return true;
    default:
        return MessageListWindow::commandKey(key);
    }
}

void ReplyMessageListWindow::readCurrent() {
    runReplyPager(*this);
}
