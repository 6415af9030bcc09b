#include "import/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "import/stop_request.h"
#include "store/file_rewrite.h"

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

namespace {

// Opens a regular file for reading and gives its size; invalid, with the reason, otherwise.
UniqueFd openRegularFile(const std::string& path, bool noFollow, size_t& size, std::string& error) {
    int flags = O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.valid()) {
        error = path + ": " + (errno == ELOOP ? "is a symbolic link" : std::strerror(errno));
        return fd;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return UniqueFd();
    }
    size = size_t(st.st_size);
    return fd;
}

} // namespace

bool MappedFile::open(const std::string& path, bool noFollow, std::string& error) {
    UniqueFd fd = openRegularFile(path, noFollow, size_, error);
    if (!fd.valid()) return false;
    if (size_ == 0) return true;
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data_ == MAP_FAILED) {
        data_ = nullptr;
        size_ = 0;
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    ::madvise(data_, size_, MADV_SEQUENTIAL);
    return true;
}

char* ReadBuffer::reserve(size_t size) {
    if (size > capacity_) {
        // Grown by at least half, so a run of ever larger files seldom allocates again; not
        // filled first, since the read writes every byte that is used.
        size_t grown = std::max(size, capacity_ + capacity_ / 2);
        bytes_.reset();
        bytes_ = std::make_unique_for_overwrite<char[]>(grown);
        capacity_ = grown;
    }
    return bytes_.get();
}

bool readWholeFile(const std::string& path, bool noFollow, ReadBuffer& buffer,
                   std::string_view& data, std::string& error) {
    data = {};
    size_t size = 0;
    UniqueFd fd = openRegularFile(path, noFollow, size, error);
    if (!fd.valid()) return false;
    char* bytes = buffer.reserve(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd.get(), bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": cannot read: " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    data = std::string_view(bytes, got);
    return true;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAllAt(int fd, const char* data, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC; // nothing written with no error: no room
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

bool replaceFile(const std::string& path, std::string_view data, mode_t mode, std::string& error) {
    if (rewriteFile(path, data, nullptr, mode)) return true;
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

bool syncDirectory(const std::string& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash), mode))
        return false;
    return ::mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && isDirectory(path));
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Allocates nothing, so that it may run while the run unwinds from running out of memory.
void removeEntry(int parent, const char* name) noexcept {
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parent, name, 0);
        return;
    }
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            while (dirent* entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                    removeEntry(::dirfd(dir), entry->d_name);
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

void removeTree(const std::string& path) noexcept {
    removeEntry(AT_FDCWD, path.c_str());
}

bool FileLock::lock(const std::string& path, std::string& error) {
    fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd_.valid()) {
        error = "cannot open lock file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return true;
    std::fprintf(stderr, "kelp-import: waiting for the lock on %s\n", path.c_str());
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR || importStopSignal()) {
            error = importStopSignal() ? std::string("stopped by a signal")
                                       : "cannot lock " + path + ": " + std::strerror(errno);
            fd_.reset();
            return false;
        }
    }
    return true;
}
