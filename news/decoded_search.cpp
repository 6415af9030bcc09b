/*
 * Tests a stored message against a search pattern after decoding it to its reading view.
 * decodedMessageMatches reads the record from the open file, has viewMessage turn it into text and
 * passes that to viewTextMatches, which walks it line by line.
 */
#include "news/decoded_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mime/message_view.h"
#include "news/search_pattern.h"

namespace {

// Pieces follow one another without overlap: a line of 1200 bytes is tested as 511, 511 and 178.
constexpr size_t pieceLength = 511;

} // namespace

bool searchNeedsDecoding(std::string_view start) {
    return !isPlainMessage(start);
}

bool decodedMessageMatches(int fd, uint64_t offset, uint32_t length, bool headersOnly,
                           SearchPattern& pattern) {
    // The record's length is as its file claims; only what the file holds is read.
    struct stat status;
    if (fstat(fd, &status) != 0 || uint64_t(status.st_size) <= offset) return false;
    uint64_t available = uint64_t(status.st_size) - offset;
    // The narrowing loses nothing, because available is below a 32-bit length here.
    if (available < length) length = uint32_t(available);
    std::string bytes(length, '\0');
    size_t have = 0;
    while (have < length) {
        ssize_t got = ::pread(fd, bytes.data() + have, length - have, off_t(offset + have));
        // An error or an early end of file stops the reading; what arrived so far is still
        // searched.
        if (got <= 0) break;
        have += size_t(got);
    }
    bytes.resize(have);
    return viewTextMatches(viewMessage(bytes).text, headersOnly, pattern);
}

bool viewTextMatches(std::string_view text, bool headersOnly, SearchPattern& pattern) {
    bool inHeader = true;
    for (size_t at = 0; at < text.size();) {
        size_t newline = text.find('\n', at);
        size_t lineEnd = newline == std::string_view::npos ? text.size() : newline;
        if (inHeader && lineEnd == at) {
            if (headersOnly) return false;
            inHeader = false;
        } else if (lineEnd == at) {
            if (pattern.matches(text.data() + at, 0)) return true;
        } else {
            for (size_t piece = at; piece < lineEnd; piece += pieceLength) {
                size_t size = std::min(pieceLength, lineEnd - piece);
                if (pattern.matches(text.data() + piece, int(size))) return true;
            }
        }
        // After a last line without newline this is one past the size, which ends the loop.
        at = lineEnd + 1;
        // A break gives the same false as no match, so the caller must ask the watcher to tell
        // them apart.
        if (SearchBreak* watcher = pattern.watcher(); watcher && watcher->check()) return false;
    }
    return false;
}
