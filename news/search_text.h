#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ArticleHeader;
class SearchPattern;

// Tests the lines of message texts for the article search's scopes Headers and Article: each
// line without its newline, a line longer than 511 bytes in pieces of 511, the empty line that
// ends the header never. The stored bytes are tested as they are.
//
// One object serves a whole walk over a list. The file of the last article stays open and is
// read through a large window that moves with the walk, so that thousands of articles in a few
// news files cost a few hundred reads rather than a file opening each; stretches of text that
// cannot hold a match (no byte that may begin one, or no copy of the literal every match
// contains) are passed over whole. A file that cannot be opened is reported once per walk.
class MessageLineSearch {
  public:
    MessageLineSearch();
    ~MessageLineSearch();
    MessageLineSearch(const MessageLineSearch&) = delete;
    MessageLineSearch& operator=(const MessageLineSearch&) = delete;

    // True when a line of the article's record in the file at path matches; headersOnly stops
    // at the end of the header. Errors ("%s: not found", "%s: seek error", "%s: read error")
    // are reported and count as no match; so does Esc on the pattern's watcher.
    bool matches(const ArticleHeader& article, const std::string& path, bool headersOnly,
                 SearchPattern& pattern);
    void close();

  private:
    bool openFile(const std::string& path);
    // Makes the window hold [offset, offset + need) when the file has those bytes. A walk
    // through the file in order (forwards or backwards) reads ever larger windows; one that
    // jumps about reads little more than each record.
    bool load(uint64_t offset, size_t need);
    // Keeps the window's bytes from offset on and reads on, at least up to end (a text's end)
    // when the window has room; false when nothing new came.
    bool advance(uint64_t offset, uint64_t end);
    bool scan(uint64_t offset, uint32_t length, bool headersOnly, SearchPattern& pattern);

    int fd_ = -1;
    std::string path_;
    std::string failedPath_;
    // window_[0, windowLength_) holds the file's bytes from windowOffset_ on.
    std::vector<char> window_;
    uint64_t windowOffset_ = 0;
    size_t windowLength_ = 0;
    size_t readSize_ = 0; // what the next read takes beyond what is needed
};

// The file of a row's message: the news file of its expiry day while a group is read, the
// current folder's file otherwise.
std::string messageFilePath(const ArticleHeader& article);
