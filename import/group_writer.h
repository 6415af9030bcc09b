#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "format/index_file.h"
#include "foundation/flat_index.h"
#include "import/file_io.h"
#include "import/import_log.h"

// Appends entries to one group's index file. What appending needs (the article numbers, the
// subject and author texts written in full and their table indexes, the Message-IDs) is read
// from the index itself when the group is first filed into, so nothing beside the index can
// disagree with it. Entries are queued in memory and written by commit.
class GroupWriter {
  public:
    explicit GroupWriter(std::string indexPath) : indexPath_(std::move(indexPath)) {}

    // One article as its index entry gets it; the texts are cut to the line limits.
    struct Entry {
        uint32_t offset = 0;
        int32_t expiry = 0;
        uint8_t crossPosted = 0;
        std::string_view subject, author, messageId, references;
    };

    // Reads the index; damage after its last whole entry is warned about and dropped at commit.
    bool load(ImportLog& log, std::string& error);
    // `id` is cut to indexTextLimit.
    bool hasMessageId(std::string_view id) const;
    // Queues an entry and gives it the group's next article number.
    uint32_t add(const Entry& entry);
    size_t added() const { return added_; }
    uint32_t minArticleNum() const { return min_; }
    uint32_t maxArticleNum() const { return max_; }

    // Appends the queued entries, updates the header and starts their write-back; then flush
    // waits until they are on disk, and finish makes them the index as loaded. Writing every
    // touched index before flushing any lets one journal commit take them all. Until finish,
    // rollBack puts the index back as it was (a new one is removed), so a commit that fails
    // for one group can leave every group as it was; a failed write puts back its own index.
    bool write(std::string& error);
    bool flush(std::string& error);
    void rollBack();
    void finish();

  private:
    // Cuts the index back to its size before the commit and restores its header.
    void putBack(int fd);
    void addId(std::string_view id);

    std::string indexPath_;
    ReadBuffer buffer_;
    std::string_view loaded_; // the index as loaded; its Message-IDs point into it
    uint64_t fileSize_ = 0;   // of the index as loaded or last committed
    uint64_t validEnd_ = 0;   // where its last whole entry ends
    uint32_t min_ = 0, max_ = 0;
    uint64_t entryCount_ = 0;
    IndexEncoder encoder_;
    // The Message-IDs, found by their hashes; they point into loaded_ or newIds_.
    FlatIndex idPositions_;
    std::vector<std::string_view> ids_;
    std::deque<std::string> newIds_;
    std::string pending_;
    size_t added_ = 0;
    UniqueFd writing_; // the index between write and flush
    uint64_t sizeBefore_ = 0;
    uint64_t writtenEnd_ = 0;
    char oldHeader_[indexHeaderSize] = {};
    bool hadHeader_ = false;
    bool existed_ = false;     // the index file was there before this run wrote it
    bool headerStale_ = false; // the header's range misses some of the entries
};
