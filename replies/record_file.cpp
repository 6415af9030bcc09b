/*
 * Stdio helpers that report failure through their return value. Lengths pass through a fixed byte
 * buffer and the record codec, so the caller's byte order decides the file layout and not the
 * machine's.
 */
#include "replies/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

bool readLength(std::FILE* file, int32_t& length, ByteOrder order) {
    unsigned char bytes[recordLengthSize];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
    length = int32_t(decodeRecordLength(bytes, order));
    return true;
}

bool writeLength(std::FILE* file, int32_t length, ByteOrder order) {
    unsigned char bytes[recordLengthSize];
    encodeRecordLength(uint32_t(length), bytes, order);
    return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

// Translates the mode to open flags by hand because fopen takes no permission bits. An unknown
// first letter gives a null handle.
FileHandle openPrivate(const std::string& path, const char* mode) {
    int flags;
    switch (mode[0]) {
    case 'r':
        flags = std::strchr(mode, '+') ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (std::strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (std::strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return nullptr;
    }
    // 0600 applies only when this call creates the file; an existing one keeps its permissions.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    // Until fdopen succeeds nothing else owns the descriptor.
    if (!file) ::close(fd);
    return FileHandle(file);
}

bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

int64_t fileSize(std::FILE* file) {
    struct stat info;
    // Flushing first makes st_size count bytes still in the stdio buffer.
    if (std::fflush(file) != 0 || ::fstat(::fileno(file), &info) != 0) return -1;
    return int64_t(info.st_size);
}

// Copies in pieces of at most 65536 bytes: 100000 goes as 65536, then 34464. A length of zero or
// less succeeds untouched; after a failure, out keeps the pieces already written.
bool copyBytes(std::FILE* in, std::FILE* out, int64_t length) {
    std::vector<char> buffer(1 << 16);
    while (length > 0) {
        size_t piece = size_t(length < int64_t(buffer.size()) ? length : int64_t(buffer.size()));
        if (std::fread(buffer.data(), 1, piece, in) != piece) return false;
        if (std::fwrite(buffer.data(), 1, piece, out) != piece) return false;
        length -= int64_t(piece);
    }
    return true;
}
