#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/active_file.h"
#include "import/file_io.h"
#include "import/group_writer.h"
#include "import/import_log.h"
#include "import/message_header.h"

// Expiry rules for groups the importer adds to the active file.
struct GroupDefaults {
    unsigned defaultDays = 14;
    unsigned maximumDays = 30;
    // Only groups already listed (or named by a packet area) get articles; the others in a
    // Newsgroups header are left out, and an article left with none goes to "junk".
    bool knownGroupsOnly = false;
};

// Files news articles into the message store under KELP. Locking: the whole run holds an
// exclusive flock on KELP/.kelp-import.lock, so two importers never write the store at once.
// Kelp itself only reads the store; it sees index entries appended in one write each, and
// rewritten files (active, an index on expiry) replaced by rename, never half-written ones.
// Article texts are appended to KELP/news/<day> as they are filed; at commit they are flushed,
// then active is replaced, then the index entries that point at the texts are appended and
// flushed, so an index never points at missing text. A run that ends without its commit cuts
// the news files back to where they were.
class NewsStore {
  public:
    NewsStore(std::string root, GroupDefaults defaults, int64_t now, ImportLog& log);
    ~NewsStore();
    NewsStore(const NewsStore&) = delete;
    NewsStore& operator=(const NewsStore&) = delete;

    // Creates the store's directories, takes the lock, removes the caches an earlier version
    // kept beside the store, reads active and makes sure "junk" is in it.
    bool open(std::string& error);

    // TooLarge: its news file (one per expiry day) would pass the 2 GB its offsets can reach.
    enum class Result { Filed, Duplicate, TooLarge, Failed };
    // Files one article into `areaGroup` (may be empty) and the groups of its Newsgroups header;
    // the text is copied. Warnings name the file and the message's number in it.
    Result file(std::string_view text, const MessageHeader& header, const std::string& areaGroup,
                const std::string& file, long record);
    // After a write failed: its reason. Nothing of the run stays then, and the run must stop.
    const std::string& failure() const { return failure_; }
    // Makes the queued articles part of the store: texts flushed, index entries appended,
    // active rewritten when groups were added. On failure nothing of this run stays referenced.
    bool commit(std::string& error);

    // Drops every article whose expiry has passed: index files rewritten without them, news
    // files of past days deleted. A group whose articles come near the range of numbers a
    // reader can hold is warned of.
    bool expire(size_t& articlesDropped, size_t& filesDeleted, std::string& error);

    // Lists a group in the active file (written at the next commit) when it is not there yet
    // and its name can stand there. True when the group was added.
    bool addGroup(std::string_view name);

    size_t groupsFiled() const { return groupsFiledCount_; }
    const std::string& root() const { return root_; }

  private:
    void warnOfWideRange(const std::string& group, uint32_t lowest, uint32_t highest);
    // A news file of one expiry day: the bytes this run appends are gathered and written in
    // large pieces; baseSize is where it ended before the run.
    struct DayFile {
        std::string path;
        UniqueFd fd; // open once something is written
        uint64_t baseSize = 0, written = 0;
        std::string pending;
    };
    GroupWriter* writerFor(const ActiveFile::Group& group, std::string& error);
    const ActiveFile::Group* groupFor(std::string_view name, bool mayAdd);
    DayFile* dayFile(int32_t dayNumber, std::string& error);
    bool appendRecord(int32_t expiry, std::string_view text, uint32_t& offset, std::string& error);
    bool writeDay(DayFile& day, std::string& error);
    void rollBackDays() noexcept;
    void warnNotPutBack(const std::string& path, int error) noexcept;
    void removeOldCaches();

    std::string root_, indexDir_, newsDir_;
    GroupDefaults defaults_;
    int64_t now_;
    ImportLog& log_;
    FileLock lock_;
    ActiveFile active_;
    std::unordered_map<std::string, std::unique_ptr<GroupWriter>> writers_; // by index name
    std::vector<GroupWriter*> writerOfSlot_;                                // by group slot
    ReadBuffer indexScratch_; // the index files as each writer loads its own
    std::map<int32_t, DayFile> days_;
    DayFile* lastDay_ = nullptr;
    int32_t lastDayNumber_ = 0;
    std::vector<char> groupFiled_; // by group slot
    size_t groupsFiledCount_ = 0;
    // The area group last asked for, since every article of an area names it.
    std::string lastArea_;
    const ActiveFile::Group* lastAreaGroup_ = nullptr;
    // Scratch space of file(), kept from article to article.
    std::vector<const ActiveFile::Group*> targets_, filed_;
    std::vector<GroupWriter*> targetWriters_;
    std::vector<std::string_view> names_;
    std::string references_;
    std::string failure_;
};

// The References value as the index keeps it: the Message-IDs without angle brackets, one blank
// between them. When that is longer than the index line, the first ID and as many of the last
// ones as fit are kept, since threading needs the nearest ancestors most.
void indexReferences(std::string_view value, std::string& out);
