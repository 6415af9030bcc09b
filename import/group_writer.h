#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/file_io.h"
#include "import/import_log.h"
#include "import/index_file.h"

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
// the index.
class GroupWriter {
  public:
    GroupWriter(std::string indexPath, std::string sidecarPath)
        : indexPath_(std::move(indexPath)), sidecarPath_(std::move(sidecarPath)) {}

    bool load(ImportLog& log, std::string& error);
    bool hasMessageId(const std::string& id);
    // Queues an entry and gives it the group's next article number.
    uint32_t add(const IndexEntry& entry);
    size_t added() const { return added_; }
    uint32_t minArticleNum() const { return min_; }
    uint32_t maxArticleNum() const { return max_; }
    // Appends the queued entries and updates the header; on failure the index is put back.
    bool commit(std::string& error);

    // One sidecar record: a text's hash, where its line starts in the index, its table index.
    struct Record {
        uint64_t hash;
        uint64_t line;
        uint32_t index;
        uint32_t spare;
    };

  private:
    // The subjects or authors: the records read from the sidecar (or rebuilt), and the texts
    // this run added.
    struct Table {
        const Record* existing = nullptr;
        size_t existingCount = 0;
        std::vector<Record> rebuilt; // owns the records when there was no sidecar
        std::vector<Record> fresh;
        std::unordered_map<std::string, uint32_t> added;
        uint32_t count = 0;
    };
    bool readSidecar();
    bool rebuild(ImportLog& log, std::string& error);
    // The table index of a text the index already has in full, or -1.
    int64_t findText(Table& table, std::string_view text);
    void encodeText(Table& table, std::string_view text, std::string& out);
    bool lineAt(uint64_t offset, std::string& line);
    bool writeSidecar();

    std::string indexPath_, sidecarPath_;
    UniqueFd index_; // read to confirm hash matches
    MappedFile sidecar_;
    bool exists_ = false;
    uint64_t fileSize_ = 0; // of the index as loaded
    uint64_t validEnd_ = 0; // where its last whole entry ends
    uint32_t min_ = 0, max_ = 0;
    uint64_t entryCount_ = 0;
    Table subjects_, authors_, ids_;
    std::unordered_set<std::string> newIds_;
    std::string pending_;
    size_t added_ = 0;
};
