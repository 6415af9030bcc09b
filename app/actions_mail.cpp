#include "app/program_actions.h"

#include "mail/external_command.h"
#include "mail/folder_list.h"
#include "mail/mail_screens.h"
#include "ui/console.h"
#include "ui/file_viewer.h"

void ProgramActions::openInbox() {
    ::openInbox();
}
void ProgramActions::openFolderList() {
    ::openFolderList();
}
void ProgramActions::openReplyLists() {}

// The terminal is handed back while the shell runs and repainted afterwards.
void ProgramActions::runShell() {
    suspendConsole();
    ::runShell();
    resumeConsole();
}

void ProgramActions::showNewsHelp() {
    ::showNewsHelp();
}
