#include "store/file_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool rewriteFile(const std::string& path, const std::string& contents,
                 const std::string* backupPath) {
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC); // mkstemp makes it 0600
    if (fd < 0) return false;
    std::string temporary(name.data());
    bool written = writeAll(fd, contents) && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }

    bool moved = false; // the old file went to the backup name instead of being linked there
    if (backupPath) {
        ::unlink(backupPath->c_str());
        if (::link(path.c_str(), backupPath->c_str()) != 0 && errno != ENOENT)
            moved = ::rename(path.c_str(), backupPath->c_str()) == 0;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        if (moved) ::rename(backupPath->c_str(), path.c_str());
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(directoryOf(path));
    return true;
}
