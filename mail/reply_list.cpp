#include "mail/reply_list.h"

#include "mail/folder_row_text.h"
#include "mail/mail_screens.h"
#include "mail/reply_area.h"
#include "mail/reply_list_messages.h"
#include "news/news_actions.h"
#include "news/session_state.h"
#include "store/message_store.h"
#include "store/user_profile.h"
#include "ui/console.h"
#include "ui/dialogs.h"
#include "ui/file_viewer.h"
#include "ui/help_line.h"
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
    HelpLine help;
    help.display(replyListHelpLeft, replyListHelpRight);
    show();
    goToFirst();
    for (;;) {
        int key = readKey();
        switch (key) {
        case KEY_ENTER:
        case ' ':
            if (FolderEntry* entry = currentEntry()) {
                openFolder(*entry);
                redraw();
            }
            break;
        case KEY_ESC:
            hide();
            return;
        case '!':
            newsActions().runShell();
            break;
        case KEY_F1:
            showNewsHelp();
            break;
        case KEY_DEL:
            deleteCurrent();
            break;
        default:
            handleKey(key);
        }
    }
}

void openReplyLists() {
    ReplyArea area = ReplyArea::of(*theUserProfile, *theMessageStore);
    // A failed unpack has been reported; whatever is queued already is still listed.
    prepareReplyArea(area);
    Array entries(32);
    for (std::string& name : listReplyFiles(area))
        entries.add(*new ReplyFileEntry(theUserProfile->repliesDir, std::move(name)));
    if (entries.count() == 0) {
        showNotice("No folders available");
        return;
    }
    // The folder list below may have a folder of its own open.
    FolderEntry* outerFolder = session.currentFolder;
    std::string outerPath = session.currentFolderPath;
    {
        ReplyListWindow list(entries);
        list.run();
    }
    session.currentFolder = outerFolder;
    session.currentFolderPath = outerPath;
}
