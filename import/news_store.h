#pragma once
#include <cstdint>
#include <deque>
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
// Article texts go to KELP/news/<day> first; the index entries that point at them are appended
// at commit, after the texts are flushed, so an index never points at missing text.
class NewsStore {
  public:
    NewsStore(std::string root, GroupDefaults defaults, int64_t now, ImportLog& log);
    ~NewsStore();
    NewsStore(const NewsStore&) = delete;
    NewsStore& operator=(const NewsStore&) = delete;

    // Creates the store's directories, takes the lock, reads active and makes sure "junk" is
    // in it.
    bool open(std::string& error);

    enum class Result { Filed, Duplicate, Failed };
    // Files one article into `areaGroup` (may be empty) and the groups of its Newsgroups header.
    // When `stable` is set the text stays valid (a mapped source file) until commit and is
    // written from where it lies; otherwise it is copied.
    // Warnings name the file and the message's number in it.
    Result file(std::string_view text, const MessageHeader& header, const std::string& areaGroup,
                const std::string& file, long record, bool stable = false);
    // Makes the queued articles part of the store: texts flushed, index entries appended,
    // active rewritten when groups were added. On failure nothing of this run stays referenced.
    bool commit(std::string& error);

    // Drops every article whose expiry has passed: index files rewritten without them, news
    // files of past days deleted.
    bool expire(size_t& articlesDropped, size_t& filesDeleted, std::string& error);

    size_t groupsFiled() const { return groupsFiled_.size(); }
    const std::string& root() const { return root_; }

  private:
    struct DayFile {
        std::string path;
        uint64_t baseSize = 0; // size before this run
        uint64_t written = 0;  // bytes of this run already written
        // Records of this run not yet written; their texts are the callers' (see file).
        struct Record {
            char length[4];
            const char* text;
            size_t size;
            bool newline; // a line feed is added after a text that lacks one
        };
        std::vector<Record> pending;
        uint64_t pendingBytes = 0;
    };
    GroupWriter* writerFor(const ActiveFile::Group& group, std::string& error);
    const ActiveFile::Group* groupFor(const std::string& name, bool mayAdd);
    bool appendRecord(int32_t expiry, std::string_view text, bool stable, uint32_t& offset,
                      std::string& error);
    bool flushDay(DayFile& day, bool sync, std::string& error);
    void rollBackDays();
    std::string sidecarPath(const ActiveFile::Group& group) const;

    std::string root_, indexDir_, newsDir_, sidecarDir_;
    GroupDefaults defaults_;
    int64_t now_;
    ImportLog& log_;
    FileLock lock_;
    ActiveFile active_;
    std::unordered_map<std::string, std::unique_ptr<GroupWriter>> writers_; // by index name
    std::map<int32_t, DayFile> days_;
    std::deque<std::string> copies_; // texts that were not stable, until they are written
    std::unordered_map<std::string, bool> groupsFiled_;
};

// The References value as the index keeps it: the Message-IDs without angle brackets, one blank
// between them. When that is longer than the index line, the first ID and as many of the last
// ones as fit are kept, since threading needs the nearest ancestors most.
std::string indexReferences(const std::string& value);
