#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/index_file.h"
#include "foundation/flat_index.h"
#include "import/file_io.h"
#include "import/import_log.h"

// Appends entries to one group's index file. What appending needs (the article numbers, the
// Message-IDs, the subject and author texts written in full and their table indexes) is read
// from the index itself, so nothing beside the index can disagree with it. Entries are encoded
// in memory as they are added and written by commit.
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

    // Reads the index through `scratch`, which it keeps no view of; damage after its last whole
    // entry is warned about and dropped at commit.
    bool load(ImportLog& log, ReadBuffer& scratch, std::string& error);
    // Whether an entry has this Message-ID (cut to indexTextLimit); false when the index cannot
    // be read again to tell.
    bool hasMessageId(std::string_view id, bool& present, std::string& error);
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
    // Reads the index as it is now into own_.
    bool readOwn(std::string& error);
    // The Message-ID at a position; for a loaded one, idStarts_ must be known.
    std::string_view idAt(size_t position) const;
    void addId(uint32_t hash);
    // Finds where the loaded Message-IDs lie, in own_ read again when it does not hold them.
    bool findLoadedIds(std::string& error);

    std::string indexPath_;
    // The index's bytes read again to compare a loaded Message-ID whose hash matches. Commits
    // change the header and add to the end, so the loaded entries stay where they were.
    ReadBuffer bytes_;
    std::string_view own_;
    bool ownIsCurrent_ = false; // own_ is all of the file
    uint64_t fileSize_ = 0;     // of the index as loaded or last committed
    uint64_t validEnd_ = 0;     // where its last whole entry ends
    uint64_t loadedEnd_ = 0;    // where the last whole entry loaded ends
    uint32_t min_ = 0, max_ = 0;
    uint64_t entryCount_ = 0;
    // The Message-IDs' hashes by position: those of the loaded entries first, whose lines start
    // in own_ at idStarts_ (found when a hash first matches one), then those added, which end
    // in addedIds_ at addedIdEnds_. While lookups are few beside the IDs, they scan the hashes;
    // later the table finds them.
    std::vector<uint32_t> idHashes_;
    size_t loadedIds_ = 0;
    std::vector<size_t> idStarts_;
    std::string addedIds_;
    std::vector<size_t> addedIdEnds_;
    FlatIndex idTable_;
    bool idTableBuilt_ = false;
    size_t lookups_ = 0;
    // Holds the file's texts as loaded, so that each is written in full once per file.
    IndexEncoder encoder_;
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
