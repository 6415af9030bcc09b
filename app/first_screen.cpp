#include "app/session_steps.h"

#include "mail/folder_list.h"
#include "mail/mail_screens.h"
#include "news/group_list.h"

// The mail-only starts neither read nor write the newsrc and the read-article database.
void runFirstScreen(FirstScreen choice) {
    switch (choice) {
    case FirstScreen::news:
        runNewsReading();
        break;
    case FirstScreen::folderList:
        openFolderList();
        break;
    case FirstScreen::inbox:
        openInbox();
        break;
    }
}
