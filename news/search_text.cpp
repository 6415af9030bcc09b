#include "news/search_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "news/search_pattern.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "store/error_report.h"
#include "store/group_index.h"
#include "store/message_store.h"

namespace {

constexpr size_t pieceLength = 511;
constexpr size_t blockLength = 64 * 1024;

// Positions of the next bytes that may begin a match, kept between calls so that a byte that
// is rare in the text is not looked for again from every line. Valid for one fill of the
// buffer.
class CandidateScan {
  public:
    explicit CandidateScan(const SearchPattern& pattern) : pattern_(pattern) {}
    void invalidate() { valid_[0] = valid_[1] = false; }
    // The first candidate at or after from, or have when there is none.
    size_t find(const char* buffer, size_t from, size_t have) {
        int count = pattern_.startCount();
        if (count == 0) return have;
        if (count > 2) {
            for (size_t i = from; i < have; ++i)
                if (pattern_.isStartByte((unsigned char)buffer[i])) return i;
            return have;
        }
        size_t best = have;
        for (int i = 0; i < count; ++i) {
            if (!valid_[i] || position_[i] < from) {
                const void* hit = std::memchr(buffer + from, pattern_.startByte(i), have - from);
                position_[i] = hit ? size_t(static_cast<const char*>(hit) - buffer) : have;
                valid_[i] = true;
            }
            if (position_[i] < best) best = position_[i];
        }
        return best;
    }

  private:
    const SearchPattern& pattern_;
    size_t position_[2] = {0, 0};
    bool valid_[2] = {false, false};
};

uint32_t littleEndian(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

} // namespace

std::string messageFilePath(const ArticleHeader& article) {
    if (session.currentGroup) return newsMessagePath(theMessageStore->newsDir, article);
    return session.currentFolderPath;
}

MessageLineSearch::MessageLineSearch() : buffer_(blockLength + pieceLength + 1) {}

MessageLineSearch::~MessageLineSearch() {
    close();
}

void MessageLineSearch::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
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

bool MessageLineSearch::matches(const ArticleHeader& article, const std::string& path,
                                bool headersOnly, SearchPattern& pattern) {
    if (pattern.watcher() && pattern.watcher()->stopped()) return false;
    if (!openFile(path)) return false;
    if (article.offset < 0) {
        reportError("%s: seek error", path.c_str());
        return false;
    }
    unsigned char size[4];
    if (::pread(fd_, size, sizeof size, off_t(article.offset)) != ssize_t(sizeof size)) {
        reportError("%s: read error", path.c_str());
        return false;
    }
    return scan(uint64_t(article.offset) + sizeof size, littleEndian(size), headersOnly, pattern);
}

// The text is taken through the buffer block by block; a piece never straddles the end of
// what is in the buffer, because the buffer is refilled whenever less than a piece and its
// newline remain. `column` counts the bytes of the current line before `at`, always a whole
// number of pieces, so that skipping never moves a piece boundary.
bool MessageLineSearch::scan(uint64_t offset, uint32_t length, bool headersOnly,
                             SearchPattern& pattern) {
    SearchBreak* watcher = pattern.watcher();
    char* buffer = buffer_.data();
    CandidateScan candidates(pattern);
    const bool skipping = pattern.canSkip();
    uint64_t remaining = length;
    size_t have = 0, at = 0, column = 0;
    bool inHeader = true;
    for (;;) {
        if (have - at <= pieceLength && remaining > 0) {
            std::memmove(buffer, buffer + at, have - at);
            have -= at;
            at = 0;
            size_t want = blockLength < remaining ? blockLength : size_t(remaining);
            ssize_t got = ::pread(fd_, buffer + have, want, off_t(offset));
            if (got <= 0) {
                remaining = 0; // the file ends before the record does
            } else {
                have += size_t(got);
                offset += uint64_t(got);
                remaining -= uint64_t(got);
            }
            candidates.invalidate();
        }
        if (at >= have) return false;
        if (watcher && watcher->check()) return false;

        if (!inHeader && skipping) {
            // Go to the start of the piece holding the next byte that may begin a match.
            size_t target = candidates.find(buffer, at, have);
            if (target == have && remaining == 0) return false;
            const void* newline = target > at ? memrchr(buffer + at, '\n', target - at) : nullptr;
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
            // Moved on: fill the buffer again before a piece is taken from it.
            if (at != before) continue;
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
