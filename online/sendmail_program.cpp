/*
 * Hands one message to a mail program through a pipe on its standard input and judges the outcome
 * by its exit status. sendmailArguments turns the setting into the words that runSendmail starts;
 * the message is then written, the pipe closed and the program waited for, in that order. Small
 * holder types close the descriptors and reap the child on every way out.
 */
#include "online/sendmail_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

// Sole owner of a descriptor; copying is forbidden because two owners would close the same number
// twice.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second reset, or the destructor after one, do nothing.
        fd_ = -1;
    }

  private:
    int fd_;
};

// A started child, waited for when its holder goes, so that no run leaves a zombie.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        int status;
        if (pid_ > 0) wait(status);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // May be called once; afterwards pid_ is -1 and the destructor does not wait again. An
    // interrupted wait is repeated.
    bool wait(int& status) {
        pid_t got;
        while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return got > 0;
    }

  private:
    pid_t pid_;
};

// A pipe may take only part of the bytes at a time, so the rest is offered again until none is
// left.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

std::vector<std::string> sendmailArguments(const std::string& setting) {
    std::vector<std::string> words;
    size_t position = 0;
    while ((position = setting.find_first_not_of(" \t", position)) != std::string::npos) {
        size_t end = setting.find_first_of(" \t", position);
        // For the last word end is npos: substr then runs to the end of the setting, and the next
        // search from npos finds nothing and ends the loop.
        words.push_back(setting.substr(position, end - position));
        position = end;
    }
    return words;
}

bool runSendmail(const std::vector<std::string>& argv, std::string_view message,
                 std::string& reason) {
    if (argv.empty()) {
        reason = "the sendmail setting names no program";
        return false;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    Descriptor readEnd(ends[0]), writeEnd(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard input stays open in the program, while both original ends close at
    // exec. It therefore holds no write end of its own and can see the end of the message.
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), STDIN_FILENO);
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so the message below uses that and not errno.
    int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        reason = "cannot run " + argv[0] + ": " + std::strerror(spawned);
        return false;
    }
    Child child(pid);
    // If we kept a read end, the pipe would still have a reader after the program had gone, and
    // writing to it once full would block for good.
    readEnd.reset();
    // A program that stops reading early has refused the message; its status says why.
    bool written = writeAll(writeEnd.get(), message);
    // Must come before the wait: the program reads until the end of its input, which arrives only
    // when this end is closed, so the two would wait for each other.
    writeEnd.reset();
    int status = 0;
    if (!child.wait(status)) {
        reason = argv[0] + " could not be waited for";
        return false;
    }
    if (WIFSIGNALED(status)) {
        reason = argv[0] + " was killed by signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    if (WEXITSTATUS(status) != 0) {
        reason = argv[0] + " failed with exit status " + std::to_string(WEXITSTATUS(status));
        return false;
    }
    // Checked last, because a signal or exit status tells more. Even status 0 does not count as
    // acceptance if part of the message was not written.
    if (!written) {
        reason = argv[0] + " did not read the whole message";
        return false;
    }
    return true;
}
