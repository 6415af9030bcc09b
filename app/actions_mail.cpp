#include "app/program_actions.h"

#include "mail/folder_list.h"
#include "mail/mail_screens.h"
#include "mail/reply_list.h"
#include "replies/external_command.h"
#include "ui/file_viewer.h"

void ProgramActions::openInbox() {
    ::openInbox();
}
void ProgramActions::openFolderList() {
    ::openFolderList();
}
void ProgramActions::openReplyLists() {
    ::openReplyLists();
}

// The child-program hook hands the terminal over while the shell runs.
void ProgramActions::runShell() {
    ::runShell();
}

void ProgramActions::showNewsHelp() {
    ::showNewsHelp();
}
