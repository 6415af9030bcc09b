#include "replies/external_command.h"

#include "store/error_report.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace {

ChildProgramHook* childHook = nullptr;

// Ctrl-C and Ctrl-\ typed while the child has the terminal belong to the child; the waiting
// reader ignores them, as system() does.
class IgnoreTerminalSignals {
  public:
    IgnoreTerminalSignals() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &oldInterrupt_);
        sigaction(SIGQUIT, &ignore, &oldQuit_);
    }
    ~IgnoreTerminalSignals() {
        sigaction(SIGINT, &oldInterrupt_, nullptr);
        sigaction(SIGQUIT, &oldQuit_, nullptr);
    }
    IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
    IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

  private:
    struct sigaction oldInterrupt_ = {};
    struct sigaction oldQuit_ = {};
};

class TerminalHandedOver {
  public:
    TerminalHandedOver() {
        if (childHook) childHook->suspend();
    }
    ~TerminalHandedOver() {
        if (childHook) childHook->resume();
    }
    TerminalHandedOver(const TerminalHandedOver&) = delete;
    TerminalHandedOver& operator=(const TerminalHandedOver&) = delete;
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

} // namespace

void setChildProgramHook(ChildProgramHook* hook) {
    childHook = hook;
}

ExpandedCommand expandCommand(const std::string& commandTemplate, const std::string& file,
                              const std::string& directory) {
    ExpandedCommand result;
    size_t lineLength = 0;
    std::string word;
    auto endWord = [&] {
        if (!word.empty()) result.words.push_back(std::move(word));
        word.clear();
    };
    size_t n = commandTemplate.size();
    for (size_t i = 0; i < n; ++i) {
        char c = commandTemplate[i];
        if (c == ' ') {
            endWord();
            ++lineLength;
        } else if (c != '%') {
            word += c;
            ++lineLength;
        } else if (i + 1 < n && commandTemplate[i + 1] == 'd') {
            word += directory;
            lineLength += directory.size();
            result.usesDirectory = true;
            ++i;
        } else if (i + 1 < n && commandTemplate[i + 1] == 'f') {
            word += file;
            lineLength += file.size();
            ++i;
        }
        // Any other "%" is dropped; the character after it is read on the next turn.
        if (lineLength > size_t(maxCommandLength)) {
            result.words.clear();
            return result;
        }
    }
    endWord();
    return result;
}

namespace {

// Runs the child with the terminal handed over; error is the spawn's or the wait's errno.
int spawnAndWait(std::vector<char*>& arguments, SpawnSetup& setup, int& error) {
    TerminalHandedOver handedOver;
    IgnoreTerminalSignals ignoring;
    pid_t child;
    // A failed chdir, open or exec in the child makes the spawn itself fail.
    error = posix_spawnp(&child, arguments[0], &setup.actions, &setup.attributes, arguments.data(),
                         environ);
    if (error != 0) return -1;
    int waitStatus;
    while (waitpid(child, &waitStatus, 0) < 0)
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    return statusOf(waitStatus);
}

} // namespace

int runProgram(const std::vector<std::string>& argv, const std::string& workingDirectory,
               bool discardOutput) {
    if (argv.empty()) return -1;
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& word : argv)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);

    SpawnSetup setup;
    if (!workingDirectory.empty() &&
        posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str()) != 0)
        return -1;
    if (discardOutput && posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO,
                                                          "/dev/null", O_WRONLY, 0) != 0)
        return -1;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);

    int error = 0;
    int status = spawnAndWait(arguments, setup, error);
    // Set after the terminal was taken back, whose repaint may touch errno.
    if (status < 0 && error) errno = error;
    return status;
}

int runCommand(const std::string& commandTemplate, const std::string& file,
               const std::string& directory, bool quiet) {
    ExpandedCommand command = expandCommand(commandTemplate, file, directory);
    if (command.words.empty()) {
        // Refused rather than cut, and said, so that an editor that never ran is not mistaken
        // for one that changed nothing.
        if (!commandTemplate.empty()) reportError("Command too long: %s", commandTemplate.c_str());
        return -1;
    }
    // Only the child moves to the directory; the reader's own working directory stays.
    std::string workingDirectory = (quiet && !command.usesDirectory) ? directory : std::string();
    if (quiet && !command.usesDirectory && directory.empty()) return -1;
    return runProgram(command.words, workingDirectory, quiet);
}

int runShell() {
    const char* program = std::getenv("COMSPEC");
    if (!program || !*program) program = std::getenv("SHELL");
    if (!program || !*program) program = "/bin/sh";
    return runProgram({program}, std::string(), false);
}
