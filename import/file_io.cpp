#include "import/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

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
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAllPieces(int fd, struct iovec* pieces, size_t count) {
    while (count > 0) {
        int batch = int(std::min<size_t>(count, IOV_MAX));
        ssize_t n = ::writev(fd, pieces, batch);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        size_t done = size_t(n);
        while (count > 0 && done >= pieces->iov_len) {
            done -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
            pieces->iov_len -= done;
        }
    }
    return true;
}

bool replaceFile(const std::string& path, std::string_view data, mode_t mode, std::string& error) {
    if (rewriteFile(path, data, nullptr, mode)) return true;
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

bool StagedReplacement::write(const std::string& path, std::string_view data, mode_t mode,
                              std::string& error) {
    abandon();
    path_ = path;
    flushed_ = false;
    std::string dir = directoryOf(path);
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = dir + "/." + name + ".XXXXXX";
    fd_.reset(::mkostemp(pattern.data(), O_CLOEXEC)); // made 0600
    if (fd_.valid()) temporary_ = pattern;
    if (!fd_.valid() || (mode != 0600 && ::fchmod(fd_.get(), mode) != 0) ||
        !writeAll(fd_.get(), data.data(), data.size())) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        abandon();
        return false;
    }
    ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool StagedReplacement::flush() {
    if (!fd_.valid()) {
        errno = EBADF;
        return false;
    }
    flushed_ = flushed_ || ::fsync(fd_.get()) == 0;
    return flushed_;
}

bool StagedReplacement::publish(std::string& error) {
    if (!fd_.valid() || !flush() || ::close(fd_.release()) != 0 ||
        ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        abandon();
        return false;
    }
    temporary_.clear();
    return true;
}

void StagedReplacement::abandon() {
    int saved = errno;
    fd_.reset();
    flushed_ = false;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    errno = saved;
}

void BackgroundFlush::request(int fd) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return;
    if (std::find(queue_.begin(), queue_.end(), fd) == queue_.end()) queue_.push_back(fd);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            queue_.clear(); // no thread: the flush at the end does it all
            return;
        }
    }
    wake_.notify_one();
}

void BackgroundFlush::run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        int fd = queue_.front();
        queue_.erase(queue_.begin());
        hold.unlock();
        int failed = ::fdatasync(fd) == 0 ? 0 : errno;
        hold.lock();
        if (failed && !error_) error_ = failed;
    }
}

void BackgroundFlush::dropQueued() {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.clear();
}

bool BackgroundFlush::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = false;
    if (!error_) return true;
    errno = error_;
    return false;
}

void runConcurrently(size_t count, const std::function<void(size_t)>& task) {
    size_t threads = std::min<size_t>(count, 8);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;)
            task(i);
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the threads there are do the rest
        }
    }
    work();
    for (std::thread& thread : pool)
        thread.join();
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

void removeTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
                removeTree(path + "/" + entry->d_name);
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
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
        if (errno != EINTR) {
            error = "cannot lock " + path + ": " + std::strerror(errno);
            fd_.reset();
            return false;
        }
    }
    return true;
}
