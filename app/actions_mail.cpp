#include "app/program_actions.h"

void ProgramActions::openInbox() {}
void ProgramActions::openFolderList() {}
void ProgramActions::openReplyLists() {}
void ProgramActions::runShell() {}
void ProgramActions::showNewsHelp() {}
