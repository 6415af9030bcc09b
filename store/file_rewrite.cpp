/*
 * Replaces whole files so that a reader finds either the old or the new contents under the name.
 * rewriteFile first compares the file on disk with the wanted bytes and, unless they match, takes
 * a ReplacementFile through construction, write and commit. Within that class a null file_ makes
 * write and commit refuse, and an empty temporary_ means there is nothing to unlink; the
 * destructor's abandon relies on both. The constructor's name pattern and replacementTarget, by
 * which removeLeftReplacements finds leftovers, must change together.
 */
#include "store/file_rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

namespace {

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Cleaning up after a failure must not hide its cause.
void unlinkKeepingErrno(const std::string& path) {
    int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

bool holdsExactly(const std::string& path, std::string_view contents, mode_t mode) {
    // With O_NOFOLLOW a symbolic link counts as different, even if the file behind it has the
    // right bytes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info;
    bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                (info.st_mode & 07777) == mode && info.st_size == off_t(contents.size());
    std::vector<char> buffer(1 << 16);
    for (size_t at = 0; same && at < contents.size();) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read of 0 means the file shrank after fstat. The size test comes before compare, so a
        // file that grew is also reported as different.
        if (got <= 0 || size_t(got) > contents.size() - at ||
            contents.compare(at, size_t(got), std::string_view(buffer.data(), size_t(got))) != 0)
            same = false;
        else
            at += size_t(got);
    }
    ::close(fd);
    return same;
}

} // namespace

ReplacementFile::ReplacementFile(const std::string& target, mode_t mode) : target_(target) {
    size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = directory + "/." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC); // mkstemp makes it 0600
    if (fd < 0) return;
    temporary_ = buffer.data();
    // fchmod sets the mode exactly, whereas a mode given at creation would be narrowed by the
    // umask.
    if ((mode == 0600 || ::fchmod(fd, mode) == 0) && (file_ = ::fdopen(fd, "w+b"))) return;
    int saved = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    errno = saved;
}

ReplacementFile::~ReplacementFile() {
    abandon();
}

bool ReplacementFile::write(std::string_view data) {
    return file_ && std::fwrite(data.data(), 1, data.size(), file_) == data.size();
}

bool ReplacementFile::commit(const std::string* backupPath) {
    if (!file_) return false;
    bool written = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    // fclose may overwrite errno, so the cause of a failed flush or sync is kept here.
    int saved = errno;
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        if (!written) errno = saved;
        unlinkKeepingErrno(temporary_);
        temporary_.clear();
        return false;
    }

    bool moved = false; // the old file went to the backup name instead of being linked there
    if (backupPath) {
        ::unlink(backupPath->c_str());
        // ENOENT means there is no old file yet, so there is nothing to back up. A failed backup
        // does not stop the replacement.
        if (::link(target_.c_str(), backupPath->c_str()) != 0 && errno != ENOENT)
            moved = ::rename(target_.c_str(), backupPath->c_str()) == 0;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        saved = errno;
        // After a move the target name is vacant, so the old file goes back under it.
        if (moved) ::rename(backupPath->c_str(), target_.c_str());
        ::unlink(temporary_.c_str());
        temporary_.clear();
        errno = saved;
        return false;
    }
    // The temporary name no longer exists; clearing it keeps the destructor from unlinking it.
    temporary_.clear();
    // The rename itself reaches the disk with the directory.
    syncDirectory(directoryOf(target_));
    return true;
}

void ReplacementFile::abandon() {
    int saved = errno;
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    errno = saved;
}

std::string replacementTarget(const std::string& name) {
    constexpr size_t suffix = 7; // "." and the six characters mkstemp chose
    // The shortest match has 9 characters: ".a.Xy12Zq" has its second dot at 9 - 7 = 2 and yields
    // "a".
    if (name.size() < 1 + 1 + suffix || name[0] != '.' || name[name.size() - suffix] != '.')
        return std::string();
    for (size_t i = name.size() - suffix + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return std::string();
    return name.substr(1, name.size() - 1 - suffix);
}

void removeLeftReplacements(const std::string& directory,
                            const std::function<bool(const std::string& target)>& ours) {
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) return;
    // Paths are collected first, so nothing is unlinked while readdir is still walking the
    // directory.
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(listing)) {
        std::string target = replacementTarget(entry->d_name);
        if (!target.empty() && ours(target)) stale.push_back(directory + "/" + entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& path : stale) {
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid())
            ::unlink(path.c_str());
    }
}

bool rewriteFile(const std::string& path, std::string_view contents, const std::string* backupPath,
                 mode_t mode) {
    // A file that already holds the bytes is on disk as it should be: writing and flushing a
    // copy would protect nothing. The backup then names the same file.
    if (holdsExactly(path, contents, mode)) {
        if (!backupPath) return true;
        ::unlink(backupPath->c_str());
        // If the link fails, the full rewrite below runs and commit tries the backup again, with a
        // move as its last resort.
        if (::link(path.c_str(), backupPath->c_str()) == 0) return true;
    }
    ReplacementFile out(path, mode);
    return out.write(contents) && out.commit(backupPath);
}
