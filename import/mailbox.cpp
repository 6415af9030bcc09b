/*
 * Appends mail to one folder file so that a run is filed completely or taken back. open locks the
 * file, learns the keys of its messages and removes a torn tail; add drops duplicates and gathers
 * records in pending_; commit writes the rest, syncs and releases the lock. baseSize_ is the
 * length to return to: cutBack truncates to it after a failure, or from the destructor when commit
 * was not reached.
 */
#include "import/mailbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "format/message_record.h"
#include "format/status_mark.h"
#include "import/stop_request.h"

namespace {

// Records are gathered and written in pieces of about this size.
constexpr size_t writeSize = 1u << 20;

} // namespace

void mailRecordText(std::string_view text, const MessageHeader& header, char status,
                    bool keepStatus, std::string& out) {
    out.clear();
    char letter =
        statusLetterInFile(keepStatus && isStatusLetter(header.status) ? header.status : status);
    if (header.statusLine != std::string_view::npos) {
        out.assign(text);
        setStatusLetter(out, header.statusLine, header.bodyStart, letter);
        // The header still needs its closing empty line. If the text lacks a final line feed, one
        // ends the last line and a second makes the empty one.
        if (!header.headerEnded) out += out.empty() || out.back() != '\n' ? "\n\n" : "\n";
    } else if (!header.headerEnded) {
        out.reserve(text.size() + 14);
        out.assign(text);
        if (out.empty() || out.back() != '\n') out += '\n';
        appendStatusField(out, letter);
        out += '\n';
    } else {
        size_t end = header.bodyStart; // just after the empty line
        // The field goes in front of the empty line, whichever line ending that has. For "A:
        // b\r\n\r\n" bodyStart is 8 and the insertion point 6; for "A: b\n\n" they are 6 and 5.
        size_t blank = end >= 2 && text[end - 2] == '\r' ? end - 2 : end - 1;
        out.reserve(text.size() + 12);
        out.append(text.substr(0, blank));
        appendStatusField(out, letter);
        out.append(text.substr(blank));
    }
    if (out.back() != '\n') out += '\n';
}

Mailbox::~Mailbox() {
    cutBack();
}

bool Mailbox::lockFolder(std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd_.reset(
            ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_.valid()) {
            error = "cannot create " + path_ + ": " + std::strerror(errno);
            return false;
        }
        // Tried without blocking first, so that the notice appears only when there is a wait.
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            std::fprintf(stderr, "kelp-import: waiting for the lock on %s\n", path_.c_str());
            while (::flock(fd_.get(), LOCK_EX) != 0) {
                // An interrupted wait is resumed unless the signal asked the import to stop.
                if (errno != EINTR || importStopSignal()) {
                    error = importStopSignal()
                                ? std::string("stopped by a signal")
                                : "cannot lock " + path_ + ": " + std::strerror(errno);
                    fd_.reset();
                    return false;
                }
            }
        }
        // The path may have been given a new file between the open and the lock. A lock on the old
        // one would protect nothing, so device and inode must match, or the loop opens the path
        // again.
        struct stat locked, named;
        if (::fstat(fd_.get(), &locked) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
            return true;
    }
    fd_.reset();
    error = path_ + ": keeps being replaced; not written";
    return false;
}

bool Mailbox::open(std::string& error) {
    if (!lockFolder(error)) return false;
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path_ + ": not a regular file";
        fd_.reset();
        return false;
    }
    uint64_t wholeEnd = 0;
    bool torn = false;
    std::string readError;
    if (!learnFolderKeys(fd_.get(), uint64_t(st.st_size), keys_, wholeEnd, torn, readError)) {
        error = path_ + ": " + readError;
        fd_.reset();
        return false;
    }
    // The size was taken under the lock. The warning below needs this old value: with 1000 bytes
    // and wholeEnd at 940 it reports 60, and only then does baseSize_ become 940.
    baseSize_ = uint64_t(st.st_size);
    // A record cut short by a killed run would hide every record appended behind it.
    if (torn) {
        if (::ftruncate(fd_.get(), off_t(wholeEnd)) != 0) {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            fd_.reset();
            return false;
        }
        log_.warn(path_, "the incomplete message at its end (" +
                             std::to_string(baseSize_ - wholeEnd) +
                             " bytes, left by an import that was stopped) was removed");
        baseSize_ = wholeEnd;
    }
    return true;
}

Mailbox::Result Mailbox::add(std::string_view text, const MessageHeader& header, char status,
                             bool keepStatus) {
    // After one failure every later add fails too, and commit reports the first reason.
    if (!failure_.empty() || !fd_.valid()) return Result::Failed;
    // The key comes from the text as received, before a status letter is set, and joins the set at
    // once, so repeats within the same run are caught as well.
    if (!keys_.insert(mailKey(text, header, scratch_))) return Result::Duplicate;
    mailRecordText(text, header, status, keepStatus, record_);
    // The length field is read back as a signed 32-bit number, and a negative one would end the
    // walk in learnFolderKeys.
    if (record_.size() > size_t(INT32_MAX)) {
        failure_ = path_ + ": a message of " + std::to_string(record_.size()) +
                   " bytes is too large for a folder record";
        cutBack();
        return Result::Failed;
    }
    appendLittleEndian32(pending_, uint32_t(record_.size()));
    pending_ += record_;
    if (pending_.size() >= writeSize && !writePending(failure_)) {
        cutBack();
        return Result::Failed;
    }
    return Result::Added;
}

bool Mailbox::writePending(std::string& error) {
    if (pending_.empty()) return true;
    // Set before the write, since even a failed write may have left some bytes that cutBack has to
    // remove.
    wroteAny_ = true;
    if (!writeAll(fd_.get(), pending_.data(), pending_.size())) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    written_ += pending_.size();
    pending_.clear();
    return true;
}

void Mailbox::cutBack() noexcept {
    if (fd_.valid() && wroteAny_ && ::ftruncate(fd_.get(), off_t(baseSize_)) != 0)
        std::fprintf(stderr, "kelp-import: %s: cannot be put back: %s\n", path_.c_str(),
                     std::strerror(errno));
    wroteAny_ = false;
    written_ = 0;
    pending_.clear();
}

bool Mailbox::commit(std::string& error) {
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    // Nothing was opened, or an earlier commit finished, so there is nothing to write.
    if (!fd_.valid()) return true;
    if (!writePending(error)) {
        cutBack();
        return false;
    }
    // Synced while the lock is held, so that success is reported only for mail handed to the disk.
    if (wroteAny_ && ::fsync(fd_.get()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        cutBack();
        return false;
    }
    // From here on the destructor must not truncate what was committed.
    wroteAny_ = false;
    fd_.reset(); // the lock goes with the descriptor
    return true;
}
