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
// One object serves a whole walk over a list: the file of the last article stays open and the
// read buffer is kept, so that a walk over thousands of articles in a few news files does not
// open a file for each of them. A file that cannot be opened is reported once per walk.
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
    bool scan(uint64_t offset, uint32_t length, bool headersOnly, SearchPattern& pattern);

    int fd_ = -1;
    std::string path_;
    std::string failedPath_;
    std::vector<char> buffer_;
};

// The file of a row's message: the news file of its expiry day while a group is read, the
// current folder's file otherwise.
std::string messageFilePath(const ArticleHeader& article);
