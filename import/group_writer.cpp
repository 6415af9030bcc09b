#include "import/group_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char sidecarMagic[8] = {'K', 'E', 'L', 'P', 'S', 'C', '0', '2'};

// The fixed part of a sidecar; the three record arrays (Message-IDs, subjects, authors) follow.
struct SidecarHeader {
    char magic[8];
    uint64_t indexSize, indexInode;
    int64_t seconds, nanoseconds;
    uint64_t validEnd;
    uint32_t min, max;
    uint64_t entryCount;
    uint64_t idCount, subjectCount, authorCount;
};

static_assert(sizeof(GroupWriter::Record) == 24 && sizeof(SidecarHeader) % 8 == 0);

struct FileStamp {
    uint64_t size = 0, inode = 0;
    int64_t seconds = 0, nanoseconds = 0;
};

bool stampOf(int fd, FileStamp& stamp) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    stamp = {uint64_t(st.st_size), uint64_t(st.st_ino), int64_t(st.st_mtim.tv_sec),
             int64_t(st.st_mtim.tv_nsec)};
    return true;
}

// FNV-1a: the sidecar outlives the program, so its hash must not depend on the library.
uint64_t textHash(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : text)
        hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    return hash;
}

bool byHash(const GroupWriter::Record& a, const GroupWriter::Record& b) {
    return a.hash < b.hash;
}

} // namespace

bool GroupWriter::load(ImportLog& log, std::string& error) {
    index_.reset(::open(indexPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!index_.valid()) {
        if (errno != ENOENT) {
            error = indexPath_ + ": " + std::strerror(errno);
            return false;
        }
        return true; // a new group
    }
    FileStamp stamp;
    if (!stampOf(index_.get(), stamp)) {
        error = indexPath_ + ": " + std::strerror(errno);
        return false;
    }
    exists_ = true;
    fileSize_ = stamp.size;
    if (readSidecar()) return true;
    return rebuild(log, error);
}

bool GroupWriter::readSidecar() {
    std::string ignored;
    if (!sidecar_.open(sidecarPath_, true, ignored)) return false;
    std::string_view data = sidecar_.data();
    SidecarHeader header;
    if (data.size() < sizeof header) return false;
    std::memcpy(&header, data.data(), sizeof header);
    FileStamp stamp;
    if (std::memcmp(header.magic, sidecarMagic, 8) != 0 || !stampOf(index_.get(), stamp) ||
        stamp.size != header.indexSize || stamp.inode != header.indexInode ||
        stamp.seconds != header.seconds || stamp.nanoseconds != header.nanoseconds ||
        header.validEnd > stamp.size)
        return false;
    uint64_t records = header.idCount + header.subjectCount + header.authorCount;
    if (records > (data.size() - sizeof header) / sizeof(Record) ||
        data.size() != sizeof header + records * sizeof(Record) ||
        header.subjectCount > UINT32_MAX || header.authorCount > UINT32_MAX)
        return false;
    // The mapping is page aligned and the header a multiple of 8 bytes, so the records are
    // aligned for reading in place.
    const Record* at = reinterpret_cast<const Record*>(data.data() + sizeof header);
    ids_.existing = at;
    ids_.existingCount = header.idCount;
    subjects_.existing = at + header.idCount;
    subjects_.existingCount = header.subjectCount;
    subjects_.count = uint32_t(header.subjectCount);
    authors_.existing = subjects_.existing + header.subjectCount;
    authors_.existingCount = header.authorCount;
    authors_.count = uint32_t(header.authorCount);
    validEnd_ = header.validEnd;
    min_ = header.min;
    max_ = header.max;
    entryCount_ = header.entryCount;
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
    auto fill = [](Table& table, const std::vector<std::string>& texts,
                   const std::vector<uint64_t>& lines) {
        table.rebuilt.clear();
        for (size_t i = 0; i < texts.size(); ++i)
            table.rebuilt.push_back({textHash(texts[i]), lines[i], uint32_t(i), 0});
        std::sort(table.rebuilt.begin(), table.rebuilt.end(), byHash);
        table.existing = table.rebuilt.data();
        table.existingCount = table.rebuilt.size();
        table.count = uint32_t(texts.size());
    };
    fill(subjects_, index.subjects, index.subjectLines);
    fill(authors_, index.authors, index.authorLines);
    ids_.rebuilt.clear();
    for (const IndexEntry& entry : index.entries) {
        if (entry.number > max_) max_ = entry.number;
        if (!entry.messageId.empty())
            ids_.rebuilt.push_back({textHash(entry.messageId), entry.idLine, 0, 0});
    }
    std::sort(ids_.rebuilt.begin(), ids_.rebuilt.end(), byHash);
    ids_.existing = ids_.rebuilt.data();
    ids_.existingCount = ids_.rebuilt.size();
    if (validEnd_ < fileSize_)
        log.warn(indexPath_, "damaged after byte " + std::to_string(validEnd_) +
                                 "; the damaged end is dropped");
    return true;
}

bool GroupWriter::lineAt(uint64_t offset, std::string& line) {
    char buffer[indexReferencesLimit + 2];
    ssize_t got = ::pread(index_.get(), buffer, sizeof buffer, off_t(offset));
    if (got <= 0) return false;
    const char* end = static_cast<const char*>(std::memchr(buffer, '\n', size_t(got)));
    if (!end) return false;
    line.assign(buffer, size_t(end - buffer));
    return true;
}

int64_t GroupWriter::findText(Table& table, std::string_view text) {
    auto found = table.added.find(std::string(text));
    if (found != table.added.end()) return found->second;
    Record key{textHash(text), 0, 0, 0};
    auto [first, last] =
        std::equal_range(table.existing, table.existing + table.existingCount, key, byHash);
    std::string line;
    for (const Record* r = first; r != last; ++r)
        if (lineAt(r->line, line) && line.size() == text.size() + 1 &&
            std::string_view(line).substr(1) == text)
            return r->index;
    return -1;
}

void GroupWriter::encodeText(Table& table, std::string_view text, std::string& out) {
    text = text.substr(0, indexTextLimit);
    int64_t index = findText(table, text);
    if (index >= 0) {
        out += std::to_string(index);
    } else {
        uint64_t line = (exists_ ? std::max<uint64_t>(validEnd_, 8) : 8) + out.size();
        table.fresh.push_back({textHash(text), line, table.count, 0});
        table.added.emplace(std::string(text), table.count++);
        out += ' ';
        out.append(text);
    }
    out += '\n';
}

bool GroupWriter::hasMessageId(const std::string& fullId) {
    std::string id = fullId.substr(0, indexTextLimit);
    if (newIds_.count(id)) return true;
    Record key{textHash(id), 0, 0, 0};
    auto [first, last] =
        std::equal_range(ids_.existing, ids_.existing + ids_.existingCount, key, byHash);
    std::string line;
    for (const Record* r = first; r != last; ++r)
        if (lineAt(r->line, line) && line == id) return true;
    return false;
}

uint32_t GroupWriter::add(const IndexEntry& entry) {
    uint32_t number = ++max_;
    if (entryCount_ == 0) min_ = number;
    ++entryCount_;
    ++added_;
    appendLittleEndian32(pending_, number);
    appendLittleEndian32(pending_, entry.offset);
    appendLittleEndian32(pending_, uint32_t(entry.expiry));
    pending_ += char(entry.crossPosted);
    encodeText(subjects_, entry.subject, pending_);
    encodeText(authors_, entry.author, pending_);
    std::string_view id = std::string_view(entry.messageId).substr(0, indexTextLimit);
    if (!id.empty()) {
        uint64_t line = (exists_ ? std::max<uint64_t>(validEnd_, 8) : 8) + pending_.size();
        ids_.fresh.push_back({textHash(id), line, 0, 0});
        newIds_.emplace(id);
    }
    pending_.append(id);
    pending_ += '\n';
    pending_.append(std::string_view(entry.references).substr(0, indexReferencesLimit));
    pending_ += '\n';
    return number;
}

bool GroupWriter::commit(std::string& error) {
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
    uint64_t start = exists_ ? std::max<uint64_t>(validEnd_, 8) : 8;
    std::string header;
    appendLittleEndian32(header, min_);
    appendLittleEndian32(header, max_);
    std::string oldHeader(8, '\0');
    bool hadHeader = exists_ && ::pread(fd.get(), oldHeader.data(), 8, 0) == 8;
    bool ok = (start == uint64_t(st.st_size) || ::ftruncate(fd.get(), off_t(start)) == 0) &&
              ::pwrite(fd.get(), pending_.data(), pending_.size(), off_t(start)) ==
                  ssize_t(pending_.size()) &&
              ::pwrite(fd.get(), header.data(), 8, 0) == 8 && ::fsync(fd.get()) == 0;
    if (!ok) {
        error = "cannot write " + indexPath_ + ": " + std::strerror(errno);
        if (::ftruncate(fd.get(), off_t(exists_ ? fileSize_ : 0)) == 0 && hadHeader)
            (void)!::pwrite(fd.get(), oldHeader.data(), 8, 0);
        return false;
    }
    index_ = std::move(fd);
    validEnd_ = start + pending_.size();
    writeSidecar(); // a cache: without it the next run rebuilds it
    exists_ = true;
    fileSize_ = validEnd_;
    pending_.clear();
    added_ = 0;
    return true;
}

bool GroupWriter::writeSidecar() {
    FileStamp stamp;
    if (!stampOf(index_.get(), stamp)) return false;
    SidecarHeader header{};
    std::memcpy(header.magic, sidecarMagic, 8);
    header.indexSize = stamp.size;
    header.indexInode = stamp.inode;
    header.seconds = stamp.seconds;
    header.nanoseconds = stamp.nanoseconds;
    header.validEnd = validEnd_;
    header.min = min_;
    header.max = max_;
    header.entryCount = entryCount_;
    std::vector<Record> merged[3];
    Table* tables[3] = {&ids_, &subjects_, &authors_};
    for (int t = 0; t < 3; ++t) {
        Table& table = *tables[t];
        std::sort(table.fresh.begin(), table.fresh.end(), byHash);
        merged[t].resize(table.existingCount + table.fresh.size());
        std::merge(table.existing, table.existing + table.existingCount, table.fresh.begin(),
                   table.fresh.end(), merged[t].begin(), byHash);
    }
    header.idCount = merged[0].size();
    header.subjectCount = merged[1].size();
    header.authorCount = merged[2].size();
    std::string text(reinterpret_cast<const char*>(&header), sizeof header);
    for (auto& records : merged)
        text.append(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(Record));
    // A cache that is checked against the index before use: no flush to disk is needed.
    std::string temp = sidecarPath_ + ".tmp";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid() || !writeAll(fd.get(), text.data(), text.size())) {
        ::unlink(temp.c_str());
        return false;
    }
    fd.reset();
    if (::rename(temp.c_str(), sidecarPath_.c_str()) != 0) return false;
    // The new records become the existing ones, for a later commit of this writer.
    for (int t = 0; t < 3; ++t) {
        tables[t]->rebuilt = std::move(merged[t]);
        tables[t]->existing = tables[t]->rebuilt.data();
        tables[t]->existingCount = tables[t]->rebuilt.size();
        tables[t]->fresh.clear();
        tables[t]->added.clear();
    }
    newIds_.clear();
    return true;
}
