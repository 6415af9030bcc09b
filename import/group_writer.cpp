#include "import/group_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

bool GroupWriter::load(ImportLog& log, std::string& error) {
    struct stat st;
    if (::lstat(indexPath_.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        error = indexPath_ + ": " + std::strerror(errno);
        return false;
    }
    existed_ = true;
    if (!readWholeFile(indexPath_, true, buffer_, loaded_, error)) return false;
    if (loaded_.size() >= indexHeaderSize)
        decodeIndexHeader(reinterpret_cast<const unsigned char*>(loaded_.data()), min_, max_);
    // Entries are rarely shorter than this, so the table seldom grows while it is filled.
    idPositions_.reserve(loaded_.size() / 96);
    size_t pos = indexHeaderSize;
    IndexEntryView entry;
    uint32_t lowest = UINT32_MAX, highest = 0;
    while (readIndexEntry(loaded_, pos, entry)) {
        encoder_.learn(entry);
        if (!entry.messageId.empty()) addId(entry.messageId.substr(0, indexTextLimit));
        ++entryCount_;
        lowest = std::min(lowest, entry.fixed.number);
        highest = std::max(highest, entry.fixed.number);
    }
    // A run killed between writing the entries and the header leaves a range that misses some
    // of them: the header is written again, even when nothing is added.
    if (entryCount_ > 0 && (highest > max_ || lowest < min_ || min_ == 0)) {
        max_ = std::max(max_, highest);
        min_ = min_ == 0 ? lowest : std::min(min_, lowest); // no article is numbered 0
        headerStale_ = true;
    }
    fileSize_ = loaded_.size();
    validEnd_ = fileSize_ < indexHeaderSize ? 0 : pos;
    if (fileSize_ > validEnd_)
        log.warn(indexPath_, "damaged after byte " + std::to_string(validEnd_) +
                                 "; the damaged end is dropped");
    return true;
}

void GroupWriter::addId(std::string_view id) {
    ids_.push_back(id);
    idPositions_.add(hashBytes(id.data(), id.size()));
}

bool GroupWriter::hasMessageId(std::string_view id) const {
    return idPositions_.find(hashBytes(id.data(), id.size()),
                             [&](uint32_t entry) { return ids_[entry] == id; }) >= 0;
}

uint32_t GroupWriter::add(const Entry& entry) {
    uint32_t number = ++max_;
    if (entryCount_++ == 0) min_ = number;
    ++added_;
    encoder_.encode({number, int32_t(entry.offset), entry.expiry, entry.crossPosted}, entry.subject,
                    entry.author, entry.messageId, entry.references, pending_);
    if (!entry.messageId.empty())
        addId(newIds_.emplace_back(entry.messageId.substr(0, indexTextLimit)));
    return number;
}

void GroupWriter::putBack(int fd) {
    if (!existed_) {
        ::unlink(indexPath_.c_str());
        return;
    }
    if (::ftruncate(fd, off_t(sizeBefore_)) == 0 && hadHeader_)
        (void)!::pwrite(fd, oldHeader_, indexHeaderSize, 0);
    ::fsync(fd);
}

bool GroupWriter::write(std::string& error) {
    if (added_ == 0 && !headerStale_) return true;
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (existed_ ? 0 : O_CREAT | O_EXCL);
    UniqueFd fd(::open(indexPath_.c_str(), flags, 0644));
    if (!fd.valid()) {
        error = "cannot write " + indexPath_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || uint64_t(st.st_size) != fileSize_) {
        error = indexPath_ + ": changed by another program while importing; not written";
        return false;
    }
    sizeBefore_ = fileSize_;
    uint64_t start = std::max<uint64_t>(validEnd_, indexHeaderSize);
    std::string header;
    encodeIndexHeader(min_, max_, header);
    hadHeader_ = fileSize_ > 0 &&
                 ::pread(fd.get(), oldHeader_, indexHeaderSize, 0) == ssize_t(indexHeaderSize);
    bool ok = (start == uint64_t(st.st_size) || ::ftruncate(fd.get(), off_t(start)) == 0) &&
              writeAllAt(fd.get(), pending_.data(), pending_.size(), start) &&
              writeAllAt(fd.get(), header.data(), header.size(), 0);
    if (!ok) {
        error = "cannot write " + indexPath_ + ": " + std::strerror(errno);
        putBack(fd.get());
        return false;
    }
    ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    writing_ = std::move(fd);
    writtenEnd_ = start + pending_.size();
    return true;
}

bool GroupWriter::flush(std::string& error) {
    if (!writing_.valid() || ::fsync(writing_.get()) == 0) return true;
    error = "cannot write " + indexPath_ + ": " + std::strerror(errno);
    return false;
}

void GroupWriter::rollBack() {
    if (!writing_.valid()) return;
    putBack(writing_.get());
    writing_.reset();
}

void GroupWriter::finish() {
    if (!writing_.valid()) return;
    writing_.reset();
    existed_ = true;
    fileSize_ = validEnd_ = writtenEnd_;
    pending_.clear();
    added_ = 0;
    headerStale_ = false;
}
