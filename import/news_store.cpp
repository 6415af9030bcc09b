/*
 * Stores article texts in news files, one for each day of expiry, and gives the index of every
 * group concerned an entry pointing at the text. open() has to succeed first, as it takes the lock
 * and loads the active list. file() then picks groups, drops those that already hold the
 * Message-ID, fixes one expiry, queues the text in a DayFile and hands the same entry to the
 * writers left. Until commit() has put texts and indexes on disk, rollBackDays() can cut the news
 * files back to baseSize. expire() works on the finished files, group by group, then clears out
 * past days.
 */
#include "import/news_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "format/message_record.h"
#include "import/index_text.h"
#include "store/article_header.h"
#include "store/usrgroup.h"

namespace {

// The texts of a news file are written in pieces of about this size as the import goes.
constexpr size_t dayWriteSize = 1u << 20;
constexpr int64_t secondsPerDay = 86400;

// Index names come from the active file and are joined to a directory path: a slash or ".." would
// lead out of that directory, and a NUL would cut the path short in system calls.
bool isSafeComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Times outside the 32-bit range are held at its ends, so a far expiry becomes 2147483647 (day
// 24855) instead of wrapping to a negative day.
int32_t clampTime(int64_t time) {
    return int32_t(std::clamp<int64_t>(time, 0, INT32_MAX));
}

} // namespace

void indexReferences(std::string_view text, std::string& out) {
    // `text` must not be a view of `out`, which is emptied before the text is read.
    out.clear();
    std::vector<std::string_view> ids;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        size_t close = text.find('>', pos + 1);
        if (close == std::string_view::npos) break;
        std::string_view id = text.substr(pos + 1, close - pos - 1);
        // After a bad candidate the search moves on by one character only, so an ID inside it is
        // still found: "<a<b>" first gives "a<b", which is refused, then "b".
        bool clean = !id.empty() && id.find_first_of(" \t<") == std::string_view::npos;
        if (clean) ids.push_back(id);
        pos = clean ? close + 1 : pos + 1;
    }
    // Without any angle bracket the blank-separated words are taken as the IDs; a token with a
    // bracket it does not close is no ID either way.
    if (ids.empty() && text.find_first_of("<>") == std::string_view::npos) {
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            size_t start = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t')
                ++i;
            if (i > start) ids.push_back(text.substr(start, i - start));
        }
    }
    size_t total = 0;
    for (std::string_view id : ids)
        total += id.size() + 1;
    // `total` counts a blank after each ID, one more than the joined line has, hence the + 1. With
    // no IDs the total is 0 and `out` stays empty, so the code below can rely on ids[0].
    if (total <= indexReferencesLimit + 1) {
        for (std::string_view id : ids) {
            if (!out.empty()) out += ' ';
            out.append(id);
        }
        return;
    }
    // The first ID, then the longest run of last IDs that fits.
    size_t room = indexReferencesLimit;
    // When the first ID alone is over the limit, the line becomes the last ID, cut to the limit if
    // need be.
    if (ids[0].size() > room) {
        out.assign(ids.back().substr(0, room));
        return;
    }
    room -= ids[0].size();
    // Walks back from the end, paying for each ID and its blank. With a limit of 20 and IDs of 5,
    // 8, 6 and 7 characters, 15 are left after the first; 7 + 1 and 6 + 1 use them up, so the 8 is
    // left out. Stopping at index 1 keeps the first ID from appearing twice.
    size_t first = ids.size();
    while (first > 1 && ids[first - 1].size() + 1 <= room)
        room -= ids[--first].size() + 1;
    out.assign(ids[0]);
    for (size_t i = first; i < ids.size(); ++i)
        (out += ' ').append(ids[i]);
}

// The two directory paths are built from root_ because `root` has been moved from by then; this
// needs root_ to be declared before them.
NewsStore::NewsStore(std::string root, GroupDefaults defaults, int64_t now, ImportLog& log)
    : root_(std::move(root)), indexDir_(root_ + "/index"), newsDir_(root_ + "/news"),
      defaults_(defaults), now_(now), log_(log) {}

// A run that stops before its commit leaves no text of its own in the news files.
NewsStore::~NewsStore() {
    rollBackDays();
}

bool NewsStore::open(std::string& error) {
    for (const std::string* dir : {&root_, &indexDir_, &newsDir_}) {
        if (!makeDirectories(*dir, 0755)) {
            error = "cannot create " + *dir + ": " + std::strerror(errno);
            return false;
        }
    }
    // The lock comes before the caches are removed and active is read, so the list loaded here is
    // not being replaced by another importer.
    if (!lock_.lock(root_ + "/.kelp-import.lock", error)) return false;
    removeOldCaches();
    if (!active_.load(root_ + "/active", log_, error)) return false;
    // file() falls back on "junk" with a plain lookup that adds nothing, so the group has to exist
    // from the start.
    if (!active_.find("junk")) active_.add("junk", defaults_.defaultDays, defaults_.maximumDays);
    return true;
}

// Earlier versions kept caches of the indexes in these directories; nothing reads them now.
void NewsStore::removeOldCaches() {
    for (const char* name : {"/.kelp-import", "/.kelp-import-tail"}) {
        std::string path = root_ + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link with one of these names is left alone
        // and its target is not emptied.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) removeTree(path);
    }
}

// Null means the group is not listed and either may not be added or has a name that is not valid.
// Callers keep the pointer while further groups are added, so active_ must not move its groups.
const ActiveFile::Group* NewsStore::groupFor(std::string_view name, bool mayAdd) {
    if (const ActiveFile::Group* group = active_.find(name)) return group;
    if (!mayAdd || !isValidGroupName(name)) return nullptr;
    return &active_.add(std::string(name), defaults_.defaultDays, defaults_.maximumDays);
}

bool NewsStore::addGroup(std::string_view name) {
    // groupFor() also returns groups that were already listed, so the lookup before it is what
    // tells an added group from an old one.
    return !active_.find(name) && groupFor(name, true);
}

GroupWriter* NewsStore::writerFor(const ActiveFile::Group& group, std::string& error) {
    // The slot table spares a string lookup for each article. Behind it writers are found by index
    // name, so groups sharing an index name share one writer.
    if (group.slot < writerOfSlot_.size() && writerOfSlot_[group.slot])
        return writerOfSlot_[group.slot];
    GroupWriter* writer = nullptr;
    auto found = writers_.find(group.indexName);
    if (found != writers_.end()) {
        writer = found->second.get();
    } else {
        if (!isSafeComponent(group.indexName)) {
            error = root_ + "/active: group " + group.name + " has the unusable index name \"" +
                    group.indexName + "\"";
            return nullptr;
        }
        auto made = std::make_unique<GroupWriter>(indexDir_ + "/" + group.indexName);
        // A writer that fails to load is not remembered, so the next article for the group tries
        // again.
        if (!made->load(log_, indexScratch_, error)) return nullptr;
        writer = writers_.emplace(group.indexName, std::move(made)).first->second.get();
    }
    if (group.slot >= writerOfSlot_.size()) writerOfSlot_.resize(group.slot + 1, nullptr);
    writerOfSlot_[group.slot] = writer;
    return writer;
}

namespace {

// The Message-ID as the index keeps it: from the first "<" (or the start) up to ">" or the end,
// without the brackets; empty when there is none or it is too long.
std::string_view indexMessageId(std::string_view value) {
    if (value.empty()) return {};
    size_t open = value.find('<');
    std::string_view id = open == std::string_view::npos ? value : value.substr(open + 1);
    // Without a ">" find() returns npos, and substr() then keeps the whole rest.
    id = id.substr(0, id.find('>'));
    return id.size() <= 32767 ? id : std::string_view();
}

} // namespace

NewsStore::Result NewsStore::file(std::string_view text, const MessageHeader& header,
                                  const std::string& areaGroup, const std::string& file,
                                  long record) {
    // After a failed write the news files have been cut back and commit() will refuse, so nothing
    // more is taken in.
    if (!failure_.empty()) return Result::Failed;
    auto where = [&] { return file + ", message " + std::to_string(record); };
    std::vector<const ActiveFile::Group*>& targets = targets_;
    targets.clear();
    auto addTarget = [&](const ActiveFile::Group* group) {
        // A group named both by the area and by the Newsgroups header gets the article once.
        if (group && std::find(targets.begin(), targets.end(), group) == targets.end())
            targets.push_back(group);
    };
    if (!areaGroup.empty()) {
        if (!lastAreaGroup_ || areaGroup != lastArea_) {
            lastAreaGroup_ = groupFor(areaGroup, true);
            // A failed lookup clears the remembered name, so only a group that was found is
            // reused.
            lastArea_ = lastAreaGroup_ ? areaGroup : std::string();
        }
        addTarget(lastAreaGroup_);
    }
    splitNewsgroups(header.newsgroups, names_);
    for (std::string_view name : names_)
        addTarget(groupFor(name, !defaults_.knownGroupsOnly));
    if (targets.empty()) addTarget(active_.find("junk"));

    std::string_view messageId = indexMessageId(header.messageId);
    // The duplicate check uses the same shortened ID that is stored below; a full-length one would
    // not match its own stored form.
    std::string_view indexId = messageId.substr(0, indexTextLimit);
    targetWriters_.clear();
    filed_.clear();
    for (const ActiveFile::Group* group : targets) {
        std::string error;
        GroupWriter* writer = writerFor(*group, error);
        if (!writer) {
            log_.warn(where(), error);
            continue;
        }
        bool present = false;
        // A false return means the lookup itself failed; whether the ID is there comes back in
        // `present`. Articles without a Message-ID skip the check and are filed each time.
        if (!messageId.empty() && !writer->hasMessageId(indexId, present, error)) {
            log_.warn(where(), error);
            continue;
        }
        if (present) continue;
        // targetWriters_ and filed_ grow together: position i in both belongs to the same group,
        // which the loop at the end relies on.
        targetWriters_.push_back(writer);
        filed_.push_back(group);
    }
    if (targetWriters_.empty()) return messageId.empty() ? Result::Failed : Result::Duplicate;

    uint32_t defaultExpiry = 0, maximumExpiry = 0;
    // The text is stored once for all its groups, so it takes the longest periods among those it
    // is really filed in.
    for (const ActiveFile::Group* group : filed_) {
        defaultExpiry = std::max(defaultExpiry, uint32_t(group->defaultDays) * 86400u);
        maximumExpiry = std::max(maximumExpiry, uint32_t(group->maximumDays) * 86400u);
    }
    int64_t expiry = now_ + defaultExpiry;
    // An Expires header can only prolong the default. With 14 and 30 days, a date 5 days ahead is
    // ignored and one 60 days ahead is cut to 30; a maximum of 0 sets no cap.
    if (!header.expires.empty()) {
        int64_t date = parseDate(header.expires.c_str());
        if (date > expiry) {
            if (maximumExpiry > 0 && date > now_ + int64_t(maximumExpiry))
                date = now_ + int64_t(maximumExpiry);
            expiry = date;
        }
    }
    GroupWriter::Entry entry;
    entry.expiry = clampTime(expiry);
    // This counts the names in the header, not the groups that took the article.
    entry.crossPosted = names_.size() > 1 ? 1 : 0;
    std::string error;
    // The text is queued before a writer gets the entry, so a refusal here leaves no entry without
    // its text. The clamped expiry also picks the news file, which keeps index and file in
    // agreement on the day.
    if (!appendRecord(entry.expiry, text, entry.offset, error)) {
        log_.warn(where(), error);
        return failure_.empty() ? Result::TooLarge : Result::Failed;
    }
    // The entry holds views into these strings, so they have to live until the last add() below.
    std::string subject = indexSubject(header.subject), author = indexAuthor(header.from);
    entry.subject = std::string_view(subject).substr(0, indexTextLimit);
    entry.author = std::string_view(author).substr(0, indexTextLimit);
    entry.messageId = indexId;
    indexReferences(header.references, references_);
    entry.references = references_;
    for (size_t i = 0; i < targetWriters_.size(); ++i) {
        targetWriters_[i]->add(entry);
        size_t slot = filed_[i]->slot;
        if (slot >= groupFiled_.size()) groupFiled_.resize(slot + 1, 0);
        if (!groupFiled_[slot]) {
            groupFiled_[slot] = 1;
            ++groupsFiledCount_;
        }
    }
    return Result::Filed;
}

NewsStore::DayFile* NewsStore::dayFile(int32_t dayNumber, std::string& error) {
    // Keeping a pointer into days_ works because a std::map does not move its elements when others
    // are added.
    if (lastDay_ && lastDayNumber_ == dayNumber) return lastDay_;
    auto [it, isNew] = days_.try_emplace(dayNumber);
    DayFile& day = it->second;
    if (isNew) {
        day.path = newsDir_ + "/" + std::to_string(dayNumber);
        struct stat st;
        if (::lstat(day.path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                error = day.path + ": not a regular file";
                if (lastDay_ == &day) lastDay_ = nullptr;
                days_.erase(it);
                return nullptr;
            }
            // This size is the base for the offsets handed out and the length a rollback returns
            // to; a file that does not exist yet counts as 0.
            day.baseSize = uint64_t(st.st_size);
        }
    }
    lastDay_ = &day;
    lastDayNumber_ = dayNumber;
    return &day;
}

bool NewsStore::appendRecord(int32_t expiry, std::string_view text, uint32_t& offset,
                             std::string& error) {
    DayFile* day = dayFile(int32_t(expiry / secondsPerDay), error);
    if (!day) return false;
    // Bytes still waiting in memory count too: with 1000 on disk before the run, none written and
    // 250 pending, the record starts at 1250.
    uint64_t start = day->baseSize + day->written + day->pending.size();
    bool newline = text.empty() || text.back() != '\n';
    uint64_t size = recordLengthSize + text.size() + (newline ? 1 : 0);
    // Checked before `pending` is touched, so a refused article leaves the day as it was and the
    // run can go on.
    if (start + size > uint64_t(INT32_MAX)) {
        error = day->path + ": news file would pass 2 GB; article not stored";
        return false;
    }
    offset = uint32_t(start);
    appendNewsRecord(day->pending, text);
    if (day->pending.size() >= dayWriteSize && !writeDay(*day, error)) {
        // A failed write stops the run: nothing of it may stay.
        rollBackDays();
        // The rollback empties days_, so `day` must not be used from here on; `error` was filled
        // before it.
        failure_ = error;
        return false;
    }
    return true;
}

bool NewsStore::writeDay(DayFile& day, std::string& error) {
    if (day.pending.empty()) return true;
    if (!day.fd.valid()) {
        day.fd.reset(
            ::open(day.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!day.fd.valid()) {
            error = "cannot write " + day.path + ": " + std::strerror(errno);
            return false;
        }
        struct stat st;
        // Offsets were worked out from baseSize, so a file of another length would make them point
        // at the wrong bytes. Closing the descriptor makes the rollback pass this file over,
        // leaving the other program's data alone.
        if (::fstat(day.fd.get(), &st) != 0 || uint64_t(st.st_size) != day.baseSize) {
            error = day.path + ": changed by another program while importing";
            day.fd.reset();
            return false;
        }
    }
    // A write may stop halfway; `written` and `pending` then stay unchanged, and the callers roll
    // the file back to baseSize.
    if (!writeAll(day.fd.get(), day.pending.data(), day.pending.size())) {
        error = "cannot write " + day.path + ": " + std::strerror(errno);
        return false;
    }
    // Started now, the write-back overlaps the filing that follows, and the flush at commit
    // finds little left to do.
    ::sync_file_range(day.fd.get(), off_t(day.baseSize + day.written), off_t(day.pending.size()),
                      SYNC_FILE_RANGE_WRITE);
    // Bytes move from `pending` to `written` with their sum unchanged, so the next offset follows
    // on without a gap.
    day.written += day.pending.size();
    day.pending.clear();
    return true;
}

// It may run while the run unwinds from running out of memory: the warning then goes straight to
// the error output, and the rollback goes on.
void NewsStore::warnNotPutBack(const std::string& path, int error) noexcept {
    try {
        log_.warn(path, std::string("cannot be put back: ") + std::strerror(error));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kelp-import: %s: cannot be put back: %s\n", path.c_str(),
                     std::strerror(error));
    }
}

void NewsStore::rollBackDays() noexcept {
    for (auto& [number, day] : days_) {
        // Without an open descriptor this run has written nothing to the file.
        if (!day.fd.valid()) continue;
        if (day.baseSize == 0)
            ::unlink(day.path.c_str());
        else if (::ftruncate(day.fd.get(), off_t(day.baseSize)) != 0)
            warnNotPutBack(day.path, errno);
    }
    // This drops unwritten text as well, and lastDay_ would otherwise point into the emptied map.
    days_.clear();
    lastDay_ = nullptr;
}

bool NewsStore::commit(std::string& error) {
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    // The texts first, then active, then the index entries that point at both.
    for (auto& [number, day] : days_) {
        if (!writeDay(day, error)) {
            rollBackDays();
            return false;
        }
    }
    // Flushing waits for the disk, so it starts only when all files are written and their
    // write-back is under way.
    for (auto& [number, day] : days_) {
        bool ok = true;
        if (day.fd.valid() && ::fdatasync(day.fd.get()) != 0) {
            error = "cannot write " + day.path + ": " + std::strerror(errno);
            ok = false;
        }
        struct stat named, open;
        // The path must still name the file that was written; had it been replaced or removed, the
        // index entries would point into something else.
        if (ok && day.fd.valid() &&
            (::stat(day.path.c_str(), &named) != 0 || ::fstat(day.fd.get(), &open) != 0 ||
             named.st_ino != open.st_ino || named.st_dev != open.st_dev)) {
            error = day.path + ": changed by another program while importing";
            ok = false;
        }
        if (!ok) {
            rollBackDays();
            return false;
        }
    }
    if (active_.modified()) {
        if (!replaceFile(active_.path(), active_.text(), 0644, error)) {
            rollBackDays();
            return false;
        }
        active_.saved();
    }
    // Every touched index is written, then each flushed; when one fails, every index is put
    // back and the texts cut back, so no group keeps a part of the run.
    bool ok = true;
    for (auto& [name, writer] : writers_)
        if (!(ok = writer->write(error))) break;
    if (ok)
        for (auto& [name, writer] : writers_)
            if (!(ok = writer->flush(error))) break;
    // After a failure even writers that were not reached are told to roll back. Indexes go back
    // before the texts are cut, so entries do not outlast the text they point at.
    for (auto& [name, writer] : writers_)
        ok ? writer->finish() : writer->rollBack();
    if (!ok) rollBackDays();
    // Emptying the map without truncating is what makes the texts permanent: the destructor's
    // rollback then finds nothing to undo.
    days_.clear();
    lastDay_ = nullptr;
    return ok;
}

void NewsStore::warnOfWideRange(const std::string& group, uint32_t lowest, uint32_t highest) {
    // A reader keeps one read bit for each number from the lowest article present to the
    // highest; a group whose articles span more is left out when reading.
    uint64_t span = uint64_t(highest) - lowest + 1;
    // Silent below nine tenths of the limit: if that were 1000, a span of 899 would pass and 900
    // would warn. Both ends count, so articles 5 to 9 span 5.
    if (span * 10 < uint64_t(MAX_ARTNUM_RANGE) * 9) return;
    std::string numbers = std::to_string(span) + " article numbers";
    if (span > MAX_ARTNUM_RANGE)
        log_.warn(group,
                  "its articles span " + numbers + ", more than the " +
                      std::to_string(MAX_ARTNUM_RANGE) +
                      " Kelp can read; it is left out of reading until older articles expire");
    else
        log_.warn(group, "its articles span " + numbers + " of the " +
                             std::to_string(MAX_ARTNUM_RANGE) + " Kelp can read");
}

bool NewsStore::expire(size_t& articlesDropped, size_t& filesDeleted, std::string& error) {
    articlesDropped = filesDeleted = 0;
    writers_.clear(); // their view of the index files is about to change
    bool ok = true;
    for (const ActiveFile::Group& group : active_.groups()) {
        if (!isSafeComponent(group.indexName)) continue;
        std::string path = indexDir_ + "/" + group.indexName;
        if (!isRegularFile(path)) continue;
        std::string text;
        DecodedIndex index;
        {
            ReadBuffer buffer;
            std::string_view data;
            std::string openError;
            if (!readWholeFile(path, true, buffer, data, openError)) {
                log_.warn(path, openError);
                continue;
            }
            decodeIndex(data, index);
        }
        size_t kept = 0;
        uint32_t min = 0, max = index.maxArticleNum;
        IndexEncoder encoder;
        std::string entries;
        for (const IndexEntry& entry : index.entries) {
            // Taken before the expiry test, so that dropped articles still hold the highest number
            // up and it is not given out again.
            max = std::max(max, entry.number);
            // An article expiring exactly now is kept for this run.
            if (int64_t(entry.expiry) < now_) continue;
            if (kept++ == 0) min = entry.number;
            min = std::min(min, entry.number);
            // Kept entries are gathered apart because the header in front of them needs the final
            // lowest and highest numbers.
            encoder.encode(entry, entries);
        }
        size_t dropped = index.entries.size() - kept;
        if (kept > 0) warnOfWideRange(group.name, min, max);
        // An index that loses nothing is not rewritten, though the range warning above has still
        // been given.
        if (dropped == 0) continue;
        if (kept == 0) min = max; // an empty range keeps the numbers going up
        encodeIndexHeader(min, max, text);
        text += entries;
        std::string writeError;
        if (!replaceFile(path, text, 0644, writeError)) {
            // The first failure is the one reported; the remaining groups are still worked
            // through.
            if (ok) error = writeError;
            ok = false;
            continue;
        }
        articlesDropped += dropped;
    }
    DIR* dir = ::opendir(newsDir_.c_str());
    if (!dir) return ok;
    int64_t today = now_ / secondsPerDay;
    while (dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        // Names that are not plain numbers are left alone, and at most 10 digits keeps stoll()
        // from overflowing.
        if (name.empty() || name.size() > 10 ||
            name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Every article of day d expires before (d + 1) * 86400.
        if (std::stoll(name) < today) {
            if (::unlink((newsDir_ + "/" + name).c_str()) == 0) ++filesDeleted;
        }
    }
    ::closedir(dir);
    return ok;
}
