#include "store/group_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "format/index_file.h"
#include "format/message_record.h"
#include "foundation/newline_scan.h"
#include "store/error_report.h"

namespace {

// A line keeps at most this many bytes; the rest of a longer one is read and dropped.
constexpr size_t lineLimit = indexLineLimit;
constexpr size_t fixedSize = indexFixedSize;

} // namespace

// Buffered reading of the index file with the line rules of the format.
class GroupIndex::Reader {
  public:
    explicit Reader(int fd) : fd_(fd) {}

    // The first bytes of the file. They come with the first buffer's worth, so that a small
    // index is read whole by one call.
    bool readHead(void* out, size_t n) {
        const char* begin;
        const char* end;
        window(begin, end, n);
        if (size_t(end - begin) < n) return false;
        std::memcpy(out, begin, n);
        consume(n);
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
            marked_ = false;
            end_ -= start_;
            start_ = 0;
            while (end_ < want) {
                size_t room = bufferSize - end_;
                ssize_t got = ::read(fd_, buffer_.get() + end_, room);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    atEnd_ = true;
                    break;
                }
                end_ += size_t(got);
                // A regular file reads short only at its end: no call is spent to hear so.
                if (size_t(got) < room) {
                    atEnd_ = true;
                    break;
                }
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

    // Moves the unread bytes to the front and reads until the buffer is full or the file ends,
    // then marks the newlines of everything buffered.
    void refill() {
        const char* begin;
        const char* end;
        window(begin, end, bufferSize);
        markNewlines();
    }

    // The entry at the read position when all four of its lines end inside the buffer: where
    // its Message-ID lies and where the next entry starts. Needs the marks of refill().
    bool bufferedEntry(size_t& idStart, size_t& idEnd, size_t& next) {
        if (!marked_ || end_ - start_ < fixedSize) return false;
        const uint32_t* at = newlines_.get() + nextNewline_;
        // Newline bytes inside the fixed fields are not line ends.
        while (*at < start_ + fixedSize)
            ++at;
        if (at[0] == noNewline || at[1] == noNewline || at[2] == noNewline || at[3] == noNewline)
            return false;
        idStart = at[1] + 1;
        idEnd = at[2];
        next = at[3] + 1;
        nextNewline_ = size_t(at + 4 - newlines_.get());
        return true;
    }
    const char* data() const { return buffer_.get(); }
    size_t position() const { return start_; }
    void seek(size_t position) { start_ = position; }

  private:
    static constexpr size_t bufferSize = 64 * 1024;

    static constexpr uint32_t noNewline = UINT32_MAX;

    // The buffer positions of its newlines, then noNewline marks past the last.
    void markNewlines() {
        if (!newlines_) newlines_.reset(new uint32_t[bufferSize + 64 + 4]);
        uint32_t* next = findAllNewlines(buffer_.get(), end_, newlines_.get());
        for (int k = 0; k < 4; ++k)
            next[k] = noNewline;
        nextNewline_ = 0;
        marked_ = true;
    }

    bool fill() {
        start_ = end_ = 0;
        marked_ = false;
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
            if (size_t(got) < bufferSize) atEnd_ = true;
            return true;
        }
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
    bool atEnd_ = false;
    std::string spill_;
    // Newline positions of the buffer as refill() left it; reads of other kinds drop them.
    std::unique_ptr<uint32_t[]> newlines_;
    size_t nextNewline_ = 0;
    bool marked_ = false;
};

GroupIndex::GroupIndex(const Newsgroup& group, std::string path)
    : group_(group), path_(std::move(path)) {}

GroupIndex::GroupIndex(const Newsgroup& group, const MessageStore& store)
    : GroupIndex(group, store.indexPath(group)) {}

GroupIndex::~GroupIndex() = default;

bool GroupIndex::open() {
    return openAt(AT_FDCWD, path_.c_str());
}

bool GroupIndex::openIn(int directoryFd) {
    return directoryFd < 0 ? open() : openAt(directoryFd, group_.indexName.c_str());
}

bool GroupIndex::openAt(int directoryFd, const char* name) {
    reader_.reset();
    int fd = ::openat(directoryFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    reader_ = std::make_unique<Reader>(fd);
    unsigned char header[indexHeaderSize];
    if (reader_->readHead(header, sizeof header)) {
        decodeIndexHeader(header, minArticleNum_, maxArticleNum_);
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
    unsigned char fixed[fixedSize];
    if (!reader_->readBytes(fixed, sizeof fixed)) return false;
    IndexFixedFields fields = decodeIndexFixedFields(fixed);
    number = fields.number;
    offset = fields.offset;
    expiry = fields.expiry;
    crossPosted = fields.crossPosted;
    return true;
}

namespace {

// Starts loading the shared text a back-reference line names, whose count is raised soon, or
// the table slot a new text is looked up at.
void prefetchText(const SharedTextTable& table, std::string_view line) {
    if (line.empty()) return;
    if (isFullTextLine(line))
        table.prefetchIntern(line.substr(1, lineLimit - 1));
    else
        prefetchAddress(table.at(decodeBackReference(line)).text());
}

} // namespace

const SharedString* GroupIndex::readText(SharedTextTable& table) {
    std::string_view line;
    if (!reader_->readLine(line)) return nullptr;
    if (isFullTextLine(line)) return &table.intern(line.substr(1));
    return &table.at(decodeBackReference(line));
}

void GroupIndex::prefetchNextTexts() {
    const char* begin;
    const char* end;
    reader_->buffered(begin, end);
    const char* lineEnds[6];
    if (end - begin < ptrdiff_t(fixedSize + 1)) return;
    int found = findNewlines(begin + fixedSize, end, lineEnds, 6);
    if (found < 2) return;
    prefetchText(*subjects_,
                 std::string_view(begin + fixedSize, size_t(lineEnds[0] - (begin + fixedSize))));
    prefetchText(*authors_,
                 std::string_view(lineEnds[0] + 1, size_t(lineEnds[1] - lineEnds[0] - 1)));
    // The entry after it: only the elements its back-references name, which the next call
    // follows to their texts.
    if (found < 6 || lineEnds[4] - lineEnds[3] < ptrdiff_t(fixedSize + 1)) return;
    const char* subject = lineEnds[3] + 1 + fixedSize;
    if (*subject != ' ')
        subjects_->prefetchElement(
            decodeBackReference(std::string_view(subject, size_t(lineEnds[4] - subject))));
    const char* author = lineEnds[4] + 1;
    if (author < lineEnds[5] && *author != ' ')
        authors_->prefetchElement(
            decodeBackReference(std::string_view(author, size_t(lineEnds[5] - author))));
}

std::unique_ptr<ArticleHeader> GroupIndex::nextEntry(bool keepReferences) {
    return readEntry(keepReferences, nullptr);
}

std::unique_ptr<ArticleHeader> GroupIndex::nextEntry(std::string& references) {
    return readEntry(false, &references);
}

std::unique_ptr<ArticleHeader> GroupIndex::readEntry(bool keepReferences, std::string* references) {
    auto header = std::make_unique<ArticleHeader>();
    int32_t offset;
    if (!readFixedFields(header->number, offset, header->expiry, header->crossPosted))
        return nullptr;
    header->offset = offset;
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

namespace {

void setFixedFields(IndexEntrySummary& entry, const unsigned char* bytes) {
    IndexFixedFields fields = decodeIndexFixedFields(bytes);
    entry.number = fields.number;
    entry.offset = fields.offset;
    entry.expiry = fields.expiry;
    entry.crossPosted = fields.crossPosted;
}

} // namespace

bool GroupIndex::nextSummary(IndexEntrySummary& entry) {
    if (!reader_) return false;
    // An entry that lies whole in the buffer is taken from it directly.
    const char* begin;
    const char* end;
    reader_->window(begin, end, 4096);
    if (end - begin > ptrdiff_t(fixedSize)) {
        const char* lineEnds[4];
        bool whole = findNewlines(begin + fixedSize, end, lineEnds, 4) == 4;
        const char* id = whole ? lineEnds[1] : nullptr;
        const char* idEnd = whole ? lineEnds[2] : nullptr;
        const char* referencesEnd = whole ? lineEnds[3] : nullptr;
        if (referencesEnd) {
            setFixedFields(entry, reinterpret_cast<const unsigned char*>(begin));
            ++id;
            entry.messageId = std::string_view(id, std::min(size_t(idEnd - id), lineLimit));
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
    return reader_->readLine(line);
}

size_t GroupIndex::nextSummaries(IndexEntrySummary* out, size_t max) {
    if (!reader_ || max == 0) return 0;
    Reader& file = *reader_;
    size_t count = 0;
    for (bool refilled = false;;) {
        size_t idStart, idEnd, next;
        while (count < max && file.bufferedEntry(idStart, idEnd, next)) {
            IndexEntrySummary& entry = out[count++];
            setFixedFields(entry,
                           reinterpret_cast<const unsigned char*>(file.data() + file.position()));
            entry.messageId =
                std::string_view(file.data() + idStart, std::min(idEnd - idStart, lineLimit));
            file.seek(next);
        }
        // Refilling moves the buffered bytes, so the entries taken must be used first.
        if (count > 0 || refilled) break;
        file.refill();
        refilled = true;
    }
    if (count > 0) return count;
    // An entry longer than the buffer, or the last one of the file.
    return nextSummary(out[0]) ? 1 : 0;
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
    unsigned char length[recordLengthSize];
    if (std::fread(length, 1, sizeof length, file.get()) != sizeof length) {
        reportError("%s: read error", path.c_str());
        return message;
    }
    message.length = decodeRecordLength(length);
    message.file = std::move(file);
    return message;
}
