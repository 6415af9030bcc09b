/*
 * Fetches a password either from the output of a program or from a private file, and hands over
 * the first line in both cases. For a program, splitWords makes the argument vector, Child runs it
 * with its output on a pipe, and the loop in passwordFromCommand gathers that output under one
 * deadline. The caller's password is assigned only after every check has passed; a failure leaves
 * it as it was and puts the reason in error.
 */
#include "online/password_source.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Tested before a block is appended, so the text can pass it by up to 511 bytes.
constexpr size_t maxPasswordBytes = 4096;

std::vector<std::string> splitWords(const std::string& command) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < command.size()) {
        size_t start = command.find_first_not_of(" \t", pos);
        if (start == std::string::npos) break;
        size_t end = command.find_first_of(" \t", start);
        if (end == std::string::npos) end = command.size();
        words.push_back(command.substr(start, end - start));
        pos = end;
    }
    return words;
}

// Cuts the text at its first newline and drops one carriage return before it: "abc\r\nrest"
// becomes "abc". False when nothing is left or a carriage return or NUL remains inside. The set of
// characters is built with an explicit length because it contains a NUL.
bool firstLine(std::string& text) {
    size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return !text.empty() && text.find_first_of(std::string("\r\0", 2)) == std::string::npos;
}

// A started child, killed and reaped unless it was waited for.
class Child {
  public:
    ~Child() {
        // The test matters: kill with -1 would signal every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool start(const std::vector<std::string>& words, int& readEnd, std::string& error) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the program; the copy that dup2 makes on
        // descriptor 1 does not inherit the flag.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error = std::string("cannot run nntp-password-command: ") + std::strerror(errno);
            return false;
        }
        // The pointers lead into words, which must stay unchanged until exec. The vector is built
        // before the fork, so the child need not allocate memory.
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) {
            error = std::string("cannot run nntp-password-command: ") + std::strerror(errno);
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        if (pid_ == 0) {
            // Without this the program would share our standard input and could wait for the
            // terminal or eat its input.
            int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) ::dup2(null, 0);
            ::dup2(fds[1], 1);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The caller owns this descriptor from here on and must close it.
        readEnd = fds[0];
        return true;
    }
    // The exit status, or -1 when it did not end normally.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // The process is reaped and its number may be given to another one, so the destructor must
        // not signal it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
};

} // namespace

bool passwordFromCommand(const std::string& command, std::string& password, std::string& error,
                         int timeoutSeconds) {
    std::vector<std::string> words = splitWords(command);
    if (words.empty()) {
        error = "nntp-password-command is empty";
        return false;
    }
    Child child;
    int fd = -1;
    if (!child.start(words, fd, error)) return false;
    std::string output;
    // One deadline for the whole output, so a program that prints a byte now and then cannot
    // extend it.
    std::time_t deadline = std::time(nullptr) + timeoutSeconds;
    char buffer[512];
    bool timedOut = false;
    for (;;) {
        int left = int(deadline - std::time(nullptr));
        pollfd entry{fd, POLLIN, 0};
        // With a limit of 60 seconds and 20 gone, poll waits at most 40000 ms. Once no time is
        // left the poll is skipped and the 0 counts as a timeout.
        int ready = left > 0 ? ::poll(&entry, 1, left * 1000) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Output past the limit is still read but dropped; otherwise the program could block on a
        // full pipe and never reach its exit.
        if (output.size() < maxPasswordBytes) output.append(buffer, size_t(got));
    }
    ::close(fd);
    if (timedOut) {
        error = "nntp-password-command " + words[0] + " did not finish within " +
                std::to_string(timeoutSeconds) + (timeoutSeconds == 1 ? " second" : " seconds");
        return false; // the child is killed as it goes
    }
    int status = child.wait();
    // The status is checked before the output, so a line printed by a program that then failed is
    // not taken as the password.
    if (status != 0) {
        error = "nntp-password-command " + words[0] + " failed" +
                (status == 127 ? std::string(" (cannot run it)")
                 : status > 0  ? " with status " + std::to_string(status)
                               : "");
        return false;
    }
    if (!firstLine(output)) {
        error = "nntp-password-command " + words[0] + " printed no password";
        return false;
    }
    password = std::move(output);
    return true;
}

bool passwordFromFile(const std::string& path, std::string& password, std::string& error) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use the
    // open descriptor, so they concern the very file that is read, even if the path is replaced
    // meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "cannot open nntp-password-file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0;
    // The mask 077 covers all group and other bits: mode 0640 leaves 040 and is refused, while
    // 0600 and 0400 pass.
    if (ok && (!S_ISREG(info.st_mode) || (info.st_mode & 077) != 0 || info.st_uid != ::geteuid())) {
        error = "nntp-password-file " + path +
                " must be a file of yours that only you can read (chmod 600 " + path + ")";
        ::close(fd);
        return false;
    }
    std::string text;
    char buffer[512];
    ssize_t got;
    while (ok && text.size() < maxPasswordBytes && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    ::close(fd);
    if (!ok || !firstLine(text)) {
        error = "nntp-password-file " + path + " holds no password";
        return false;
    }
    password = std::move(text);
    return true;
}
