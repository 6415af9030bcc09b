/*
 * Takes the lock first and compares device and inode afterwards, because the path may come to name
 * another file during the wait; a mismatch starts over with a fresh handle.
 */
#include "mail/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool LockedFolderFile::open(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        file_.reset(std::fopen(path.c_str(), "rbe"));
        if (!file_) return false;
        int fd = ::fileno(file_.get());
        // A signal can interrupt the wait, so EINTR asks again.
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) return false;
        struct stat locked, named;
        if (::fstat(fd, &locked) != 0) return false;
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
            named.st_ino == locked.st_ino)
            return true;
    }
    file_.reset();
    return false;
}
