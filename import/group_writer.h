#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/file_io.h"
#include "import/import_log.h"
#include "format/index_file.h"

// Appends entries to one group's index file.
//
// What appending needs to know about an index (its numbers, which subject and author texts it
// has written in full and at which table index, which Message-IDs it holds) comes from a small
// sidecar file of the importer's own (KELP/.kelp-import/<index name>), so that adding a few
// articles to a large group neither reads nor rewrites the index. The sidecar holds, sorted by a
// 64-bit hash of the text, records giving where in the index the text is written; it is used
// mapped, by binary search, and every hash match is confirmed against the index itself, so a
// hash collision can never merge two texts. It names the size, inode and modification time of
// the index it describes; when they differ (or it is missing or damaged) it is rebuilt from
// the index. So that a large sidecar is not rewritten for a few more records, these go to a tail
// file of its own (KELP/.kelp-import-tail/<index name>, outside the sidecar directory so that no
// index name can meet it), which names the sidecar it completes and the index state both give;
// when the tail grows past an eighth of the sidecar, the two are merged into a new sidecar.
class GroupWriter {
  public:
    GroupWriter(std::string indexPath, std::string sidecarPath, std::string tailPath)
        : indexPath_(std::move(indexPath)), sidecarPath_(std::move(sidecarPath)),
          tailPath_(std::move(tailPath)) {}

    // One article as its index entry gets it. The texts are cut to the index line limits by
    // the caller, and each hash is textHash of its (cut) text, so a cross-posted article is
    // hashed once for all its groups.
    struct Entry {
        uint32_t offset = 0;
        int32_t expiry = 0;
        uint8_t crossPosted = 0;
        std::string_view subject, author, messageId, references;
        uint64_t subjectHash = 0, authorHash = 0, idHash = 0;
    };
    // The hash the sidecar sorts by.
    static uint64_t textHash(std::string_view text);

    bool load(ImportLog& log, std::string& error);
    // `id` is cut to indexTextLimit and `hash` is its textHash.
    bool hasMessageId(std::string_view id, uint64_t hash);
    // Queues an entry and gives it the group's next article number.
    uint32_t add(const Entry& entry);
    size_t added() const { return added_; }
    uint32_t minArticleNum() const { return min_; }
    uint32_t maxArticleNum() const { return max_; }

    // Appends the queued entries and updates the header; on failure the index is put back.
    bool commit(std::string& error);
    // The same in steps, so that many groups' indexes can be flushed to disk at once: write
    // (the file's write-back started), then flush (the file's own fsync) beside writing the
    // sidecar (each safe to run beside the other and beside other writers' steps), then finish
    // (on a failed flush the index is put back and the sidecar removed).
    bool writeQueued(std::string& error);
    bool flushQueued();
    void writeQueuedSidecar();
    bool finishQueued(bool flushed, std::string& error);

    // What identifies a state of the index: its size, inode and modification time.
    struct Stamp {
        uint64_t size = 0, inode = 0;
        int64_t seconds = 0, nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };

    // One sidecar record: a text's hash, where its line starts in the index, its table index.
    struct Record {
        uint64_t hash;
        uint64_t line;
        uint32_t index;
        uint32_t spare;
    };

  private:
    // Texts this run queued, found by hash; the bytes are confirmed in pending_.
    class FreshTexts {
      public:
        // The value of a text queued before, or -1.
        int64_t find(uint64_t hash, std::string_view text, const std::string& pending) const;
        void add(uint64_t hash, size_t at, size_t size, uint32_t value);
        void clear();

      private:
        struct Slot {
            uint64_t hash;
            uint64_t at; // where the text starts in pending_; UINT64_MAX: an empty slot
            uint32_t size, value;
        };
        size_t slotOf(uint64_t hash) const {
            return size_t((hash * 0x9E3779B97F4A7C15ull) >> shift_);
        }
        std::vector<Slot> slots_;
        size_t used_ = 0;
        int shift_ = 64;
    };
    // The subjects, authors or Message-IDs: the records read from the sidecar (or rebuilt), and
    // the texts this run added.
    struct Table {
        const Record* existing = nullptr;
        size_t existingCount = 0;
        std::vector<Record> rebuilt; // owns the records when they are not the mapped sidecar's
        // The records of the sidecar's tail file (or of this run's commits into it).
        const Record* tail = nullptr;
        size_t tailCount = 0;
        std::vector<Record> tailOwned;
        std::vector<Record> fresh;
        FreshTexts added;
        uint32_t count = 0;
    };
    bool readSidecar();
    bool rebuild(ImportLog& log, std::string& error);
    // The table index of a text the index already has in full, or -1.
    int64_t findText(Table& table, std::string_view text, uint64_t hash);
    void encodeText(Table& table, std::string_view text, uint64_t hash);
    bool lineAt(uint64_t offset, std::string_view text, bool leadingBlank);
    bool writeSidecar(int indexFd, uint64_t validEnd);
    uint64_t entriesStart() const { return exists_ ? std::max<uint64_t>(validEnd_, 8) : 8; }

    std::string indexPath_, sidecarPath_, tailPath_;
    UniqueFd index_;   // read to confirm hash matches
    UniqueFd writing_; // the index while a commit is under way
    MappedFile sidecar_, tail_;
    bool sidecarMapped_ = false; // the existing records are the mapped sidecar's
    Stamp sidecarStamp_;         // the index the mapped sidecar describes
    bool exists_ = false;
    uint64_t fileSize_ = 0; // of the index as loaded
    uint64_t validEnd_ = 0; // where its last whole entry ends
    uint32_t min_ = 0, max_ = 0;
    uint64_t entryCount_ = 0;
    Table subjects_, authors_, ids_;
    std::string pending_;
    size_t added_ = 0;
    char oldHeader_[8] = {};
    bool hadHeader_ = false;
    int flushError_ = 0;
    // The sidecar records with this commit's, made beside the flush and taken on at finish.
    std::vector<Record> merged_[3];
    bool mergedReady_ = false, sidecarWritten_ = false, toTail_ = false;
};
