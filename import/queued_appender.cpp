/*
 * Passes batches from the producing thread to one writer thread through a queue guarded by mutex_.
 * append() numbers a batch with a ticket and starts the thread if none runs; run() writes batches
 * with the lock released and then publishes the ticket in doneTicket_, which wait() watches. The
 * first failure stays in failed_ and error_, and later batches are taken but not written. A file
 * must be added before a batch names it.
 */
#include "import/queued_appender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// A file is flushed in the background each time this many more bytes are written to it.
constexpr uint64_t backgroundFlushSize = 2u << 20;

} // namespace

size_t QueuedAppender::addFile(int fd, std::string path, uint64_t size) {
    std::lock_guard<std::mutex> hold(mutex_);
    files_.push_back({fd, std::move(path), size});
    return files_.size() - 1;
}

uint64_t QueuedAppender::append(size_t file, std::vector<Piece>& pieces, std::string& own) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Tickets start at 1, so a doneTicket_ of 0 means nothing is done. Numbering and queueing
    // under one lock keep the queue in ticket order, so one number can stand for all earlier
    // batches.
    uint64_t ticket = ++lastTicket_;
    queue_.push_back({file, ticket, std::move(pieces), std::move(own)});
    pieces.clear();
    own.clear();
    if (!thread_.joinable() && !stopping_) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread: the batches are written here, as they come.
            std::vector<iovec> scratch;
            while (!queue_.empty()) {
                Batch batch = std::move(queue_.front());
                queue_.pop_front();
                std::string error;
                if (!failed_ && !write(files_[batch.file], batch, scratch, error)) {
                    failed_ = true;
                    error_ = error;
                }
                doneTicket_ = batch.ticket;
            }
            return ticket;
        }
    }
    queued_.notify_one();
    return ticket;
}

void QueuedAppender::run() {
    std::vector<iovec> scratch;
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        queued_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return; // stopping, with everything written
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        bool skip = failed_;
        File& file = files_[batch.file]; // a deque: it stays in place as files are added
        writing_ = true;
        hold.unlock();
        std::string error;
        bool ok = skip || write(file, batch, scratch, error);
        uint64_t ticket = batch.ticket;
        batch = Batch(); // its memory goes back outside the lock
        hold.lock();
        // abandon() may have set failed_ while the lock was released; its reason is then kept.
        if (!ok && !failed_) {
            failed_ = true;
            error_ = error;
        }
        doneTicket_ = ticket;
        writing_ = false;
        done_.notify_all();
    }
}

bool QueuedAppender::write(File& target, Batch& batch, std::vector<iovec>& pieces,
                           std::string& error) {
    File* file = &target;
    struct stat st;
    if (::fstat(file->fd, &st) != 0) {
        error = "cannot write " + file->path + ": " + std::strerror(errno);
        return false;
    }
    // With 1000 bytes at addFile() and 200 appended since, the file must now be 1200 long; another
    // length fails the batch before a byte of it is added.
    if (uint64_t(st.st_size) != file->size + file->written) {
        error = file->path + ": changed by another program while importing";
        return false;
    }
    pieces.clear();
    uint64_t bytes = 0;
    for (const Piece& piece : batch.pieces) {
        // Offsets into own become pointers only here, in the batch's last place: moving a short
        // std::string can move its characters too.
        pieces.push_back(
            {const_cast<char*>(piece.data ? piece.data : batch.own.data() + piece.at), piece.size});
        bytes += piece.size;
    }
    if (!writeAllPieces(file->fd, pieces.data(), pieces.size())) {
        // The message is built before the cut below, which may change errno.
        error = "cannot write " + file->path + ": " + std::strerror(errno);
        (void)!::ftruncate(file->fd, off_t(file->size + file->written));
        return false;
    }
    file->written += bytes;
    // A file at 1.5 MiB asks for nothing; at 2.5 MiB it asks, and next at 4.5 MiB or more.
    if (file->written - file->flushAskedAt >= backgroundFlushSize) {
        flush_.request(file->fd);
        file->flushAskedAt = file->written;
    }
    return true;
}

bool QueuedAppender::wait(uint64_t ticket, std::string& error) {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [&] { return failed_ || doneTicket_ >= ticket; });
    if (!failed_) return true;
    error = error_;
    return false;
}

bool QueuedAppender::finishWriting(std::string& error) {
    {
        // Set under the lock, or run() could test it, miss the notify and sleep on, and the join
        // would not return.
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    if (thread_.joinable()) thread_.join();
    flush_.dropQueued(); // the caller's own flush follows
    std::lock_guard<std::mutex> hold(mutex_);
    // Lets a later append() start a new thread.
    stopping_ = false;
    if (!failed_) return true;
    error = error_;
    return false;
}

bool QueuedAppender::finish(std::string& error) {
    bool written = finishWriting(error);
    bool flushed = flush_.stop();
    // Saved at once, since locking or building strings may change errno.
    int flushError = errno;
    if (!written) return false;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!flushed) {
        failed_ = true;
        error_ = "cannot write " + (files_.empty() ? std::string("a news file") : files_[0].path) +
                 ": " + std::strerror(flushError);
        error = error_;
        return false;
    }
    return true;
}

void QueuedAppender::settle() {
    std::unique_lock<std::mutex> hold(mutex_);
    // A batch being written has already left the queue, so writing_ is checked too.
    done_.wait(hold, [&] { return !thread_.joinable() || (queue_.empty() && !writing_); });
}

void QueuedAppender::abandon() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        failed_ = true;
        if (error_.empty()) error_ = "the import was stopped";
        queue_.clear();
    }
    finish();
}

uint64_t QueuedAppender::written(size_t file) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return files_[file].written;
}
