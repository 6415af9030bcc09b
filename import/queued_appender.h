#pragma once
#include <sys/uio.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "import/file_io.h"

// Appends to files on a thread of its own, batch after batch in the order they were queued, so
// that copying the bytes into the files (and starting their way to disk) overlaps the work that
// produces them. Every so many bytes a file is also flushed in the background. After the first
// failure nothing more is written; the file that failed is cut back to where it was.
class QueuedAppender {
  public:
    // Part of a batch: bytes of the caller's that stay valid until the batch is written, or,
    // when `data` is null, the stretch [at, at + size) of the batch's own bytes.
    struct Piece {
        const char* data;
        size_t at, size;
    };

    QueuedAppender() = default;
    QueuedAppender(const QueuedAppender&) = delete;
    QueuedAppender& operator=(const QueuedAppender&) = delete;
    ~QueuedAppender() { finish(); }

    // A file open for appending, of `size` bytes now; gives the number to queue batches for it.
    size_t addFile(int fd, std::string path, uint64_t size);
    // Queues a batch (taking the vectors' contents) and gives its ticket.
    uint64_t append(size_t file, std::vector<Piece>& pieces, std::string& own);
    // Waits until every batch up to `ticket` is written. False, with the reason, after a failure.
    bool wait(uint64_t ticket, std::string& error);
    // Writes what is queued and stops the thread, leaving a background flush under way to
    // finish beside the caller's own. False, with the reason, when something could not be written.
    bool finishWriting(std::string& error);
    // The same, and waits for the background flushes. False, with the reason, when something
    // could not be written or flushed.
    bool finish(std::string& error);
    bool finish() {
        std::string ignored;
        return finish(ignored);
    }
    // Waits until nothing is queued or being written.
    void settle();
    // Stops without writing what is still queued (the batch being written is finished).
    void abandon();
    // Bytes appended to a file so far.
    uint64_t written(size_t file) const;

  private:
    struct File {
        int fd;
        std::string path;
        uint64_t size, written = 0, flushAskedAt = 0;
    };
    struct Batch {
        size_t file;
        uint64_t ticket;
        std::vector<Piece> pieces;
        std::string own;
    };
    void run();
    bool write(File& file, Batch& batch, std::vector<iovec>& pieces, std::string& error);

    mutable std::mutex mutex_;
    std::condition_variable queued_, done_;
    std::deque<Batch> queue_;
    std::deque<File> files_;
    uint64_t lastTicket_ = 0, doneTicket_ = 0;
    bool stopping_ = false, failed_ = false, writing_ = false;
    std::string error_;
    std::thread thread_;
    BackgroundFlush flush_;
};
