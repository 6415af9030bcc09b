#include "store/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool readWholeFile(const std::string& path, std::string& text) {
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    size_t size = ::fstat(fd, &info) == 0 && info.st_size > 0 ? size_t(info.st_size) : 0;
    // One byte more than the size, so that the end is seen without another round; a file that
    // grew meanwhile is read to its new end.
    text.resize(size + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == text.size()) text.resize(text.size() * 2);
        ssize_t n = ::read(fd, &text[filled], text.size() - filled);
        if (n > 0) {
            filled += size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    text.resize(filled);
    return true;
}
