#pragma once
#include <string>
#include <vector>

// Outside programs: the editor, the spell checker, the packet commands and the shell.
// Programs are started with an argument vector and a PATH search; no shell ever sees the
// command line, so a file name or message text cannot change what is run.

// The screen layer hands the terminal back before every child program and takes it again
// afterwards (repainting its screen). Without a hook children simply run.
class ChildProgramHook {
  public:
    virtual ~ChildProgramHook() = default;
    virtual void suspend() = 0;
    virtual void resume() = 0;
};
void setChildProgramHook(ChildProgramHook* hook);

// Longest expanded command line accepted; a longer one is refused rather than cut.
constexpr int maxCommandLength = 127;

struct ExpandedCommand {
    std::vector<std::string> words; // program first; empty when the template was refused
    bool usesDirectory = false;     // the template has "%d"
};

// Splits the template at blanks, then expands each word: "%f" the file, "%d" the directory,
// "%" before any other character is dropped and that character read again. Refused (no words)
// when the line, as the blanks of the template leave it, would exceed maxCommandLength.
ExpandedCommand expandCommand(const std::string& commandTemplate, const std::string& file,
                              const std::string& directory);

// Runs the expanded template and waits. A quiet run sends the child's standard output to
// /dev/null and, when the template has no "%d", runs the child in `directory`. Gives the exit
// status (128 + signal number for a child killed by a signal), or -1 when nothing could be
// run: refused template, no such program, or a directory that cannot be entered (errno then
// says why, but for a refused template, which is reported here).
int runCommand(const std::string& commandTemplate, const std::string& file,
               const std::string& directory, bool quiet);

// The command interpreter: COMSPEC, else SHELL, else /bin/sh, with its name as its only
// argument. Gives its status as runCommand does.
int runShell();

// The common core: runs argv[0] found along PATH, optionally in workingDirectory (empty: the
// current one) and with standard output on /dev/null.
int runProgram(const std::vector<std::string>& argv, const std::string& workingDirectory,
               bool discardOutput);
