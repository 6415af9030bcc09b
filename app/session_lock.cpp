/*
 * Holds a lock on one file for a whole run and clears temporaries that killed runs left behind.
 * The constructor first tries for an exclusive lock; getting it means no other run holds the file,
 * so the cleanup can go ahead. It then changes to a shared lock, kept until the destructor closes
 * the descriptor, which makes runs starting meanwhile skip the cleanup.
 */
#include "app/session_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "store/file_rewrite.h"
#include "store/status_marks.h"
#include "store/user_profile.h"

namespace {

// Retries when a signal interrupts the wait; any other error gives false.
bool lockAs(int fd, int operation) {
    while (::flock(fd, operation) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a symbolic link to a file is refused here.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isReplyAreaTarget(const std::string& target) {
    for (const char* name : {"mail", "news", "MAIL.MSG", "NEWS.MSG"}) {
        // With base "news", the names "news" and "news~1" match, while "newsrc" does not.
        std::string base = name;
        // A reply file itself, or the staging file of a move onto it.
        if (target == base || target.compare(0, base.size() + 1, base + "~") == 0) return true;
    }
    return false;
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // A bare name lies in the current directory, and "/x" in "/" rather than in an empty path.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

SessionLock::SessionLock(const UserProfile& profile) {
    std::string path = profile.programDir + "/session.lock";
    // O_CLOEXEC keeps programs started by this one from inheriting the descriptor and holding the
    // lock after the run ends.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    // LOCK_NB makes this fail at once, instead of waiting, while another run holds its lock.
    alone_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    if (alone_) removeTemporariesOfKilledRuns(profile);
    // Gives up the exclusive lock, or waits for a run that is still cleaning up; after this,
    // several runs can hold the lock together.
    if (!lockAs(fd_, LOCK_SH)) {
        ::close(fd_);
        fd_ = -1;
    }
}

SessionLock::~SessionLock() {
    if (fd_ >= 0) ::close(fd_);
}

// The constructor calls this only under the exclusive lock, since a live run's temporaries could
// be in use. Each filter is given a target name and says whether leftovers for it may go.
void removeTemporariesOfKilledRuns(const UserProfile& profile) {
    removeLeftReplacements(profile.mailDir, [&](const std::string& folder) {
        return isFolderName(folder) && isRegularFile(profile.mailDir + "/" + folder);
    });
    removeLeftReplacements(profile.programDir, [](const std::string& target) {
        return target == "newsrc" || target == "letter" || target == "article" ||
               target == "message";
    });
    removeLeftReplacements(profile.repliesDir, isReplyAreaTarget);
    if (profile.reply && !profile.reply->empty())
        removeLeftReplacements(directoryOf(*profile.reply),
                               [](const std::string& target) { return target == ".kelp-probe"; });
}
