#include "news/search_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "format/message_record.h"
#include "news/decoded_search.h"
#include "news/search_pattern.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "store/error_report.h"
#include "store/group_index.h"
#include "store/message_store.h"

    namespace {

    constexpr size_t pieceLength = 511;
    constexpr size_t windowSize = 256 * 1024;
    // A record alone is read with this much: most articles are smaller.
    constexpr size_t minimumRead = 4096;

    // Finds the next of up to two bytes (or of a set of bytes) in a buffer, remembering where each
    // byte was last found so that a byte that is rare in the text is not looked for again from
    // every line. Valid until the buffer's contents move.
    class ByteFinder {
      public:
        void setBytes(int count, const unsigned char* bytes, const SearchPattern* set) {
            count_ = count;
            bytes_[0] = count > 0 ? bytes[0] : 0;
            bytes_[1] = count > 1 ? bytes[1] : 0;
            set_ = set;
        }
        void invalidate() { valid_[0] = valid_[1] = false; }
        // The first position at or after from holding one of the bytes, or have.
        size_t find(const char* buffer, size_t from, size_t have) {
            if (from >= have || count_ == 0) return have;
            if (count_ > 2) {
                for (size_t i = from; i < have; ++i)
                    if (set_->isStartByte((unsigned char)buffer[i])) return i;
                return have;
            }
            size_t best = have;
            for (int i = 0; i < count_; ++i) {
                if (!valid_[i] || position_[i] < from) {
                    const void* hit = std::memchr(buffer + from, bytes_[i], have - from);
                    position_[i] = hit ? size_t(static_cast<const char*>(hit) - buffer) : have;
                    valid_[i] = true;
                }
                if (position_[i] < best) best = position_[i];
            }
            return best;
        }

      private:
        int count_ = 0;
        unsigned char bytes_[2] = {0, 0};
        const SearchPattern* set_ = nullptr;
        size_t position_[2] = {0, 0};
        bool valid_[2] = {false, false};
    };

    // Where in a buffer a match may lie: at a copy of the literal every match contains, or else at
    // a byte that may begin a match. Patterns with neither cannot be skipped over.
    class MatchFinder {
      public:
        explicit MatchFinder(const SearchPattern& pattern) : engine_(pattern.engine()) {
            if (engine_.requiredLength > 0) {
                literal_ = true;
                bytes_.setBytes(engine_.requiredVariantCount, engine_.requiredVariants, nullptr);
            } else if (pattern.canSkip()) {
                unsigned char starts[2] = {pattern.startByte(0), pattern.startByte(1)};
                bytes_.setBytes(pattern.startCount(), starts, &pattern);
            } else {
                usable_ = false;
            }
        }
        bool usable() const { return usable_; }
        void invalidate() { bytes_.invalidate(); }
        // The first position in [from, limit) where a match may begin or its literal stands, or
        // limit; bytes up to have may be looked at.
        size_t find(const char* buffer, size_t from, size_t limit, size_t have) {
            if (!literal_) {
                size_t p = bytes_.find(buffer, from, have);
                return p < limit ? p : limit;
            }
            const size_t key = engine_.requiredKey, length = engine_.requiredLength;
            const unsigned char* tr = engine_.translate;
            for (;;) {
                size_t hit = bytes_.find(buffer, from + key, have);
                if (hit >= have) return limit;
                size_t start = hit - key;
                if (start >= limit) return limit;
                if (start + length > have) return start; // cannot be told yet
                size_t i = 0;
                while (i < length) {
                    unsigned char c = (unsigned char)buffer[start + i];
                    if ((tr ? tr[c] : c) != engine_.required[i]) break;
                    ++i;
                }
                if (i == length) return start;
                from = start + 1;
            }
        }

      private:
        const PatternBuffer& engine_;
        ByteFinder bytes_;
        bool literal_ = false;
        bool usable_ = true;
    };

    // The position of the empty line that ends the header, at or after at, or npos. column is the
    // count of bytes of the current line before at.
    size_t findHeaderEnd(const char* buffer, size_t at, size_t have, size_t column) {
        if (column == 0 && at < have) {
            if (buffer[at] == '\n') return at;
            if (buffer[at] == '\r' && at + 1 < have && buffer[at + 1] == '\n') return at;
        }
        for (size_t from = at; from < have;) {
            const void* hit = std::memchr(buffer + from, '\n', have - from);
            if (!hit) return std::string::npos;
            size_t next = size_t(static_cast<const char*>(hit) - buffer) + 1;
            if (next < have && buffer[next] == '\n') return next;
            if (next + 1 < have && buffer[next] == '\r' && buffer[next + 1] == '\n') return next;
            from = next;
        }
        return std::string::npos;
    }

} // namespace

std::string messageFilePath(const ArticleHeader& article) {
    if (session.currentGroup) return newsMessagePath(theMessageStore->newsDir, article);
    return session.currentFolderPath;
}

MessageLineSearch::MessageLineSearch() : window_(windowSize) {}

MessageLineSearch::~MessageLineSearch() {
    close();
}

void MessageLineSearch::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    windowLength_ = 0;
    readSize_ = 0;
}

bool MessageLineSearch::openFile(const std::string& path) {
    if (fd_ >= 0 && path == path_) return true;
    close();
    if (path == failedPath_) return false;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        failedPath_ = path;
        reportError("%s: not found", path.c_str());
        return false;
    }
    path_ = path;
    return true;
}

bool MessageLineSearch::load(uint64_t offset, size_t need) {
    uint64_t windowEnd = windowOffset_ + windowLength_;
    if (offset >= windowOffset_ && offset + need <= windowEnd) return true;
    uint64_t start = offset;
    bool forwards =
        windowLength_ > 0 && offset >= windowOffset_ && offset < windowEnd + minimumRead;
    bool backwards =
        windowLength_ > 0 && offset < windowOffset_ && windowOffset_ - offset <= windowSize / 4;
    if (forwards || backwards) {
        readSize_ = readSize_ * 2 > windowSize ? windowSize : readSize_ * 2;
        // Backwards: the records before this one come with it.
        if (backwards) start = windowOffset_ > readSize_ ? windowOffset_ - readSize_ : 0;
        if (start > offset) start = offset;
    } else {
        readSize_ = minimumRead;
    }
    size_t want = size_t(offset - start) + need;
    if (want < readSize_) want = readSize_;
    if (want > window_.size()) want = window_.size();
    windowOffset_ = start;
    windowLength_ = 0;
    ssize_t got = ::pread(fd_, window_.data(), want, off_t(start));
    if (got > 0) windowLength_ = size_t(got);
    return offset + need <= windowOffset_ + windowLength_;
}

bool MessageLineSearch::advance(uint64_t offset, uint64_t end) {
    size_t keep = 0;
    if (offset >= windowOffset_ && offset < windowOffset_ + windowLength_) {
        keep = size_t(windowOffset_ + windowLength_ - offset);
        std::memmove(window_.data(), window_.data() + (offset - windowOffset_), keep);
    }
    windowOffset_ = offset;
    windowLength_ = keep;
    uint64_t from = offset + keep;
    size_t want = end > from ? size_t(end - from < windowSize ? end - from : windowSize) : 0;
    if (want < readSize_) want = readSize_;
    if (want > window_.size() - keep) want = window_.size() - keep;
    ssize_t got = ::pread(fd_, window_.data() + keep, want, off_t(from));
    if (got <= 0) return false;
    windowLength_ += size_t(got);
    return true;
}

bool MessageLineSearch::matches(const ArticleHeader& article, const std::string& path,
                                bool headersOnly, SearchPattern& pattern) {
    if (pattern.watcher() && pattern.watcher()->stopped()) return false;
    if (!openFile(path)) return false;
    if (article.offset < 0) {
        reportError("%s: seek error", path.c_str());
        return false;
    }
    uint64_t record = uint64_t(article.offset);
    if (!load(record, recordLengthSize)) {
        reportError("%s: read error", path.c_str());
        return false;
    }
    uint32_t length = decodeRecordLength(
        reinterpret_cast<const unsigned char*>(window_.data() + (record - windowOffset_)));
    const uint64_t text = record + recordLengthSize;
    // Encoded text is decoded before it is tested; plain text is scanned as it is stored.
    for (size_t probe = std::min<size_t>(length, minimumRead);;
         probe = std::min<size_t>(length, windowSize / 2)) {
        if (!load(text, probe)) break;
        std::string_view start(window_.data() + (text - windowOffset_), probe);
        if (searchNeedsDecoding(start))
            return decodedMessageMatches(fd_, text, length, headersOnly, pattern);
        if (findHeaderEnd(start.data(), 0, start.size(), 0) != std::string::npos ||
            probe == std::min<size_t>(length, windowSize / 2))
            break;
    }
    return scan(text, length, headersOnly, pattern);
}

// The text is taken from the window; a piece never straddles the end of what is there,
// because the window is moved on whenever less than a piece and its newline remain. `column`
// counts the bytes of the current line before `at`, always a whole number of pieces, so that
// skipping never moves a piece boundary.
bool MessageLineSearch::scan(uint64_t offset, uint32_t length, bool headersOnly,
                             SearchPattern& pattern) {
    SearchBreak* watcher = pattern.watcher();
    MatchFinder finder(pattern);
    const uint64_t end = offset + length;
    bool fileEnded = false;
    size_t at = 0, have = 0;
    auto place = [&](uint64_t position) {
        at = size_t(position - windowOffset_);
        uint64_t windowEnd = windowOffset_ + windowLength_;
        have = size_t((end < windowEnd ? end : windowEnd) - windowOffset_);
        if (at > have) at = have;
        finder.invalidate();
    };
    if (offset < windowOffset_ || offset > windowOffset_ + windowLength_) {
        if (!advance(offset, end)) fileEnded = true;
    }
    place(offset);
    size_t column = 0;
    bool inHeader = true;
    uint64_t headerEnd = UINT64_MAX; // file offset of the empty line, once seen
    for (;;) {
        const char* buffer = window_.data();
        bool more = !fileEnded && windowOffset_ + windowLength_ < end;
        if (have - at <= pieceLength && more) {
            if (!advance(windowOffset_ + at, end)) fileEnded = true;
            place(windowOffset_);
            continue;
        }
        if (at >= have) return false;
        if (watcher && watcher->check()) return false;

        if (inHeader && headerEnd == UINT64_MAX) {
            size_t found = findHeaderEnd(buffer, at, have, column);
            if (found != std::string::npos) headerEnd = windowOffset_ + found;
        }
        // Pass over what cannot match: up to the next place a match may lie, within the
        // header (once its end is known) or the body.
        bool region = !inHeader || headerEnd != UINT64_MAX;
        if (region && finder.usable()) {
            size_t limit = inHeader ? size_t(headerEnd - windowOffset_) : have;
            size_t target = finder.find(buffer, at, limit, have);
            if (inHeader && target == limit) {
                at = limit; // the empty line, at a line start
                column = 0;
            } else {
                if (target == have && !more) return false;
                const void* newline =
                    target > at ? memrchr(buffer + at, '\n', target - at) : nullptr;
                size_t lineStart, targetColumn;
                if (newline) {
                    lineStart = size_t(static_cast<const char*>(newline) - buffer) + 1;
                    targetColumn = target - lineStart;
                } else {
                    lineStart = at - column;
                    targetColumn = column + (target - at);
                }
                size_t pieceColumn = targetColumn - targetColumn % pieceLength;
                size_t before = at;
                at = lineStart + pieceColumn;
                column = pieceColumn;
                // Moved on: fill the window again before a piece is taken from it.
                if (at != before) continue;
            }
        }

        const char* piece = buffer + at;
        size_t available = have - at;
        size_t limit = available < pieceLength ? available : pieceLength;
        const char* newline = static_cast<const char*>(std::memchr(piece, '\n', limit));
        size_t pieceSize = newline ? size_t(newline - piece) : limit;
        bool startsLine = column == 0;
        if (newline) {
            at += pieceSize + 1;
            column = 0;
        } else {
            at += pieceSize;
            column += pieceSize;
            // A newline right after a full piece only ends that line.
            if (pieceSize == pieceLength && at < have && buffer[at] == '\n') {
                ++at;
                column = 0;
            }
        }
        if (inHeader && startsLine && newline &&
            (pieceSize == 0 || (pieceSize == 1 && piece[0] == '\r'))) {
            if (headersOnly) return false;
            inHeader = false;
            continue;
        }
        if (pattern.matches(piece, int(pieceSize))) return true;
    }
}
