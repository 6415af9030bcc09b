/*
 * Feeds a mailbox to splitMessages in batches. fill appends a piece of the file to data_; next
 * looks through its lines for postmarks and hands out everything before the last one found, while
 * the tail waits for more bytes. open must succeed first; next is then called until it returns
 * false, where an error text tells a failure from the end.
 */
#include "import/mbox_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t pieceSize = 4u << 20;

} // namespace

bool MboxReader::open(const std::string& path, std::string& error) {
    path_ = path;
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd_.valid()) {
        error = path + ": " + (errno == ELOOP ? "is a symbolic link" : std::strerror(errno));
        return false;
    }
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

bool MboxReader::fill(std::string& error) {
    size_t old = data_.size();
    data_.resize(old + pieceSize);
    ssize_t n;
    do
        n = ::read(fd_.get(), data_.data() + old, pieceSize);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        error = path_ + ": cannot read: " + std::strerror(errno);
        data_.resize(old);
        return false;
    }
    data_.resize(old + size_t(n));
    if (n == 0) atEnd_ = true;
    return true;
}

bool MboxReader::next(std::vector<RawMessage>& out, ImportLog& log, std::string& error) {
    out.clear();
    if (done_) return false;
    if (pendingDrop_ > 0) {
        data_.erase(0, pendingDrop_);
        dataStart_ += pendingDrop_;
        // Cannot go below zero: the postmark line at which the dropped part ends was scanned
        // already.
        scanned_ -= pendingDrop_;
        pendingDrop_ = 0;
    }
    while (true) {
        // Lines are looked at once each; a postmark after the first line closes what is before
        // it, which splitMessages then takes as a mailbox of its own.
        while (scanned_ < data_.size()) {
            size_t nl = data_.find('\n', scanned_);
            // An incomplete line waits for the next piece; scanned_ stays at its start.
            if (nl == std::string::npos) break;
            std::string_view line(data_.data() + scanned_, nl - scanned_);
            if (scanned_ > 0 && startsMboxMessage(line, previousEmpty_)) lastStart_ = scanned_;
            previousEmpty_ = line.empty() || line == "\r";
            scanned_ = nl + 1;
        }
        if (lastStart_ > 0 || atEnd_) break;
        if (!fill(error)) return false;
    }
    // With postmarks at 0, 900 and 2500, end is 2500: two messages go out, and the third starts at
    // data_[0] in the next call.
    size_t end = atEnd_ && lastStart_ == 0 ? data_.size() : lastStart_;
    if (atEnd_ && lastStart_ == 0) done_ = true;
    splitMessages(std::string_view(data_).substr(0, end), MessageFormat::Mbox, path_, log, out);
    for (RawMessage& message : out) {
        // splitMessages counts from the start of the batch; these sums turn its numbers into those
        // of the file.
        message.offset += size_t(dataStart_);
        message.record += records_;
    }
    records_ += long(out.size());
    pendingDrop_ = end; // dropped on the next call, so that the views stay valid until then
    lastStart_ = 0;
    return true;
}
