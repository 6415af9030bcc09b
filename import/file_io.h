#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// File helpers of the importer. Every function reports failure by its result and, where it
// takes one, fills `error` with a one-line reason naming the file.

// Owns one file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// A read-only view of a whole regular file (mapped; empty files have an empty view).
class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // Symbolic links are refused when noFollow is set, so a packet cannot point outside itself.
    bool open(const std::string& path, bool noFollow, std::string& error);
    std::string_view data() const { return {static_cast<const char*>(data_), size_}; }

  private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

// Bytes read from files, its room kept from file to file.
class ReadBuffer {
  public:
    char* reserve(size_t size);

  private:
    std::unique_ptr<char[]> bytes_;
    size_t capacity_ = 0;
};

// The whole of a regular file read into `buffer`, with one read when the file does not change
// meanwhile; a file that shrinks gives what is left of it. Symbolic links are refused when
// noFollow is set.
bool readWholeFile(const std::string& path, bool noFollow, ReadBuffer& buffer,
                   std::string_view& data, std::string& error);

bool writeAll(int fd, const char* data, size_t size);
bool writeAllAt(int fd, const char* data, size_t size, uint64_t offset);
// rewriteFile with the importer's error line.
bool replaceFile(const std::string& path, std::string_view data, mode_t mode, std::string& error);

// Flushes a directory, so that renames and new names in it are on disk.
bool syncDirectory(const std::string& dir);
// The directory part of a path.
std::string directoryOf(const std::string& path);

// Creates path and its missing parents with mode.
bool makeDirectories(const std::string& path, mode_t mode);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// Removes a directory tree (no symbolic link is followed).
void removeTree(const std::string& path) noexcept;

// An exclusive flock held for the object's life.
class FileLock {
  public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Opens (creating it) and locks path; says so on stderr when it has to wait.
    bool lock(const std::string& path, std::string& error);
    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};
