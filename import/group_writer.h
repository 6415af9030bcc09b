#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>

#include "import/import_log.h"
#include "import/index_file.h"

// Appends entries to one group's index file. What appending needs to know about the file (its
// numbers, its text tables, its Message-IDs) comes from a sidecar file kept beside the store's
// index directory, so a large index is not read again; the sidecar names the size, inode and
// modification time of the index it describes and is rebuilt from the index when they differ.
class GroupWriter {
  public:
    GroupWriter(std::string indexPath, std::string sidecarPath)
        : indexPath_(std::move(indexPath)), sidecarPath_(std::move(sidecarPath)) {}

    bool load(ImportLog& log, std::string& error);
    bool hasMessageId(const std::string& id) const { return messageIds_.count(id) != 0; }
    // Queues an entry and gives it the group's next article number.
    uint32_t add(const IndexEntry& entry);
    size_t added() const { return added_; }
    uint32_t minArticleNum() const { return min_; }
    uint32_t maxArticleNum() const { return max_; }
    // Appends the queued entries and updates the header; on failure the index is put back.
    // Without `sync` the caller flushes the file system afterwards.
    bool commit(std::string& error, bool sync = true);

    // Writes the sidecar of an index whose contents the caller has just written.
    static bool writeSidecar(const std::string& indexPath, const std::string& sidecarPath,
                             uint32_t min, uint32_t max, size_t entryCount,
                             const std::vector<std::string>& subjects,
                             const std::vector<std::string>& authors,
                             const std::unordered_set<std::string>& messageIds);

  private:
    bool readSidecar();
    bool rebuild(ImportLog& log, std::string& error);

    std::string indexPath_, sidecarPath_;
    bool exists_ = false;
    uint64_t fileSize_ = 0; // of the index as loaded
    uint64_t validEnd_ = 0; // where its last whole entry ends
    uint32_t min_ = 0, max_ = 0;
    size_t entryCount_ = 0;
    IndexEncoder encoder_;
    std::unordered_set<std::string> messageIds_;
    std::string pending_;
    size_t added_ = 0;
};
