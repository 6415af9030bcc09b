#include "store/group_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "store/error_report.h"

namespace {

uint32_t fromLittleEndian(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// Without a popcount instruction in the baseline, the library call would cost more.
inline size_t bitCount(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return size_t((x * 0x0101010101010101ull) >> 56);
}

// A line keeps at most this many bytes; the rest of a longer one is read and dropped.
constexpr size_t lineLimit = 511;

// Lines of an index are mostly short; a call to memchr per line would cost more than the scan.
inline const char* findNewline(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline));
        if (found) return p + __builtin_ctz(unsigned(found));
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n') return p;
    return nullptr;
}

// Finds the first `count` newlines at or after p, fewer when the bytes end first; gives how
// many it found. Whole 64-byte blocks are scanned at once so that line lengths cost few branches.
inline int findNewlines(const char* p, const char* end, const char** found, int count) {
    int n = 0;
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    while (n < count && end - p >= 64) {
        auto part = [&](int at) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))));
        };
        uint64_t mask = part(0) | part(16) << 16 | part(32) << 32 | part(48) << 48;
        while (mask && n < count) {
            found[n++] = p + __builtin_ctzll(mask);
            mask &= mask - 1;
        }
        if (n < count) p += 64;
    }
    if (n > 0 && n == count) return n;
#endif
    const char* from = n > 0 ? found[n - 1] + 1 : p;
    while (n < count) {
        const char* next = findNewline(from, end);
        if (!next) break;
        found[n++] = next;
        from = next + 1;
    }
    return n;
}

} // namespace

// Buffered reading of the index file with the line rules of the format.
class GroupIndex::Reader {
  public:
    explicit Reader(int fd) : fd_(fd) {}

    // The first bytes of the file, read without buffering, so that a whole-file read that may
    // follow finds nothing to carry over.
    bool readHead(void* out, size_t n) {
        char* target = static_cast<char*>(out);
        while (n > 0) {
            ssize_t got = ::read(fd_, target, n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                atEnd_ = true;
                return false;
            }
            target += got;
            n -= size_t(got);
        }
        return true;
    }
    ~Reader() { ::close(fd_); }

    bool readBytes(void* out, size_t n) {
        char* target = static_cast<char*>(out);
        while (n > 0) {
            if (start_ == end_ && !fill()) return false;
            size_t piece = std::min(n, end_ - start_);
            std::memcpy(target, buffer_.get() + start_, piece);
            start_ += piece;
            target += piece;
            n -= piece;
        }
        return true;
    }

    // One line without its newline, cut to the line limit; false when no byte is left. The view
    // stays valid until the next read.
    bool readLine(std::string_view& line) {
        if (start_ == end_ && !fill()) return false;
        const char* begin = buffer_.get() + start_;
        if (const char* newline = findNewline(begin, buffer_.get() + end_)) {
            size_t length = size_t(newline - begin);
            start_ += length + 1;
            line = std::string_view(begin, std::min(length, lineLimit));
            return true;
        }
        // The line goes on past the buffered bytes: gather its kept part, drop the rest.
        spill_.clear();
        for (;;) {
            const char* from = buffer_.get() + start_;
            size_t available = end_ - start_;
            const void* newline = std::memchr(from, '\n', available);
            size_t length = newline ? size_t(static_cast<const char*>(newline) - from) : available;
            if (spill_.size() < lineLimit)
                spill_.append(from, std::min(length, lineLimit - spill_.size()));
            start_ += newline ? length + 1 : length;
            if (newline || !fill()) break;
        }
        line = spill_;
        return true;
    }

    // The buffered bytes from the read position, at least `want` of them unless the file ends
    // first.
    void window(const char*& begin, const char*& end, size_t want) {
        if (end_ - start_ < want && !atEnd_) {
            if (!buffer_) buffer_.reset(new char[bufferSize]);
            std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
            while (end_ < want) {
                ssize_t got = ::read(fd_, buffer_.get() + end_, bufferSize - end_);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    atEnd_ = true;
                    break;
                }
                end_ += size_t(got);
            }
        }
        begin = buffer_.get() + start_;
        end = buffer_.get() + end_;
    }
    void consume(size_t n) { start_ += n; }

    void buffered(const char*& begin, const char*& end) const {
        begin = buffer_.get() + start_;
        end = buffer_.get() + end_;
    }

    // Takes the rest of the file into memory at once and marks where its newlines are, so that
    // lines are then found without scanning. False, with nothing read, for a file too large to
    // hold.
    bool loadAll() {
        if (whole_) return true;
        struct stat status;
        if (::fstat(fd_, &status) != 0 || status.st_size < 0 ||
            uint64_t(status.st_size) > wholeLimit)
            return false;
        size_t capacity = std::max<size_t>(size_t(status.st_size), end_ - start_) + 1;
        std::unique_ptr<char[]> all(new char[capacity]);
        size_t size = end_ - start_;
        if (size) std::memcpy(all.get(), buffer_.get() + start_, size);
        while (!atEnd_) {
            if (size == capacity) {
                if (capacity > wholeLimit) break; // grown while read: positions must fit 32 bits
                std::unique_ptr<char[]> larger(new char[capacity * 2]);
                std::memcpy(larger.get(), all.get(), size);
                all = std::move(larger);
                capacity *= 2;
            }
            ssize_t got = ::read(fd_, all.get() + size, capacity - size);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            size += size_t(got);
        }
        atEnd_ = true;
        buffer_ = std::move(all);
        start_ = 0;
        end_ = size;
        whole_ = true;
        markNewlines();
        return true;
    }
    bool whole() const { return whole_; }
    const char* data() const { return buffer_.get(); }
    size_t position() const { return start_; }
    size_t size() const { return end_; }
    void seek(size_t position) { start_ = position; }
    // The first newline at or after `from`, or the size when there is none (whole file only).
    // Lines are asked for in file order, so the search goes on from the last newline found.
    size_t newlineFrom(size_t from) {
        while (newlines_[nextNewline_] < from)
            ++nextNewline_;
        return newlines_[nextNewline_];
    }
    void takeNewline() {
        if (newlines_[nextNewline_] < end_) ++nextNewline_;
    }

  private:
    static constexpr size_t bufferSize = 64 * 1024;
    static constexpr uint64_t wholeLimit = uint64_t(1) << 30; // positions fit 32 bits

    // The positions of all newlines, then the size as the end of a last unterminated line.
    void markNewlines() {
        const char* bytes = buffer_.get();
        size_t capacity = end_ / 16 + 64;
        newlines_.reset(new uint32_t[capacity]);
        size_t count = 0;
        // Stores four positions per word unconditionally: most words hold fewer newlines.
        auto take = [&](uint64_t mask, uint32_t base) {
            if (count + 64 + 1 > capacity) {
                std::unique_ptr<uint32_t[]> larger(new uint32_t[capacity * 2]);
                std::memcpy(larger.get(), newlines_.get(), count * sizeof(uint32_t));
                newlines_ = std::move(larger);
                capacity *= 2;
            }
            size_t found = bitCount(mask);
            uint32_t* next = newlines_.get() + count;
            for (int k = 0; k < 4; ++k) {
                next[k] = base + uint32_t(__builtin_ctzll(mask | (uint64_t(1) << 63)));
                mask &= mask - 1;
            }
            for (next += 4; mask; mask &= mask - 1)
                *next++ = base + uint32_t(__builtin_ctzll(mask));
            count += found;
        };
        size_t block = 0;
#ifdef __SSE2__
        const __m128i newline = _mm_set1_epi8('\n');
        for (; block + 64 <= end_; block += 64) {
            const char* p = bytes + block;
            auto part = [&](int at) {
                __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
                return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline))));
            };
            take(part(0) | part(16) << 16 | part(32) << 32 | part(48) << 48, uint32_t(block));
        }
#endif
        uint64_t tail = 0;
        for (size_t i = block; i < end_; ++i)
            if (bytes[i] == '\n') tail |= uint64_t(1) << (i - block);
        take(tail, uint32_t(block));
        newlines_[count] = uint32_t(end_);
        nextNewline_ = 0;
    }

    bool fill() {
        start_ = end_ = 0;
        if (atEnd_) return false;
        if (!buffer_) buffer_.reset(new char[bufferSize]);
        for (;;) {
            ssize_t got = ::read(fd_, buffer_.get(), bufferSize);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                atEnd_ = true;
                return false;
            }
            end_ = size_t(got);
            return true;
        }
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
    bool atEnd_ = false;
    bool whole_ = false;
    std::string spill_;
    std::unique_ptr<uint32_t[]> newlines_; // of a whole file
    size_t nextNewline_ = 0;
};

GroupIndex::GroupIndex(const Newsgroup& group, std::string path)
    : group_(group), path_(std::move(path)) {}

GroupIndex::GroupIndex(const Newsgroup& group, const MessageStore& store)
    : GroupIndex(group, store.indexPath(group)) {}

GroupIndex::~GroupIndex() = default;

bool GroupIndex::open() {
    reader_.reset();
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    reader_ = std::make_unique<Reader>(fd);
    unsigned char header[8];
    if (reader_->readHead(header, sizeof header)) {
        minArticleNum_ = fromLittleEndian(header);
        maxArticleNum_ = fromLittleEndian(header + 4);
    } else {
        minArticleNum_ = maxArticleNum_ = 0;
    }
    subjects_ = std::make_unique<SharedTextTable>();
    authors_ = std::make_unique<SharedTextTable>();
    return true;
}

void GroupIndex::close() {
    reader_.reset();
}

bool GroupIndex::readFixedFields(uint32_t& number, int32_t& offset, int32_t& expiry,
                                 uint8_t& crossPosted) {
    if (!reader_) return false;
    unsigned char fixed[13];
    if (!reader_->readBytes(fixed, sizeof fixed)) return false;
    number = fromLittleEndian(fixed);
    offset = int32_t(fromLittleEndian(fixed + 4));
    expiry = int32_t(fromLittleEndian(fixed + 8));
    crossPosted = fixed[12];
    return true;
}

namespace {

// The table index of a back-reference line: a decimal number, read as far as it goes.
uint64_t backReference(std::string_view line) {
    size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
    uint64_t index = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        if (index < (uint64_t(1) << 40)) index = index * 10 + uint64_t(line[i] - '0');
    if (negative && index != 0) index = UINT64_MAX;
    return index;
}

// Starts loading the shared text a back-reference line names, whose count is raised soon, or
// the table slot a new text is looked up at.
void prefetchText(const SharedTextTable& table, std::string_view line) {
    if (line.empty()) return;
    if (line[0] == ' ')
        table.prefetchIntern(line.substr(1, lineLimit - 1));
    else
        prefetchAddress(table.at(backReference(line)).text());
}

} // namespace

const SharedString* GroupIndex::readText(SharedTextTable& table) {
    std::string_view line;
    if (!reader_->readLine(line)) return nullptr;
    if (!line.empty() && line[0] == ' ') return &table.intern(line.substr(1));
    return &table.at(backReference(line));
}

void GroupIndex::prefetchNextTexts() {
    const char* begin;
    const char* end;
    reader_->buffered(begin, end);
    const char* lineEnds[2];
    if (end - begin < 14 || findNewlines(begin + 13, end, lineEnds, 2) != 2) return;
    prefetchText(*subjects_, std::string_view(begin + 13, size_t(lineEnds[0] - (begin + 13))));
    prefetchText(*authors_,
                 std::string_view(lineEnds[0] + 1, size_t(lineEnds[1] - lineEnds[0] - 1)));
}

std::unique_ptr<ArticleHeader> GroupIndex::nextEntry(bool keepReferences) {
    return readEntry(keepReferences, nullptr);
}

std::unique_ptr<ArticleHeader> GroupIndex::nextEntry(std::string& references) {
    return readEntry(false, &references);
}

std::unique_ptr<ArticleHeader> GroupIndex::readEntry(bool keepReferences, std::string* references) {
    auto header = std::make_unique<ArticleHeader>();
    if (!readFixedFields(header->number, header->offset, header->expiry, header->crossPosted))
        return nullptr;
    const SharedString* subject = readText(*subjects_);
    if (!subject) return nullptr;
    header->subject = *subject;
    const SharedString* author = readText(*authors_);
    if (!author) return nullptr;
    header->author = *author;

    std::string_view line;
    if (!reader_->readLine(line)) return nullptr;
    header->messageId.assign(line.data(), line.size());
    if (!reader_->readLine(line)) return nullptr;
    if (references) references->assign(line.data(), line.size());
    if (keepReferences && !line.empty()) header->references.assign(line.data(), line.size());
    prefetchNextTexts();
    return header;
}

bool GroupIndex::nextSummary(IndexEntrySummary& entry) {
    if (!reader_) return false;
    if (reader_->whole() || reader_->loadAll()) {
        // The line rules of readLine, on newlines found beforehand.
        Reader& file = *reader_;
        size_t at = file.position(), size = file.size();
        if (size - at < 13) return false;
        const unsigned char* fixed = reinterpret_cast<const unsigned char*>(file.data() + at);
        at += 13;
        size_t idStart = 0, idEnd = 0;
        for (int line = 0; line < 4; ++line) {
            if (at >= size) return false;
            size_t newline = file.newlineFrom(at);
            file.takeNewline();
            if (line == 2) {
                idStart = at;
                idEnd = newline;
            }
            at = newline < size ? newline + 1 : size;
        }
        entry.number = fromLittleEndian(fixed);
        entry.offset = int32_t(fromLittleEndian(fixed + 4));
        entry.expiry = int32_t(fromLittleEndian(fixed + 8));
        entry.crossPosted = fixed[12];
        entry.messageId =
            std::string_view(file.data() + idStart, std::min(idEnd - idStart, lineLimit));
        entry.lasting = true;
        reader_->seek(at);
        return true;
    }
    // An entry that lies whole in the buffer is taken from it directly.
    const char* begin;
    const char* end;
    reader_->window(begin, end, 4096);
    if (end - begin > 13) {
        const char* lineEnds[4];
        bool whole = findNewlines(begin + 13, end, lineEnds, 4) == 4;
        const char* id = whole ? lineEnds[1] : nullptr;
        const char* idEnd = whole ? lineEnds[2] : nullptr;
        const char* referencesEnd = whole ? lineEnds[3] : nullptr;
        if (referencesEnd) {
            const unsigned char* fixed = reinterpret_cast<const unsigned char*>(begin);
            entry.number = fromLittleEndian(fixed);
            entry.offset = int32_t(fromLittleEndian(fixed + 4));
            entry.expiry = int32_t(fromLittleEndian(fixed + 8));
            entry.crossPosted = fixed[12];
            ++id;
            entry.messageId = std::string_view(id, std::min(size_t(idEnd - id), lineLimit));
            entry.lasting = false;
            reader_->consume(size_t(referencesEnd + 1 - begin));
            return true;
        }
    }
    if (!readFixedFields(entry.number, entry.offset, entry.expiry, entry.crossPosted)) return false;
    std::string_view line;
    if (!reader_->readLine(line) || !reader_->readLine(line) || !reader_->readLine(line))
        return false;
    entry.storage.assign(line.data(), line.size());
    entry.messageId = entry.storage;
    entry.lasting = false;
    return reader_->readLine(line);
}

std::string newsMessagePath(const std::string& newsDir, const ArticleHeader& article) {
    return newsDir + "/" + std::to_string(article.expiry / 86400);
}

MessageText openMessageText(const ArticleHeader& article, const std::string& path) {
    MessageText message;
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        reportError("%s: not found", path.c_str());
        return message;
    }
    std::setvbuf(file.get(), nullptr, _IOFBF, 2048);
    if (article.offset < 0 || std::fseek(file.get(), article.offset, SEEK_SET) != 0) {
        reportError("%s: seek error", path.c_str());
        return message;
    }
    unsigned char length[4];
    if (std::fread(length, 1, sizeof length, file.get()) != sizeof length) {
        reportError("%s: read error", path.c_str());
        return message;
    }
    message.length = fromLittleEndian(length);
    message.file = std::move(file);
    return message;
}
