/*
 * Passes the mail, shell and help keys on to global functions, and builds and runs the command
 * line that opens a file in an outside program.
 */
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

int ProgramActions::openWithProgram(const std::string& command, const std::string& file) {
    // A command that names no %f gets it appended: "less" becomes "less %f".
    std::string withFile = command.find("%f") == std::string::npos ? command + " %f" : command;
    ExpandedCommand expanded = expandCommand(withFile, file, std::string());
    // With no words there is nothing to run, so -1 comes back without a program being started.
    if (expanded.words.empty()) return -1;
    return runProgram(expanded.words, std::string(), false);
}

void ProgramActions::showNewsHelp() {
    ::showNewsHelp();
}
