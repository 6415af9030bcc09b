#include "import/news_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "store/article_header.h"

namespace {

// Texts are written in pieces of this size as the import goes, and their write-back to disk is
// started at once, so the final flush finds most of them there already.
constexpr size_t dayFlushSize = 8u << 20;
constexpr int64_t secondsPerDay = 86400;

bool isSafeComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

int32_t clampTime(int64_t time) {
    return int32_t(std::clamp<int64_t>(time, 0, INT32_MAX));
}

} // namespace

std::string indexReferences(const std::string& value) {
    std::vector<std::string_view> ids;
    std::string_view text(value);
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
    std::string out;
    if (total <= indexReferencesLimit + 1) {
        for (std::string_view id : ids) {
            if (!out.empty()) out += ' ';
            out.append(id);
        }
        return out;
    }
    // The first ID, then the longest run of last IDs that fits.
    size_t room = indexReferencesLimit;
    if (ids[0].size() > room) return std::string(ids.back().substr(0, room));
    room -= ids[0].size();
    size_t first = ids.size();
    while (first > 1 && ids[first - 1].size() + 1 <= room)
        room -= ids[--first].size() + 1;
    out.assign(ids[0]);
    for (size_t i = first; i < ids.size(); ++i)
        (out += ' ').append(ids[i]);
    return out;
}

NewsStore::NewsStore(std::string root, GroupDefaults defaults, int64_t now, ImportLog& log)
    : root_(std::move(root)), indexDir_(root_ + "/index"), newsDir_(root_ + "/news"),
      sidecarDir_(root_ + "/.kelp-import"), defaults_(defaults), now_(now), log_(log) {}

NewsStore::~NewsStore() = default;

bool NewsStore::open(std::string& error) {
    for (const std::string* dir : {&root_, &indexDir_, &newsDir_, &sidecarDir_}) {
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

const ActiveFile::Group* NewsStore::groupFor(const std::string& name, bool mayAdd) {
    if (const ActiveFile::Group* group = active_.find(name)) return group;
    if (!mayAdd || !isValidGroupName(name)) return nullptr;
    return &active_.add(name, defaults_.defaultDays, defaults_.maximumDays);
}

GroupWriter* NewsStore::writerFor(const ActiveFile::Group& group, std::string& error) {
    auto found = writers_.find(group.indexName);
    if (found != writers_.end()) return found->second.get();
    if (!isSafeComponent(group.indexName)) {
        error = root_ + "/active: group " + group.name + " has the unusable index name \"" +
                group.indexName + "\"";
        return nullptr;
    }
    auto writer =
        std::make_unique<GroupWriter>(indexDir_ + "/" + group.indexName, sidecarPath(group));
    if (!writer->load(log_, error)) return nullptr;
    return writers_.emplace(group.indexName, std::move(writer)).first->second.get();
}

NewsStore::Result NewsStore::file(std::string_view text, const MessageHeader& header,
                                  const std::string& areaGroup, const std::string& file,
                                  long record, bool stable) {
    auto where = [&] { return file + ", message " + std::to_string(record); };
    std::vector<const ActiveFile::Group*> targets;
    auto addTarget = [&](const ActiveFile::Group* group) {
        if (group && std::find(targets.begin(), targets.end(), group) == targets.end())
            targets.push_back(group);
    };
    if (!areaGroup.empty()) addTarget(groupFor(areaGroup, true));
    std::vector<std::string> names = splitNewsgroups(header.newsgroups);
    for (const std::string& name : names)
        addTarget(groupFor(name, !defaults_.knownGroupsOnly));
    if (targets.empty()) addTarget(active_.find("junk"));

    std::string messageId;
    if (!header.messageId.empty()) {
        size_t open = header.messageId.find('<');
        std::string raw =
            open == std::string::npos ? "<" + header.messageId : header.messageId.substr(open);
        NullableText id = extractMessageId(raw.c_str());
        if (id) messageId = id.get();
    }
    std::vector<GroupWriter*> writers;
    std::vector<const ActiveFile::Group*> filed;
    for (const ActiveFile::Group* group : targets) {
        std::string error;
        GroupWriter* writer = writerFor(*group, error);
        if (!writer) {
            log_.warn(where(), error);
            continue;
        }
        if (!messageId.empty() && writer->hasMessageId(messageId)) continue;
        writers.push_back(writer);
        filed.push_back(group);
    }
    if (writers.empty()) return messageId.empty() ? Result::Failed : Result::Duplicate;

    uint32_t defaultExpiry = 0, maximumExpiry = 0;
    for (const ActiveFile::Group* group : filed) {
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
    IndexEntry entry;
    entry.expiry = clampTime(expiry);
    entry.crossPosted = names.size() > 1 ? 1 : 0;
    std::string error;
    if (!appendRecord(entry.expiry, text, stable, entry.offset, error)) {
        log_.warn(where(), error);
        return Result::Failed;
    }
    char subject[subjectBufferSize], author[authorBufferSize];
    normaliseSubject(subject, sizeof subject, header.subject.c_str());
    extractAuthorName(author, sizeof author, header.from.c_str());
    entry.subject = subject;
    entry.author = author;
    entry.messageId = messageId;
    entry.references = indexReferences(header.references);
    for (size_t i = 0; i < writers.size(); ++i) {
        writers[i]->add(entry);
        groupsFiled_[filed[i]->name] = true;
    }
    return Result::Filed;
}

bool NewsStore::appendRecord(int32_t expiry, std::string_view text, bool stable, uint32_t& offset,
                             std::string& error) {
    int32_t dayNumber = int32_t(expiry / secondsPerDay);
    auto [it, isNew] = days_.try_emplace(dayNumber);
    DayFile& day = it->second;
    if (isNew) {
        day.path = newsDir_ + "/" + std::to_string(dayNumber);
        struct stat st;
        if (::lstat(day.path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                error = day.path + ": not a regular file";
                days_.erase(it);
                return false;
            }
            day.baseSize = uint64_t(st.st_size);
        }
    }
    bool newline = text.empty() || text.back() != '\n';
    uint64_t length = text.size() + (newline ? 1 : 0);
    uint64_t start = day.baseSize + day.written + day.pendingBytes;
    if (start + 4 + length > uint64_t(INT32_MAX)) {
        error = day.path + ": news file would pass 2 GB; article not stored";
        return false;
    }
    offset = uint32_t(start);
    if (!stable) text = copies_.emplace_back(text);
    DayFile::Record record{{}, text.data(), text.size(), newline};
    std::string lengthBytes;
    appendLittleEndian32(lengthBytes, uint32_t(length));
    std::memcpy(record.length, lengthBytes.data(), 4);
    day.pending.push_back(record);
    day.pendingBytes += 4 + length;
    if (day.pendingBytes >= dayFlushSize) return flushDay(day, false, error);
    return true;
}

bool NewsStore::flushDay(DayFile& day, bool sync, std::string& error) {
    if (day.pending.empty() && !sync) return true;
    UniqueFd fd(
        ::open(day.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        error = "cannot write " + day.path + ": " + std::strerror(errno);
        return false;
    }
    if (uint64_t(st.st_size) != day.baseSize + day.written) {
        error = day.path + ": changed by another program while importing";
        return false;
    }
    static const char newline = '\n';
    std::vector<iovec> pieces;
    pieces.reserve(day.pending.size() * 3);
    for (DayFile::Record& record : day.pending) {
        pieces.push_back({record.length, 4});
        pieces.push_back({const_cast<char*>(record.text), record.size});
        if (record.newline) pieces.push_back({const_cast<char*>(&newline), 1});
    }
    if (!writeAllPieces(fd.get(), pieces.data(), pieces.size()) ||
        (sync && ::fdatasync(fd.get()) != 0)) {
        error = "cannot write " + day.path + ": " + std::strerror(errno);
        (void)!::ftruncate(fd.get(), off_t(day.baseSize + day.written));
        return false;
    }
    if (!sync)
        ::sync_file_range(fd.get(), off_t(day.baseSize + day.written), off_t(day.pendingBytes),
                          SYNC_FILE_RANGE_WRITE);
    day.written += day.pendingBytes;
    day.pendingBytes = 0;
    std::vector<DayFile::Record>().swap(day.pending);
    return true;
}

void NewsStore::rollBackDays() {
    for (auto& [number, day] : days_) {
        if (day.written == 0) continue;
        if (day.baseSize == 0)
            ::unlink(day.path.c_str());
        else if (::truncate(day.path.c_str(), off_t(day.baseSize)) != 0)
            log_.warn(day.path, std::string("cannot be put back: ") + std::strerror(errno));
    }
    days_.clear();
}

bool NewsStore::commit(std::string& error) {
    for (auto& [number, day] : days_) {
        if ((day.written || !day.pending.empty()) && !flushDay(day, true, error)) {
            rollBackDays();
            return false;
        }
    }
    if (active_.modified() && !active_.save(error)) {
        rollBackDays();
        return false;
    }
    days_.clear();
    copies_.clear();
    bool ok = true;
    for (auto& [name, writer] : writers_) {
        std::string groupError;
        if (!writer->commit(groupError)) {
            if (ok)
                error = groupError;
            else
                log_.warn(name, groupError);
            ok = false;
        }
    }
    return ok;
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
