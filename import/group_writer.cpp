#include "import/group_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

uint32_t idHash(std::string_view id) {
    return uint32_t(hashBytes(id.data(), id.size()));
}

// The table takes 64 bits: its slot from the low ones, a tag from the high ones.
uint64_t tableHash(uint32_t hash) {
    return uint64_t(hash) * 0x9E3779B97F4A7C15ull;
}

} // namespace

bool GroupWriter::load(ImportLog& log, ReadBuffer& scratch, std::string& error) {
    struct stat st;
    if (::lstat(indexPath_.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        error = indexPath_ + ": " + std::strerror(errno);
        return false;
    }
    existed_ = true;
    std::string_view loaded;
    if (!readWholeFile(indexPath_, true, scratch, loaded, error)) return false;
    if (loaded.size() >= indexHeaderSize)
        decodeIndexHeader(reinterpret_cast<const unsigned char*>(loaded.data()), min_, max_);
    // Entries are rarely shorter than this, so the arrays seldom grow while they are filled.
    idHashes_.reserve(loaded.size() / 64);
    IndexEntryWalker walker(loaded, indexHeaderSize);
    IndexEntryView entry;
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (size_t start; walker.next(entry, start);) {
        encoder_.learn(entry);
        if (!entry.messageId.empty()) {
            std::string_view id = entry.messageId.substr(0, indexTextLimit);
            idHashes_.push_back(idHash(id));
        }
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
    loadedIds_ = idHashes_.size();
    fileSize_ = loaded.size();
    validEnd_ = loadedEnd_ = fileSize_ < indexHeaderSize ? 0 : walker.end();
    if (fileSize_ > validEnd_)
        log.warn(indexPath_, "damaged after byte " + std::to_string(validEnd_) +
                                 "; the damaged end is dropped");
    return true;
}

bool GroupWriter::readOwn(std::string& error) {
    bool read = readWholeFile(indexPath_, true, bytes_, own_, error);
    if (read && own_.size() == fileSize_) {
        ownIsCurrent_ = true;
        return true;
    }
    if (read) error = indexPath_ + ": changed by another program while importing";
    own_ = {};
    idStarts_.clear();
    ownIsCurrent_ = false;
    return false;
}

std::string_view GroupWriter::idAt(size_t position) const {
    if (position >= loadedIds_) {
        position -= loadedIds_;
        size_t start = position == 0 ? 0 : addedIdEnds_[position - 1];
        return std::string_view(addedIds_).substr(start, addedIdEnds_[position] - start);
    }
    // The line feed is there: the walk of the loaded bytes found it.
    std::string_view line = own_.substr(idStarts_[position]);
    return line.substr(0, std::min({line.find('\n'), indexLineLimit, indexTextLimit}));
}

void GroupWriter::addId(uint32_t hash) {
    idHashes_.push_back(hash);
    if (idTableBuilt_) idTable_.add(tableHash(hash));
}

bool GroupWriter::findLoadedIds(std::string& error) {
    if (own_.size() < loadedEnd_ && !readOwn(error)) return false;
    idStarts_.reserve(loadedIds_);
    IndexEntryWalker walker(own_.substr(0, size_t(loadedEnd_)), indexHeaderSize);
    IndexEntryView entry;
    for (size_t start; walker.next(entry, start);)
        if (!entry.messageId.empty())
            idStarts_.push_back(size_t(entry.messageId.data() - own_.data()));
    if (idStarts_.size() == loadedIds_ && walker.end() == loadedEnd_) return true;
    idStarts_.clear();
    error = indexPath_ + ": changed by another program while importing";
    return false;
}

bool GroupWriter::hasMessageId(std::string_view id, bool& present, std::string& error) {
    present = false;
    uint32_t hash = idHash(id);
    // A scan costs about what placing 1/64 of the hashes in the table does.
    if (!idTableBuilt_ && ++lookups_ * 64 > idHashes_.size()) {
        idTable_.reserve(idHashes_.size() + 64);
        for (uint32_t known : idHashes_)
            idTable_.add(tableHash(known));
        idTableBuilt_ = true;
    }
    // The loaded IDs are compared once their bytes are read again: a hash that matches is rare
    // unless the messages are already there.
    bool failed = false;
    auto matches = [&](size_t position) {
        if (position < loadedIds_ && idStarts_.empty() && !findLoadedIds(error)) failed = true;
        return failed || idAt(position) == id;
    };
    bool found = false;
    if (idTableBuilt_) {
        found = idTable_.find(tableHash(hash),
                              [&](uint32_t position) { return matches(position); }) >= 0;
    } else {
        const uint32_t* hashes = idHashes_.data();
        for (size_t i = 0, count = idHashes_.size(); i < count && !found; ++i)
            found = hashes[i] == hash && matches(i);
    }
    if (failed) return false;
    present = found;
    return true;
}

uint32_t GroupWriter::add(const Entry& entry) {
    uint32_t number = ++max_;
    if (entryCount_++ == 0) min_ = number;
    ++added_;
    std::string_view id = entry.messageId.substr(0, indexTextLimit);
    if (!id.empty()) {
        addedIds_.append(id);
        addedIdEnds_.push_back(addedIds_.size());
        addId(idHash(id));
    }
    IndexFixedFields fixed{number, int32_t(entry.offset), entry.expiry, entry.crossPosted};
    encoder_.encode(fixed, entry.subject, entry.author, id, entry.references, pending_);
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
    ownIsCurrent_ = false;
    pending_.clear();
    added_ = 0;
    headerStale_ = false;
}
