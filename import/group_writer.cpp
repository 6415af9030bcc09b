#include "import/group_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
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

constexpr char tailMagic[8] = {'K', 'E', 'L', 'P', 'S', 'T', '0', '2'};

using FileStamp = GroupWriter::Stamp;

// A sidecar's tail file: the records added since the sidecar (whose stamp it names) was written,
// and the state of the index they bring it to. The three record arrays follow as in a sidecar.
// It is rewritten in place, so a checksum over what follows it tells a torn rewrite.
struct TailHeader {
    char magic[8];
    uint64_t checksum;
    FileStamp sidecar; // the index stamp the sidecar names
    SidecarHeader now; // its magic is the sidecar's
};

static_assert(sizeof(GroupWriter::Record) == 24 && sizeof(SidecarHeader) % 8 == 0 &&
              sizeof(TailHeader) % 8 == 0);

FileStamp stampIn(const SidecarHeader& header) {
    return {header.indexSize, header.indexInode, header.seconds, header.nanoseconds};
}

// A large sidecar is not rewritten for a few more records: they go to its tail file, until
// that holds more than an eighth as many.
constexpr size_t tailFromRecords = 4096;

bool stampOf(int fd, FileStamp& stamp) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    stamp = {uint64_t(st.st_size), uint64_t(st.st_ino), int64_t(st.st_mtim.tv_sec),
             int64_t(st.st_mtim.tv_nsec)};
    return true;
}

// Over whole 8-byte words; a tail file is made of them.
uint64_t wordChecksum(const iovec* pieces, size_t count) {
    uint64_t hash = 0x243F6A8885A308D3ull;
    for (size_t p = 0; p < count; ++p) {
        const char* at = static_cast<const char*>(pieces[p].iov_base);
        for (size_t i = 0; i + 8 <= pieces[p].iov_len; i += 8) {
            uint64_t word;
            std::memcpy(&word, at + i, 8);
            hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
            hash ^= hash >> 29;
        }
    }
    return hash;
}

// Overwrites path from its start, keeping its inode: replacing a file frees the old one's
// blocks, which costs more than the write where the file system discards them at once.
bool overwriteCacheFile(const std::string& path, iovec* pieces, size_t count) {
    // Whatever else lies at the path cannot hold the run up; the check below refuses it.
    UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    size_t size = 0;
    for (size_t i = 0; i < count; ++i)
        size += pieces[i].iov_len;
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !writeAllPieces(fd.get(), pieces, count) ||
        (uint64_t(st.st_size) > size && ::ftruncate(fd.get(), off_t(size)) != 0)) {
        if (fd.valid()) ::unlink(path.c_str());
        return false;
    }
    return true;
}

// Writes path by way of a temporary file; no flush (see writeSidecar).
bool writeCacheFile(const std::string& path, iovec* pieces, size_t count) {
    std::string temp = path + ".tmp";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid() || !writeAllPieces(fd.get(), pieces, count)) {
        ::unlink(temp.c_str());
        return false;
    }
    fd.reset();
    return ::rename(temp.c_str(), path.c_str()) == 0;
}

// The three record arrays after a header, when the file holds exactly them.
bool recordsAfter(std::string_view data, size_t headerSize, const SidecarHeader& header,
                  const GroupWriter::Record*& at) {
    uint64_t records = header.idCount + header.subjectCount + header.authorCount;
    if (data.size() < headerSize || header.idCount > data.size() ||
        header.subjectCount > UINT32_MAX || header.authorCount > UINT32_MAX ||
        records > (data.size() - headerSize) / sizeof(GroupWriter::Record) ||
        data.size() != headerSize + records * sizeof(GroupWriter::Record))
        return false;
    // The mapping is page aligned and the header a multiple of 8 bytes, so the records are
    // aligned for reading in place.
    at = reinterpret_cast<const GroupWriter::Record*>(data.data() + headerSize);
    return true;
}

constexpr auto byHash = [](const GroupWriter::Record& a, const GroupWriter::Record& b) {
    return a.hash < b.hash;
};

char* appendNumber(char* out, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        *out++ = digits[--n];
    return out;
}

void putLittleEndian32(char* out, uint32_t value) {
    out[0] = char(value & 0xFF);
    out[1] = char(value >> 8 & 0xFF);
    out[2] = char(value >> 16 & 0xFF);
    out[3] = char(value >> 24 & 0xFF);
}

} // namespace

// FNV-1a: the sidecar outlives the program, so its hash must not depend on the library.
uint64_t GroupWriter::textHash(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : text)
        hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    return hash;
}

int64_t GroupWriter::FreshTexts::find(uint64_t hash, std::string_view text,
                                      const std::string& pending) const {
    if (used_ == 0) return -1;
    size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(hash);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.at == UINT64_MAX) return -1;
        if (slot.hash == hash && slot.size == text.size() &&
            std::string_view(pending).substr(slot.at, slot.size) == text)
            return slot.value;
    }
}

void GroupWriter::FreshTexts::add(uint64_t hash, size_t at, size_t size, uint32_t value) {
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        size_t count = old.empty() ? 64 : old.size() * 2;
        slots_.assign(count, Slot{0, UINT64_MAX, 0, 0});
        shift_ = 64 - std::countr_zero(count);
        for (const Slot& slot : old) {
            if (slot.at == UINT64_MAX) continue;
            size_t i = slotOf(slot.hash);
            while (slots_[i].at != UINT64_MAX)
                i = (i + 1) & (count - 1);
            slots_[i] = slot;
        }
    }
    size_t i = slotOf(hash);
    while (slots_[i].at != UINT64_MAX)
        i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{hash, uint64_t(at), uint32_t(size), value};
    ++used_;
}

void GroupWriter::FreshTexts::clear() {
    slots_.clear();
    used_ = 0;
    shift_ = 64;
}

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
    const Record* at = nullptr;
    FileStamp stamp;
    if (std::memcmp(header.magic, sidecarMagic, 8) != 0 || !stampOf(index_.get(), stamp) ||
        !recordsAfter(data, sizeof header, header, at))
        return false;
    ids_.existing = at;
    ids_.existingCount = header.idCount;
    subjects_.existing = at + header.idCount;
    subjects_.existingCount = header.subjectCount;
    authors_.existing = subjects_.existing + header.subjectCount;
    authors_.existingCount = header.authorCount;
    sidecarStamp_ = stampIn(header);
    // The sidecar describes the index as it is, or its tail file brings it up to that.
    SidecarHeader now = header;
    if (!(stampIn(header) == stamp)) {
        if (!tail_.open(tailPath_, true, ignored)) return false;
        std::string_view tail = tail_.data();
        TailHeader tailHeader;
        if (tail.size() < sizeof tailHeader) return false;
        std::memcpy(&tailHeader, tail.data(), sizeof tailHeader);
        const Record* tailAt = nullptr;
        if (std::memcmp(tailHeader.magic, tailMagic, 8) != 0 ||
            !(tailHeader.sidecar == sidecarStamp_) || !(stampIn(tailHeader.now) == stamp) ||
            !recordsAfter(tail, sizeof tailHeader, tailHeader.now, tailAt))
            return false;
        iovec summed = {const_cast<char*>(tail.data()) + 16, tail.size() - 16};
        if (wordChecksum(&summed, 1) != tailHeader.checksum) return false;
        now = tailHeader.now;
        ids_.tail = tailAt;
        ids_.tailCount = now.idCount;
        subjects_.tail = tailAt + now.idCount;
        subjects_.tailCount = now.subjectCount;
        authors_.tail = subjects_.tail + now.subjectCount;
        authors_.tailCount = now.authorCount;
    }
    if (now.validEnd > stamp.size || subjects_.existingCount + subjects_.tailCount > UINT32_MAX ||
        authors_.existingCount + authors_.tailCount > UINT32_MAX)
        return false;
    subjects_.count = uint32_t(subjects_.existingCount + subjects_.tailCount);
    authors_.count = uint32_t(authors_.existingCount + authors_.tailCount);
    validEnd_ = now.validEnd;
    min_ = now.min;
    max_ = now.max;
    entryCount_ = now.entryCount;
    sidecarMapped_ = true;
    return true;
}

bool GroupWriter::rebuild(ImportLog& log, std::string& error) {
    sidecarMapped_ = false;
    for (Table* table : {&ids_, &subjects_, &authors_}) {
        table->tail = nullptr;
        table->tailCount = 0;
    }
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

bool GroupWriter::lineAt(uint64_t offset, std::string_view text, bool leadingBlank) {
    // The line at offset must be the text (after a first byte that is not a line feed, for
    // the full-text lines of subjects and authors) and a line feed.
    char buffer[indexReferencesLimit + 2];
    size_t skip = leadingBlank ? 1 : 0;
    size_t want = skip + text.size() + 1;
    if (want > sizeof buffer) return false;
    ssize_t got = ::pread(index_.get(), buffer, want, off_t(offset));
    if (got != ssize_t(want) || buffer[want - 1] != '\n' || (skip && buffer[0] == '\n'))
        return false;
    return std::string_view(buffer + skip, text.size()) == text;
}

int64_t GroupWriter::findText(Table& table, std::string_view text, uint64_t hash) {
    int64_t found = table.added.find(hash, text, pending_);
    if (found >= 0) return found;
    Record key{hash, 0, 0, 0};
    for (auto [records, count] :
         {std::pair(table.existing, table.existingCount), std::pair(table.tail, table.tailCount)}) {
        auto [first, last] = std::equal_range(records, records + count, key, byHash);
        for (const Record* r = first; r != last; ++r)
            if (lineAt(r->line, text, true)) return r->index;
    }
    return -1;
}

void GroupWriter::encodeText(Table& table, std::string_view text, uint64_t hash) {
    int64_t index = findText(table, text, hash);
    if (index >= 0) {
        char digits[12];
        char* end = appendNumber(digits, uint32_t(index));
        *end++ = '\n';
        pending_.append(digits, size_t(end - digits));
        return;
    }
    uint64_t line = entriesStart() + pending_.size();
    table.fresh.push_back({hash, line, table.count, 0});
    pending_ += ' ';
    table.added.add(hash, pending_.size(), text.size(), table.count++);
    pending_.append(text);
    pending_ += '\n';
}

bool GroupWriter::hasMessageId(std::string_view id, uint64_t hash) {
    if (ids_.added.find(hash, id, pending_) >= 0) return true;
    Record key{hash, 0, 0, 0};
    for (auto [records, count] :
         {std::pair(ids_.existing, ids_.existingCount), std::pair(ids_.tail, ids_.tailCount)}) {
        auto [first, last] = std::equal_range(records, records + count, key, byHash);
        for (const Record* r = first; r != last; ++r)
            if (lineAt(r->line, id, false)) return true;
    }
    return false;
}

uint32_t GroupWriter::add(const Entry& entry) {
    uint32_t number = ++max_;
    if (entryCount_ == 0) min_ = number;
    ++entryCount_;
    ++added_;
    char fixed[13];
    putLittleEndian32(fixed, number);
    putLittleEndian32(fixed + 4, entry.offset);
    putLittleEndian32(fixed + 8, uint32_t(entry.expiry));
    fixed[12] = char(entry.crossPosted);
    pending_.append(fixed, 13);
    encodeText(subjects_, entry.subject, entry.subjectHash);
    encodeText(authors_, entry.author, entry.authorHash);
    if (!entry.messageId.empty()) {
        uint64_t line = entriesStart() + pending_.size();
        ids_.fresh.push_back({entry.idHash, line, 0, 0});
        ids_.added.add(entry.idHash, pending_.size(), entry.messageId.size(), 0);
    }
    pending_.append(entry.messageId);
    pending_ += '\n';
    pending_.append(entry.references.substr(0, indexReferencesLimit));
    pending_ += '\n';
    return number;
}

bool GroupWriter::commit(std::string& error) {
    if (!writeQueued(error)) return false;
    return finishQueued(flushQueued(), error);
}

bool GroupWriter::writeQueued(std::string& error) {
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
    uint64_t start = entriesStart();
    char header[8];
    putLittleEndian32(header, min_);
    putLittleEndian32(header + 4, max_);
    hadHeader_ = exists_ && ::pread(fd.get(), oldHeader_, 8, 0) == 8;
    bool ok = (start == uint64_t(st.st_size) || ::ftruncate(fd.get(), off_t(start)) == 0) &&
              ::pwrite(fd.get(), pending_.data(), pending_.size(), off_t(start)) ==
                  ssize_t(pending_.size()) &&
              ::pwrite(fd.get(), header, 8, 0) == 8;
    if (!ok) {
        error = "cannot write " + indexPath_ + ": " + std::strerror(errno);
        if (::ftruncate(fd.get(), off_t(exists_ ? fileSize_ : 0)) == 0 && hadHeader_)
            (void)!::pwrite(fd.get(), oldHeader_, 8, 0);
        return false;
    }
    // Started now, the write-back of every group's index goes to disk together.
    ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    writing_ = std::move(fd);
    return true;
}

bool GroupWriter::flushQueued() {
    if (!writing_.valid() || ::fsync(writing_.get()) == 0) return true;
    flushError_ = errno; // this may be another thread than finishQueued's
    return false;
}

void GroupWriter::writeQueuedSidecar() {
    if (!writing_.valid()) return;
    Table* tables[3] = {&ids_, &subjects_, &authors_};
    size_t base = 0, tail = 0;
    for (Table* table : tables) {
        base += table->existingCount;
        tail += table->tailCount + table->fresh.size();
    }
    toTail_ = sidecarMapped_ && base >= tailFromRecords && tail * 8 <= base;
    // The records of this run join the tail's, or all of them, for the file and a later commit.
    for (int t = 0; t < 3; ++t) {
        Table& table = *tables[t];
        std::sort(table.fresh.begin(), table.fresh.end(), byHash);
        std::vector<Record> tailAndFresh(table.tailCount + table.fresh.size());
        std::merge(table.tail, table.tail + table.tailCount, table.fresh.begin(), table.fresh.end(),
                   tailAndFresh.begin(), byHash);
        if (toTail_) {
            merged_[t] = std::move(tailAndFresh);
            continue;
        }
        merged_[t].resize(table.existingCount + tailAndFresh.size());
        std::merge(table.existing, table.existing + table.existingCount, tailAndFresh.begin(),
                   tailAndFresh.end(), merged_[t].begin(), byHash);
    }
    mergedReady_ = true;
    // The index's size and time are final once it is written, so its sidecar can be written
    // while it is being flushed: should the flush fail, the index is cut back, which changes
    // both, and the sidecar no longer matches.
    sidecarWritten_ = writeSidecar(writing_.get(), entriesStart() + pending_.size());
}

bool GroupWriter::finishQueued(bool flushed, std::string& error) {
    if (!writing_.valid()) return true;
    UniqueFd fd = std::move(writing_);
    if (!flushed) {
        error = "cannot write " + indexPath_ + ": " + std::strerror(flushError_);
        if (::ftruncate(fd.get(), off_t(exists_ ? fileSize_ : 0)) == 0 && hadHeader_)
            (void)!::pwrite(fd.get(), oldHeader_, 8, 0);
        if (sidecarWritten_) ::unlink((toTail_ ? tailPath_ : sidecarPath_).c_str());
        sidecarWritten_ = mergedReady_ = false;
        return false;
    }
    if (!mergedReady_) {
        writing_ = std::move(fd);
        writeQueuedSidecar();
        fd = std::move(writing_);
    }
    index_ = std::move(fd);
    validEnd_ = entriesStart() + pending_.size();
    Table* tables[3] = {&ids_, &subjects_, &authors_};
    for (int t = 0; t < 3; ++t) {
        Table& table = *tables[t];
        if (toTail_) {
            table.tailOwned = std::move(merged_[t]);
        } else {
            table.rebuilt = std::move(merged_[t]);
            table.existing = table.rebuilt.data();
            table.existingCount = table.rebuilt.size();
            table.tailOwned.clear();
        }
        table.tail = table.tailOwned.data();
        table.tailCount = table.tailOwned.size();
        table.fresh.clear();
        table.added.clear();
    }
    // The records are no longer the mapped sidecar's: a later commit writes them all.
    if (!toTail_) sidecarMapped_ = false;
    sidecarWritten_ = mergedReady_ = false;
    exists_ = true;
    fileSize_ = validEnd_;
    pending_.clear();
    added_ = 0;
    return true;
}

bool GroupWriter::writeSidecar(int indexFd, uint64_t validEnd) {
    FileStamp stamp;
    if (!stampOf(indexFd, stamp)) return false;
    SidecarHeader header{};
    std::memcpy(header.magic, sidecarMagic, 8);
    header.indexSize = stamp.size;
    header.indexInode = stamp.inode;
    header.seconds = stamp.seconds;
    header.nanoseconds = stamp.nanoseconds;
    header.validEnd = validEnd;
    header.min = min_;
    header.max = max_;
    header.entryCount = entryCount_;
    header.idCount = merged_[0].size();
    header.subjectCount = merged_[1].size();
    header.authorCount = merged_[2].size();
    TailHeader tail{};
    std::memcpy(tail.magic, tailMagic, 8);
    tail.sidecar = sidecarStamp_;
    tail.now = header;
    iovec pieces[4] = {toTail_ ? iovec{&tail, sizeof tail} : iovec{&header, sizeof header}};
    for (int t = 0; t < 3; ++t)
        pieces[t + 1] = {merged_[t].data(), merged_[t].size() * sizeof(Record)};
    // A cache that is checked against the index before use: no flush to disk is needed.
    if (toTail_) {
        char* start = reinterpret_cast<char*>(&tail);
        pieces[0] = {start + 16, sizeof tail - 16};
        tail.checksum = wordChecksum(pieces, 4);
        pieces[0] = {start, sizeof tail};
        return overwriteCacheFile(tailPath_, pieces, 4);
    }
    if (!writeCacheFile(sidecarPath_, pieces, 4)) return false;
    ::unlink(tailPath_.c_str()); // it no longer matches
    return true;
}
