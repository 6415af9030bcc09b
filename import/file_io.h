#pragma once
#include <sys/types.h>
#include <sys/uio.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
// Writes every piece, in order (the iovec array is changed).
bool writeAllPieces(int fd, struct iovec* pieces, size_t count);
// rewriteFile with the importer's error line.
bool replaceFile(const std::string& path, std::string_view data, mode_t mode, std::string& error);
// A rewrite of a file in steps, so that its flush to disk can overlap other work: write() puts
// the contents in a hidden temporary beside the file and starts its write-back, publish()
// flushes it and renames it over the file. The directory's own flush is left to the caller
// (syncDirectory), to be done with other flushes. Until publish the file is untouched; an
// unpublished temporary is removed when the object goes.
class StagedReplacement {
  public:
    StagedReplacement() = default;
    StagedReplacement(const StagedReplacement&) = delete;
    StagedReplacement& operator=(const StagedReplacement&) = delete;
    ~StagedReplacement() { abandon(); }
    bool write(const std::string& path, std::string_view data, mode_t mode, std::string& error);
    // The temporary's flush alone (publish does it when it was not done); errno on failure.
    bool flush();
    bool publish(std::string& error);
    void abandon();
    bool active() const { return fd_.valid(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_, temporary_;
    UniqueFd fd_;
    bool flushed_ = false;
};
// Flushes files to disk (fdatasync) on a thread of its own while the caller goes on writing
// them, so that the flush that must be waited for at the end finds little left to do. A flush
// that fails is remembered: after a failed fsync a later one may report success for data that
// never reached the disk.
class BackgroundFlush {
  public:
    BackgroundFlush() = default;
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;
    ~BackgroundFlush() { stop(); }
    // Asks for fd to be flushed soon; it must stay open until stop().
    void request(int fd);
    // Forgets the flushes asked for and not yet begun.
    void dropQueued();
    // Waits for the flush under way. False, with errno, when some flush failed.
    bool stop();

  private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> queue_;
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_;
};

// Runs task(0) ... task(count - 1) on a few threads. Only for tasks on files of their own, such
// as their flushes: the kernel groups concurrent fsyncs into one journal commit.
void runConcurrently(size_t count, const std::function<void(size_t)>& task);

// Flushes a directory, so that renames and new names in it are on disk.
bool syncDirectory(const std::string& dir);
// The directory part of a path.
std::string directoryOf(const std::string& path);

// Creates path and its missing parents with mode.
bool makeDirectories(const std::string& path, mode_t mode);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// Removes a directory tree (no symbolic link is followed).
void removeTree(const std::string& path);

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
