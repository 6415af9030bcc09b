#include "replies/reply_area_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {
// The program is one thread; a second flock on another descriptor of the same directory
// would wait for the first forever.
int depth = 0;
int lockedDirectory = -1;
} // namespace

ReplyAreaLock::ReplyAreaLock(const std::string& directory) {
    if (depth++ > 0) return;
    outermost_ = true;
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) {
            ::close(fd);
            return;
        }
    lockedDirectory = fd;
}

ReplyAreaLock::~ReplyAreaLock() {
    --depth;
    if (!outermost_ || lockedDirectory < 0) return;
    int saved = errno;
    ::close(lockedDirectory);
    lockedDirectory = -1;
    errno = saved;
}
