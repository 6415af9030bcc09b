#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "store/article_header.h"
#include "store/file_handle.h"
#include "store/message_store.h"
#include "store/newsgroup.h"
#include "store/shared_text_table.h"

// The fields of an index entry that counting read articles needs.
struct IndexEntrySummary {
    uint32_t number = 0;
    int32_t offset = 0;
    int32_t expiry = 0;
    uint8_t crossPosted = 0;
    std::string_view messageId; // valid until the next read of the index
    std::string storage;        // holds the Message-ID when it is not in the read buffer
};

// Reads one group's index file: an 8-byte header (lowest and highest article number) and then
// entries of three numbers, a cross-posted byte and four text lines. Any damage ends the entries
// where it starts; nothing read from the file can make the reader fail otherwise.
class GroupIndex {
  public:
    GroupIndex(const Newsgroup& group, std::string path);
    GroupIndex(const Newsgroup& group, const MessageStore& store);
    ~GroupIndex();
    GroupIndex(const GroupIndex&) = delete;
    GroupIndex& operator=(const GroupIndex&) = delete;

    // False when the file cannot be opened. A header shorter than 8 bytes reads as 0 .. 0.
    bool open();
    // The same for an index at the store's place (the path ends in the group's index name),
    // opened from the open index directory, which spares a walk of the whole path for each
    // of many groups. A directory below 0 opens by the path.
    bool openIn(int directoryFd);
    // The next entry, or null at the end or at the first damaged entry.
    std::unique_ptr<ArticleHeader> nextEntry(bool keepReferences);
    // The same with the References put into the caller's buffer instead of the header.
    std::unique_ptr<ArticleHeader> nextEntry(std::string& references);
    // The same entry without its texts; the subject and author tables are not kept up, so one
    // opening is read either by entries or by summaries.
    bool nextSummary(IndexEntrySummary& entry);
    // Up to `max` summaries at once, 0 at the end. Their Message-IDs stay valid until the next
    // read of the index.
    size_t nextSummaries(IndexEntrySummary* out, size_t max);
    void close();

    const Newsgroup& newsgroup() const { return group_; }
    const std::string& path() const { return path_; }
    uint32_t minArticleNum() const { return minArticleNum_; }
    uint32_t maxArticleNum() const { return maxArticleNum_; }
    const SharedTextTable& subjects() const { return *subjects_; }
    const SharedTextTable& authors() const { return *authors_; }

  private:
    class Reader;
    bool openAt(int directoryFd, const char* name);
    bool readFixedFields(uint32_t& number, int32_t& offset, int32_t& expiry, uint8_t& crossPosted);
    const SharedString* readText(SharedTextTable& table);
    void prefetchNextTexts();
    std::unique_ptr<ArticleHeader> readEntry(bool keepReferences, std::string* references);

    const Newsgroup& group_;
    std::string path_;
    std::unique_ptr<Reader> reader_;
    std::unique_ptr<SharedTextTable> subjects_;
    std::unique_ptr<SharedTextTable> authors_;
    uint32_t minArticleNum_ = 0;
    uint32_t maxArticleNum_ = 0;
};

// An open message: the stream stands at the first byte of its text.
struct MessageText {
    FileHandle file;
    uint32_t length = 0;
    explicit operator bool() const { return file != nullptr; }
};

// KELP/news/<expiry day> of a news article.
std::string newsMessagePath(const std::string& newsDir, const ArticleHeader& article);
// Opens the record at the article's offset in the file at `path`. On failure the error
// ("%s: not found", "%s: seek error", "%s: read error") is reported and nothing returned.
MessageText openMessageText(const ArticleHeader& article, const std::string& path);
