/*
 * Holds an exclusive lock on a file in the program directory for as long as the object lives. The
 * constructor does not wait for the lock: on failure it records a reason, and the caller must
 * check before going on.
 */
#include "online/session_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SessionGuard::SessionGuard(const std::string& programDir) {
    ::mkdir(programDir.c_str(), 0700);
    std::string path = programDir + "/session.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        failure_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        // EWOULDBLOCK means that another open descriptor holds the lock; other errors are reported
        // as they are.
        kelpRuns_ = errno == EWOULDBLOCK;
        failure_ = kelpRuns_ ? "kelp is running; quit it first, it holds the reply area"
                             : "cannot lock " + path + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SessionGuard::~SessionGuard() {
    // Closing releases the lock. The system does the same when a process dies, so a file left
    // behind blocks nobody.
    if (fd_ >= 0) ::close(fd_);
}
