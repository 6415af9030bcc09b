#include "import/news_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>

#include "store/article_header.h"
#include "store/usrgroup.h"

namespace {

// Texts are queued for writing in pieces of at most this size as the import goes.
constexpr size_t dayFlushSize = 1u << 20;
constexpr int64_t secondsPerDay = 86400;

bool isSafeComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

int32_t clampTime(int64_t time) {
    return int32_t(std::clamp<int64_t>(time, 0, INT32_MAX));
}

} // namespace

void indexReferences(std::string_view text, std::string& out) {
    out.clear();
    thread_local std::vector<std::string_view> ids;
    ids.clear();
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        size_t close = text.find('>', pos + 1);
        if (close == std::string_view::npos) break;
        std::string_view id = text.substr(pos + 1, close - pos - 1);
        bool clean = !id.empty() && id.find_first_of(" \t<") == std::string_view::npos;
        if (clean) ids.push_back(id);
        pos = clean ? close + 1 : pos + 1;
    }
    if (ids.empty()) {
        // No angle brackets at all: the blank-separated words are taken as the IDs.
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
    if (total <= indexReferencesLimit + 1) {
        for (std::string_view id : ids) {
            if (!out.empty()) out += ' ';
            out.append(id);
        }
        return;
    }
    // The first ID, then the longest run of last IDs that fits.
    size_t room = indexReferencesLimit;
    if (ids[0].size() > room) {
        out.assign(ids.back().substr(0, room));
        return;
    }
    room -= ids[0].size();
    size_t first = ids.size();
    while (first > 1 && ids[first - 1].size() + 1 <= room)
        room -= ids[--first].size() + 1;
    out.assign(ids[0]);
    for (size_t i = first; i < ids.size(); ++i)
        (out += ' ').append(ids[i]);
}

std::string indexReferences(const std::string& value) {
    std::string out;
    indexReferences(value, out);
    return out;
}

NewsStore::NewsStore(std::string root, GroupDefaults defaults, int64_t now, ImportLog& log)
    : root_(std::move(root)), indexDir_(root_ + "/index"), newsDir_(root_ + "/news"),
      sidecarDir_(root_ + "/.kelp-import"), tailDir_(root_ + "/.kelp-import-tail"),
      defaults_(defaults), now_(now), log_(log) {}

// A run that stops before its commit leaves no text of its own in the news files.
NewsStore::~NewsStore() {
    rollBackDays();
}

bool NewsStore::open(std::string& error) {
    for (const std::string* dir : {&root_, &indexDir_, &newsDir_, &sidecarDir_, &tailDir_}) {
        if (!makeDirectories(*dir, 0755)) {
            error = "cannot create " + *dir + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!lock_.lock(root_ + "/.kelp-import.lock", error)) return false;
    if (!active_.load(root_ + "/active", log_, error)) return false;
    if (!active_.find("junk")) active_.add("junk", defaults_.defaultDays, defaults_.maximumDays);
    return true;
}

std::string NewsStore::sidecarPath(const ActiveFile::Group& group) const {
    return sidecarDir_ + "/" + group.indexName;
}

const ActiveFile::Group* NewsStore::groupFor(std::string_view name, bool mayAdd) {
    if (const ActiveFile::Group* group = active_.find(name)) return group;
    if (!mayAdd || !isValidGroupName(name)) return nullptr;
    return &active_.add(std::string(name), defaults_.defaultDays, defaults_.maximumDays);
}

GroupWriter* NewsStore::writerFor(const ActiveFile::Group& group, std::string& error) {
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
        auto made =
            std::make_unique<GroupWriter>(indexDir_ + "/" + group.indexName, sidecarPath(group),
                                          tailDir_ + "/" + group.indexName);
        if (!made->load(log_, error)) return nullptr;
        writer = writers_.emplace(group.indexName, std::move(made)).first->second.get();
    }
    if (group.slot >= writerOfSlot_.size()) writerOfSlot_.resize(group.slot + 1, nullptr);
    writerOfSlot_[group.slot] = writer;
    return writer;
}

namespace {

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The Message-ID as the index keeps it: from the first "<" (or the start) up to ">" or the end,
// without the brackets; empty when there is none or it is too long.
std::string_view indexMessageId(std::string_view value) {
    if (value.empty()) return {};
    size_t open = value.find('<');
    std::string_view id = open == std::string_view::npos ? value : value.substr(open + 1);
    id = id.substr(0, id.find('>'));
    return id.size() <= 32767 ? id : std::string_view();
}

} // namespace

NewsStore::Result NewsStore::file(std::string_view text, const MessageHeader& header,
                                  const std::string& areaGroup, const std::string& file,
                                  long record, bool stable) {
    auto where = [&] { return file + ", message " + std::to_string(record); };
    std::vector<const ActiveFile::Group*>& targets = targets_;
    targets.clear();
    auto addTarget = [&](const ActiveFile::Group* group) {
        if (group && std::find(targets.begin(), targets.end(), group) == targets.end())
            targets.push_back(group);
    };
    if (!areaGroup.empty()) {
        if (!lastAreaGroup_ || areaGroup != lastArea_) {
            lastAreaGroup_ = groupFor(areaGroup, true);
            lastArea_ = lastAreaGroup_ ? areaGroup : std::string();
        }
        addTarget(lastAreaGroup_);
    }
    // The groups of the Newsgroups value: split at commas, blanks removed, repeats dropped.
    names_.clear();
    std::string_view newsgroups(header.newsgroups);
    for (size_t pos = 0; pos <= newsgroups.size();) {
        size_t comma = newsgroups.find(',', pos);
        if (comma == std::string_view::npos) comma = newsgroups.size();
        std::string_view name = trimBlanks(newsgroups.substr(pos, comma - pos));
        if (!name.empty() && std::find(names_.begin(), names_.end(), name) == names_.end())
            names_.push_back(name);
        pos = comma + 1;
    }
    for (std::string_view name : names_)
        addTarget(groupFor(name, !defaults_.knownGroupsOnly));
    if (targets.empty()) addTarget(active_.find("junk"));

    std::string_view messageId = indexMessageId(header.messageId);
    std::string_view indexId = messageId.substr(0, indexTextLimit);
    uint64_t idHash = indexId.empty() ? 0 : GroupWriter::textHash(indexId);
    targetWriters_.clear();
    filed_.clear();
    for (const ActiveFile::Group* group : targets) {
        std::string error;
        GroupWriter* writer = writerFor(*group, error);
        if (!writer) {
            log_.warn(where(), error);
            continue;
        }
        if (!messageId.empty() && writer->hasMessageId(indexId, idHash)) continue;
        targetWriters_.push_back(writer);
        filed_.push_back(group);
    }
    if (targetWriters_.empty()) return messageId.empty() ? Result::Failed : Result::Duplicate;

    uint32_t defaultExpiry = 0, maximumExpiry = 0;
    for (const ActiveFile::Group* group : filed_) {
        defaultExpiry = std::max(defaultExpiry, uint32_t(group->defaultDays) * 86400u);
        maximumExpiry = std::max(maximumExpiry, uint32_t(group->maximumDays) * 86400u);
    }
    int64_t expiry = now_ + defaultExpiry;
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
    entry.crossPosted = names_.size() > 1 ? 1 : 0;
    std::string error;
    if (!appendRecord(entry.expiry, text, stable, entry.offset, error)) {
        log_.warn(where(), error);
        return Result::Failed;
    }
    char subject[subjectBufferSize], author[authorBufferSize];
    normaliseSubject(subject, sizeof subject, header.subject.c_str());
    extractAuthorName(author, sizeof author, header.from.c_str());
    entry.subject = std::string_view(subject).substr(0, indexTextLimit);
    entry.author = std::string_view(author).substr(0, indexTextLimit);
    entry.messageId = indexId;
    entry.subjectHash = GroupWriter::textHash(entry.subject);
    entry.authorHash = GroupWriter::textHash(entry.author);
    entry.idHash = idHash;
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

void NewsStore::DayFile::addOwn(const char* bytes, size_t size) {
    if (!pending.empty() && !pending.back().data &&
        pending.back().at + pending.back().size == own.size())
        pending.back().size += size;
    else
        pending.push_back({nullptr, own.size(), size});
    own.append(bytes, size);
}

bool NewsStore::appendRecord(int32_t expiry, std::string_view text, bool stable, uint32_t& offset,
                             std::string& error) {
    int32_t dayNumber = int32_t(expiry / secondsPerDay);
    if (!lastDay_ || lastDayNumber_ != dayNumber) {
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
                    return false;
                }
                day.baseSize = uint64_t(st.st_size);
            }
        }
        lastDay_ = &day;
        lastDayNumber_ = dayNumber;
    }
    DayFile& day = *lastDay_;
    bool newline = text.empty() || text.back() != '\n';
    uint64_t length = text.size() + (newline ? 1 : 0);
    uint64_t start = day.baseSize + day.queued + day.pendingBytes;
    if (start + 4 + length > uint64_t(INT32_MAX)) {
        error = day.path + ": news file would pass 2 GB; article not stored";
        return false;
    }
    offset = uint32_t(start);
    char lengthBytes[4] = {char(length & 0xFF), char(length >> 8 & 0xFF), char(length >> 16 & 0xFF),
                           char(length >> 24 & 0xFF)};
    day.addOwn(lengthBytes, 4);
    if (stable) {
        day.pending.push_back({text.data(), 0, text.size()});
        day.borrowed = true;
    } else {
        day.addOwn(text.data(), text.size());
    }
    if (newline) day.addOwn("\n", 1);
    day.pendingBytes += 4 + length;
    if (day.pendingBytes >= dayFlushSize) return queueDay(day, error);
    return true;
}

bool NewsStore::queueDay(DayFile& day, std::string& error) {
    if (day.pending.empty()) return true;
    if (!day.fd.valid()) {
        day.fd.reset(
            ::open(day.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!day.fd.valid()) {
            error = "cannot write " + day.path + ": " + std::strerror(errno);
            return false;
        }
        day.appenderFile = appender_.addFile(day.fd.get(), day.path, day.baseSize);
    }
    lastTicket_ = appender_.append(day.appenderFile, day.pending, day.own);
    day.queued += day.pendingBytes;
    day.pendingBytes = 0;
    day.borrowed = false;
    return true;
}

bool NewsStore::releaseTexts(uint64_t& ticket, std::string& error) {
    for (auto& [number, day] : days_) {
        if (day.borrowed && !queueDay(day, error)) {
            rollBackDays();
            return false;
        }
    }
    ticket = lastTicket_;
    return true;
}

void NewsStore::rollBackDays() {
    appender_.abandon(); // it may be using the files
    for (auto& [number, day] : days_) {
        if (!day.fd.valid()) continue;
        if (day.baseSize == 0)
            ::unlink(day.path.c_str());
        else if (::truncate(day.path.c_str(), off_t(day.baseSize)) != 0)
            log_.warn(day.path, std::string("cannot be put back: ") + std::strerror(errno));
    }
    days_.clear();
    lastDay_ = nullptr;
}

bool NewsStore::commit(std::string& error) {
    for (auto& [number, day] : days_) {
        if (!queueDay(day, error)) {
            rollBackDays();
            return false;
        }
    }
    if (!appender_.finishWriting(error)) {
        rollBackDays();
        return false;
    }
    // The texts and a new active are flushed together; then active is renamed, and the index
    // entries, which may point at the texts now, are appended and flushed together with the
    // directory that holds active.
    StagedReplacement activeFile;
    if (active_.modified() && !activeFile.write(active_.path(), active_.text(), 0644, error)) {
        rollBackDays();
        return false;
    }
    std::vector<DayFile*> days;
    for (auto& [number, day] : days_)
        if (day.fd.valid()) days.push_back(&day);
    std::vector<int> failed(days.size() + 1, 0);
    runConcurrently(days.size() + (activeFile.active() ? 1 : 0), [&](size_t i) {
        if (i == days.size())
            failed[i] = activeFile.flush() ? 0 : errno;
        else
            failed[i] = ::fdatasync(days[i]->fd.get()) == 0 ? 0 : errno;
    });
    // A background flush still under way has finished beside these; it must not have failed.
    if (!appender_.finish(error)) {
        rollBackDays();
        return false;
    }
    for (size_t i = 0; i < days.size(); ++i) {
        DayFile& day = *days[i];
        struct stat named, open;
        if (failed[i]) {
            error = "cannot write " + day.path + ": " + std::strerror(failed[i]);
        } else if (::stat(day.path.c_str(), &named) != 0 || ::fstat(day.fd.get(), &open) != 0 ||
                   named.st_ino != open.st_ino || named.st_dev != open.st_dev) {
            error = day.path + ": changed by another program while importing";
        } else {
            continue;
        }
        rollBackDays();
        return false;
    }
    if (activeFile.active()) {
        if (failed[days.size()])
            error = "cannot write " + active_.path() + ": " + std::strerror(failed[days.size()]);
        if (failed[days.size()] || !activeFile.publish(error)) {
            rollBackDays();
            return false;
        }
        active_.saved();
    }
    days_.clear();
    lastDay_ = nullptr;

    std::vector<GroupWriter*> writers;
    std::vector<const std::string*> names;
    std::vector<std::string> errors;
    std::vector<char> done;
    for (auto& [name, writer] : writers_) {
        if (writer->added() == 0) continue;
        writers.push_back(writer.get());
        names.push_back(&name);
        errors.emplace_back();
        done.push_back(0);
    }
    runConcurrently(writers.size(),
                    [&](size_t i) { done[i] = writers[i]->writeQueued(errors[i]); });
    size_t extra = activeFile.path().empty() ? 0 : 1;
    std::vector<char> flushed(writers.size(), 0);
    // One thread writes the sidecars while the others wait for the flushes: the sidecars share
    // a directory, whose lock the threads would otherwise contend for.
    runConcurrently(1 + writers.size() + extra, [&](size_t task) {
        if (task == 0) {
            for (size_t i = 0; i < writers.size(); ++i)
                if (done[i]) writers[i]->writeQueuedSidecar();
        } else if (task - 1 == writers.size()) {
            syncDirectory(root_); // the rename is made; a later flush of the disk takes it along
        } else if (done[task - 1]) {
            flushed[task - 1] = writers[task - 1]->flushQueued();
        }
    });
    for (size_t i = 0; i < writers.size(); ++i)
        if (done[i]) done[i] = writers[i]->finishQueued(flushed[i], errors[i]);
    bool ok = true;
    for (size_t i = 0; i < writers.size(); ++i) {
        if (done[i]) continue;
        if (ok)
            error = errors[i];
        else
            log_.warn(*names[i], errors[i]);
        ok = false;
    }
    return ok;
}

void NewsStore::warnOfWideRange(const std::string& group, uint32_t lowest, uint32_t highest) {
    // A reader keeps one read bit for each number from the lowest article present to the
    // highest; a group whose articles span more is left out when reading.
    uint64_t span = uint64_t(highest) - lowest + 1;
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
            MappedFile file;
            std::string openError;
            if (!file.open(path, true, openError)) {
                log_.warn(path, openError);
                continue;
            }
            decodeIndex(file.data(), index);
        }
        size_t kept = 0;
        uint32_t min = 0, max = index.maxArticleNum;
        IndexEncoder encoder;
        std::string entries;
        for (const IndexEntry& entry : index.entries) {
            max = std::max(max, entry.number);
            if (int64_t(entry.expiry) < now_) continue;
            if (kept++ == 0) min = entry.number;
            min = std::min(min, entry.number);
            encoder.encode(entry, entries);
        }
        size_t dropped = index.entries.size() - kept;
        if (kept > 0) warnOfWideRange(group.name, min, max);
        if (dropped == 0) continue;
        if (kept == 0) min = max; // an empty range keeps the numbers going up
        appendLittleEndian32(text, min);
        appendLittleEndian32(text, max);
        text += entries;
        std::string writeError;
        if (!replaceFile(path, text, 0644, writeError)) {
            if (ok) error = writeError;
            ok = false;
            continue;
        }
        // The sidecar no longer matches; the next import rebuilds it from the new index.
        ::unlink(sidecarPath(group).c_str());
        ::unlink((tailDir_ + "/" + group.indexName).c_str());
        articlesDropped += dropped;
    }
    DIR* dir = ::opendir(newsDir_.c_str());
    if (!dir) return ok;
    int64_t today = now_ / secondsPerDay;
    while (dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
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
