#include "import/group_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "import/file_io.h"

namespace {

constexpr const char* sidecarMagic = "kelp-import sidecar 1";

struct FileStamp {
    uint64_t size = 0, inode = 0;
    int64_t seconds = 0, nanoseconds = 0;
};

bool stampOf(const std::string& path, FileStamp& stamp) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    stamp = {uint64_t(st.st_size), uint64_t(st.st_ino), int64_t(st.st_mtim.tv_sec),
             int64_t(st.st_mtim.tv_nsec)};
    return true;
}

// Takes the next line of `data` at pos.
bool takeLine(std::string_view data, size_t& pos, std::string_view& line) {
    size_t nl = data.find('\n', pos);
    if (nl == std::string_view::npos) return false;
    line = data.substr(pos, nl - pos);
    pos = nl + 1;
    return true;
}

} // namespace

bool GroupWriter::load(ImportLog& log, std::string& error) {
    FileStamp stamp;
    if (!stampOf(indexPath_, stamp)) {
        if (errno != ENOENT) {
            error = indexPath_ + ": " + std::strerror(errno);
            return false;
        }
        return true; // a new group
    }
    exists_ = true;
    fileSize_ = stamp.size;
    if (readSidecar()) return true;
    return rebuild(log, error);
}

bool GroupWriter::readSidecar() {
    MappedFile file;
    std::string ignored;
    if (!file.open(sidecarPath_, true, ignored)) return false;
    std::string_view data = file.data();
    size_t pos = 0;
    std::string_view line;
    if (!takeLine(data, pos, line) || line != sidecarMagic || !takeLine(data, pos, line))
        return false;
    unsigned long long size, inode, end, count, subjects, authors, ids;
    long long seconds, nanoseconds;
    unsigned min, max;
    std::string numbers(line);
    if (std::sscanf(numbers.c_str(), "%llu %llu %lld %lld %llu %u %u %llu %llu %llu %llu", &size,
                    &inode, &seconds, &nanoseconds, &end, &min, &max, &count, &subjects, &authors,
                    &ids) != 11)
        return false;
    FileStamp stamp;
    if (!stampOf(indexPath_, stamp) || stamp.size != size || stamp.inode != inode ||
        stamp.seconds != seconds || stamp.nanoseconds != nanoseconds || end > size)
        return false;
    std::vector<std::string> subjectTexts, authorTexts;
    subjectTexts.reserve(subjects);
    authorTexts.reserve(authors);
    for (unsigned long long i = 0; i < subjects; ++i) {
        if (!takeLine(data, pos, line)) return false;
        subjectTexts.emplace_back(line);
    }
    for (unsigned long long i = 0; i < authors; ++i) {
        if (!takeLine(data, pos, line)) return false;
        authorTexts.emplace_back(line);
    }
    messageIds_.reserve(ids);
    for (unsigned long long i = 0; i < ids; ++i) {
        if (!takeLine(data, pos, line)) return false;
        messageIds_.emplace(line);
    }
    encoder_.setTables(std::move(subjectTexts), std::move(authorTexts));
    validEnd_ = end;
    min_ = min;
    max_ = max;
    entryCount_ = count;
    return true;
}

bool GroupWriter::rebuild(ImportLog& log, std::string& error) {
    MappedFile file;
    if (!file.open(indexPath_, true, error)) return false;
    DecodedIndex index;
    decodeIndex(file.data(), index, false);
    min_ = index.minArticleNum;
    max_ = index.maxArticleNum;
    validEnd_ = index.end;
    entryCount_ = index.entries.size();
    messageIds_.clear();
    for (const IndexEntry& entry : index.entries) {
        if (entry.number > max_) max_ = entry.number;
        if (!entry.messageId.empty()) messageIds_.insert(entry.messageId);
    }
    if (validEnd_ < fileSize_)
        log.warn(indexPath_, "damaged after byte " + std::to_string(validEnd_) +
                                 "; the damaged end is dropped");
    encoder_.setTables(std::move(index.subjects), std::move(index.authors));
    return true;
}

uint32_t GroupWriter::add(const IndexEntry& entry) {
    uint32_t number = ++max_;
    if (entryCount_ == 0) min_ = number;
    ++entryCount_;
    ++added_;
    if (!entry.messageId.empty()) messageIds_.insert(entry.messageId);
    encoder_.encode(entry, number, pending_);
    return number;
}

bool GroupWriter::commit(std::string& error, bool sync) {
    if (added_ == 0) return true;
    UniqueFd fd(::open(indexPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid()) {
        error = "cannot write " + indexPath_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || uint64_t(st.st_size) != (exists_ ? fileSize_ : 0)) {
        error = indexPath_ + ": changed by another program while importing; not written";
        return false;
    }
    uint64_t start = exists_ ? validEnd_ : 0;
    if (start < 8) start = 8; // a header shorter than 8 bytes is replaced
    std::string header;
    appendLittleEndian32(header, min_);
    appendLittleEndian32(header, max_);
    std::string oldHeader(8, '\0');
    bool hadHeader = exists_ && ::pread(fd.get(), oldHeader.data(), 8, 0) == 8;
    bool ok = (start == uint64_t(st.st_size) || ::ftruncate(fd.get(), off_t(start)) == 0) &&
              ::pwrite(fd.get(), pending_.data(), pending_.size(), off_t(start)) ==
                  ssize_t(pending_.size()) &&
              ::pwrite(fd.get(), header.data(), 8, 0) == 8 && (!sync || ::fsync(fd.get()) == 0);
    if (!ok) {
        error = "cannot write " + indexPath_ + ": " + std::strerror(errno);
        if (::ftruncate(fd.get(), off_t(exists_ ? fileSize_ : 0)) == 0 && hadHeader)
            (void)!::pwrite(fd.get(), oldHeader.data(), 8, 0);
        return false;
    }
    fd.reset();
    std::string ignored;
    writeSidecar(indexPath_, sidecarPath_, min_, max_, entryCount_, encoder_.subjects(),
                 encoder_.authors(), messageIds_);
    exists_ = true;
    fileSize_ = start + pending_.size();
    validEnd_ = fileSize_;
    pending_.clear();
    added_ = 0;
    return true;
}

bool GroupWriter::writeSidecar(const std::string& indexPath, const std::string& sidecarPath,
                               uint32_t min, uint32_t max, size_t entryCount,
                               const std::vector<std::string>& subjects,
                               const std::vector<std::string>& authors,
                               const std::unordered_set<std::string>& messageIds) {
    FileStamp stamp;
    if (!stampOf(indexPath, stamp)) return false;
    std::string text = sidecarMagic;
    text += '\n';
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%llu %llu %lld %lld %llu %u %u %zu %zu %zu %zu\n",
                  (unsigned long long)stamp.size, (unsigned long long)stamp.inode,
                  (long long)stamp.seconds, (long long)stamp.nanoseconds,
                  (unsigned long long)stamp.size, min, max, entryCount, subjects.size(),
                  authors.size(), messageIds.size());
    text += numbers;
    for (const std::string& s : subjects)
        (text += s) += '\n';
    for (const std::string& s : authors)
        (text += s) += '\n';
    for (const std::string& s : messageIds)
        (text += s) += '\n';
    // A cache: when it is lost or stale it is rebuilt, so it needs no flush to disk.
    std::string temp = sidecarPath + ".tmp";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid() || !writeAll(fd.get(), text.data(), text.size())) {
        ::unlink(temp.c_str());
        return false;
    }
    fd.reset();
    return ::rename(temp.c_str(), sidecarPath.c_str()) == 0;
}
