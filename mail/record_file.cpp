/*
 * Reads and writes the 4-byte record lengths of mail files and supplies the file helpers that go
 * with them. Failures come back as false, -1 or an empty handle, without a message to the user.
 */
#include "mail/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

bool readLength(std::FILE* file, int32_t& length, ByteOrder order) {
    unsigned char bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4) return false;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Little order puts the lowest byte first: 2C 01 00 00 reads as 0x12C, or 300. In the
        // other order the same number is 00 00 01 2C. The length is set only when all four bytes
        // were read.
        int shift = order == ByteOrder::little ? 8 * i : 8 * (3 - i);
        value |= uint32_t(bytes[i]) << shift;
    }
    length = int32_t(value);
    return true;
}

bool writeLength(std::FILE* file, int32_t length, ByteOrder order) {
    unsigned char bytes[4];
    uint32_t value = uint32_t(length);
    for (int i = 0; i < 4; ++i) {
        int shift = order == ByteOrder::little ? 8 * i : 8 * (3 - i);
        bytes[i] = (unsigned char)((value >> shift) & 0xFF);
    }
    return std::fwrite(bytes, 1, 4, file) == 4;
}

FileHandle openPrivate(const std::string& path, const char* mode) {
    // The flags repeat what fopen does for these modes; open is called directly so that a new file
    // is readable and writable by its owner alone. A file that exists keeps its permissions.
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
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    // Once fdopen succeeds the handle closes the descriptor; before that it has to be closed here.
    if (!file) ::close(fd);
    return FileHandle(file);
}

bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

int64_t fileSize(std::FILE* file) {
    struct stat info;
    // Bytes still in the stream's buffer are not in the file's size yet, so they are flushed
    // first.
    if (std::fflush(file) != 0 || ::fstat(::fileno(file), &info) != 0) return -1;
    return int64_t(info.st_size);
}

bool copyBytes(std::FILE* in, std::FILE* out, int64_t length) {
    std::vector<char> buffer(1 << 16);
    while (length > 0) {
        // A length of 100000 is copied as 65536 and then 34464 bytes. A short read fails, with the
        // earlier pieces already written.
        size_t piece = size_t(length < int64_t(buffer.size()) ? length : int64_t(buffer.size()));
        if (std::fread(buffer.data(), 1, piece, in) != piece) return false;
        if (std::fwrite(buffer.data(), 1, piece, out) != piece) return false;
        length -= int64_t(piece);
    }
    return true;
}
