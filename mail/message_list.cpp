/*
 * Turns the keys of an open folder's message list into letters on its messages, and starts the
 * mail pager on the cursor's message. commandKey picks the action, the mark methods pass the
 * cursor's row number to the folder, and the session's modified flag is copied from the folder
 * after each change. A row number serves as the message number, so rows and folder must stay in
 * step.
 */
#include "mail/message_list.h"

#include "mail/compose_screens.h"
#include "mail/folder_row_text.h"
#include "mail/mail_folder.h"
#include "mail/mail_pager.h"
#include "mail/message_list_row.h"
#include "news/saving.h"
#include "news/session_state.h"
#include "ui/console.h"
#include "ui/file_viewer.h"
#include "ui/help_line.h"
#include "ui/keys.h"

MessageListWindow::MessageListWindow(Array& rows, LoadedFolder& folder,
                                     const std::string& folderName)
    : ArticleListWindow(rows), folder_(folder) {
    // The title is chosen once, here, so recipientColumn must have its value before the window is
    // built.
    if (recipientColumn) setTitle(recipientListTitle().c_str());
    frameName = folderName;
    helpLeft = "~Space~-Read  ~Del~-Delete  ~Alt-M~-Send mail";
    helpRight = "~F1~-Help  ~Esc~-Folder list";
}

bool MessageListWindow::isUnread(const ArticleHeader& article) const {
    return ::isUnread(article);
}

std::unique_ptr<Pager> MessageListWindow::makePager() {
    // With the message line enabled the pager gives up one row: a screen of 25 rows leaves it 24.
    int height = screenHeight() - (messageLineEnabled() ? 1 : 0);
    return std::make_unique<MailPager>(*this, 0, 0, screenWidth(), height);
}

void MessageListWindow::markDeleted() {
    if (container().count() == 0) return;
    folder_.markDeleted(currentIndex());
    session.folderModified = folder_.modified();
}

void MessageListWindow::markUnread() {
    if (container().count() == 0) return;
    folder_.markUnread(currentIndex());
    session.folderModified = folder_.modified();
}

bool MessageListWindow::saveToOtherFolder() {
    // The count is tested first, so an empty list never reaches saveToFolder; when nothing was
    // saved the message keeps its letter.
    if (container().count() == 0 || !saveToFolder()) return false;
    markDeleted();
    return true;
}

bool MessageListWindow::commandKey(int key) {
    switch (key) {
    case KEY_ALT_O:
        if (saveToOtherFolder()) redraw();
        return true;
    case KEY_ALT_M:
        composeMail();
        return true;
    case KEY_F1:
        showMailHelp();
        return true;
    case KEY_INS:
        // The letter is set before the cursor moves, since markUnread works on the current row.
        markUnread();
        nextArticle();
        redraw();
        return true;
    case KEY_DEL:
        markDeleted();
        nextArticle();
        redraw();
        return true;
    default:
        return false;
    }
}

void MessageListWindow::readCurrent() {
    runMailPager(*this);
}
