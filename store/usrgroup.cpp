#include "store/usrgroup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "format/index_file.h"
#include "format/newsrc_line.h"
#include "foundation/flat_index.h"
#include "foundation/text_util.h"
#include "store/error_report.h"
#include "store/file_rewrite.h"
#include "store/group_index.h"

namespace {

bool rangeFits(uint32_t low, uint32_t high) {
    return high >= low && high - low < MAX_ARTNUM_RANGE;
}

// The lowest article number the index holds; false when it holds none.
bool lowestPresent(const Newsgroup& group, const std::string& indexPath, uint32_t& lowest) {
    GroupIndex index(group, indexPath);
    if (!index.open()) return false;
    constexpr size_t batchSize = 256;
    std::vector<IndexEntrySummary> batch(batchSize);
    bool any = false;
    while (size_t count = index.nextSummaries(batch.data(), batchSize))
        for (size_t i = 0; i < count; ++i)
            if (!any || batch[i].number < lowest) {
                lowest = batch[i].number;
                any = true;
            }
    return any;
}

} // namespace

UserGroup::UserGroup(const Newsgroup& group, uint32_t low, uint32_t high)
    : minArticleNum(low), maxArticleNum(high), group_(&group),
      bitmap_((high - low + 1) / 8 + 1, 0) {}

std::unique_ptr<UserGroup> UserGroup::create(const Newsgroup& group, GroupIndex& index) {
    uint32_t low = index.minArticleNum(), high = index.maxArticleNum();
    if (!rangeFits(low, high)) {
        uint32_t lowest = 0;
        if (high < low || !lowestPresent(group, index.path(), lowest) || lowest < low ||
            !rangeFits(lowest, high)) {
            reportError("%s", group.name.c_str());
            return nullptr;
        }
        low = lowest;
    }
    return std::unique_ptr<UserGroup>(new UserGroup(group, low, high));
}

std::unique_ptr<UserGroup> UserGroup::create(const Newsgroup& group, const std::string& indexPath) {
    GroupIndex index(group, indexPath);
    index.open(); // an index that cannot be opened gives the range 0 .. 0
    return create(group, index);
}

std::unique_ptr<UserGroup> UserGroup::leftOut(const Newsgroup& group, std::string line) {
    std::unique_ptr<UserGroup> kept(new UserGroup(group, 0, 0));
    kept->keptLine_ = std::move(line);
    return kept;
}

std::unique_ptr<UserGroup> UserGroup::create(const Newsgroup& group, const MessageStore& store) {
    return create(group, store.indexPath(group));
}

std::unique_ptr<UserGroup> UserGroup::copy() const {
    if (isLeftOut() || !rangeFits(minArticleNum, maxArticleNum)) {
        reportError("%s", name());
        return nullptr;
    }
    std::unique_ptr<UserGroup> twin(new UserGroup(*group_, minArticleNum, maxArticleNum));
    twin->bitmap_ = bitmap_;
    twin->unread = unread;
    twin->subscribed = subscribed;
    return twin;
}

bool UserGroup::isEqual(const Object& other) const {
    return equalsIgnoreCase(name(), static_cast<const UserGroup&>(other).name());
}

bool UserGroup::bitTest(uint32_t number) const {
    if (number < minArticleNum || number > maxArticleNum) return false;
    uint32_t k = number - minArticleNum;
    return (bitmap_[k / 8] >> (k % 8)) & 1;
}

void UserGroup::setBit(uint32_t number, bool read) {
    if (number < minArticleNum || number > maxArticleNum) return;
    uint32_t k = number - minArticleNum;
    uint8_t bit = uint8_t(1u << (k % 8));
    if (read)
        bitmap_[k / 8] |= bit;
    else
        bitmap_[k / 8] &= uint8_t(~bit);
}

bool UserGroup::isRead(ArticleHeader& article, Dbm& readArticles) {
    if (bitTest(article.number)) return true;
    const char* id = article.messageId.get();
    if (!id) return false;
    const void* value;
    int valueLength;
    if (!readArticles.fetch(id, int(std::strlen(id)), &value, &valueLength)) return false;
    setBit(article.number, true);
    return true;
}

bool UserGroup::isRead(ArticleHeader& article) {
    return isRead(article, theUserProfile->readArticles);
}

void UserGroup::mark(ArticleHeader& article, bool read, Dbm& readArticles) {
    bool wasRead = isRead(article, readArticles);
    if (read && !wasRead) {
        article.status = 'R';
        --unread;
    } else if (!read && wasRead) {
        article.status = ' ';
        ++unread;
    }
    setBit(article.number, read);
    const char* id = article.messageId.get();
    if (article.crossPosted && id) {
        int length = int(std::strlen(id));
        if (read) {
            unsigned char value[4];
            encodeExpiry(article.expiry, value);
            readArticles.store(id, length, value, 4);
        } else {
            readArticles.remove(id, length);
        }
    }
}

void UserGroup::mark(ArticleHeader& article, bool read) {
    mark(article, read, theUserProfile->readArticles);
}

void UserGroup::setBits(uint32_t first, uint32_t last) {
    uint32_t k0 = first - minArticleNum, k1 = last - minArticleNum;
    uint32_t b0 = k0 / 8, b1 = k1 / 8;
    uint8_t head = uint8_t(0xFF << (k0 % 8)), tail = uint8_t(0xFF >> (7 - k1 % 8));
    if (b0 == b1) {
        bitmap_[b0] |= uint8_t(head & tail);
        return;
    }
    bitmap_[b0] |= head;
    if (b1 > b0 + 1) std::memset(&bitmap_[b0 + 1], 0xFF, b1 - b0 - 1);
    bitmap_[b1] |= tail;
}

uint64_t UserGroup::nextBitWith(uint64_t k, bool set) const {
    uint64_t span = uint64_t(maxArticleNum) - minArticleNum + 1;
    while (k < span) {
        size_t byte = size_t(k / 8);
        size_t available = std::min<size_t>(8, bitmap_.size() - byte);
        uint64_t word = 0;
        std::memcpy(&word, &bitmap_[byte], available);
        if (!set) word = ~word;
        word >>= k % 8;
        uint64_t valid = available * 8 - k % 8;
        if (valid < 64) word &= (uint64_t(1) << valid) - 1;
        if (word) return std::min(span, k + uint64_t(__builtin_ctzll(word)));
        k += valid;
    }
    return span;
}

void UserGroup::markAllRead() {
    std::memset(bitmap_.data(), 0xFF, bitmap_.size());
}

int64_t UserGroup::countUnread(const std::string& indexPath, Dbm& readArticles,
                               const ReadArticleSnapshot* snapshot) {
    unread = 0;
    GroupIndex index(*group_, indexPath);
    if (!index.open()) return 0;
    return countUnread(index, readArticles, snapshot);
}

int64_t UserGroup::countUnread(GroupIndex& index, Dbm& readArticles,
                               const ReadArticleSnapshot* snapshot) {
    unread = 0;
    constexpr size_t batchSize = 64;
    IndexEntrySummary batch[batchSize];
    // Lookups go in stages over a batch, so that the memory each needs is fetched while the
    // others are worked on.
    struct Lookup {
        uint32_t number;
        uint64_t hash;
        std::string_view id;
    } lookups[batchSize];
    const uint8_t* bits = bitmap_.data();
    while (size_t count = index.nextSummaries(batch, batchSize)) {
        size_t waiting = 0;
        for (size_t i = 0; i < count; ++i) {
            const IndexEntrySummary& entry = batch[i];
            uint32_t k = entry.number - minArticleNum;
            if (entry.number >= minArticleNum && entry.number <= maxArticleNum &&
                (bits[k / 8] >> (k % 8)) & 1)
                continue;
            if (!snapshot) {
                const void* value;
                int valueLength;
                if (readArticles.fetch(entry.messageId.data(), int(entry.messageId.size()), &value,
                                       &valueLength))
                    setBit(entry.number, true);
                else
                    ++unread;
                continue;
            }
            uint64_t hash = hashBytes(entry.messageId.data(), entry.messageId.size());
            snapshot->prefetch(hash);
            lookups[waiting++] = {entry.number, hash, entry.messageId};
        }
        size_t candidates = 0;
        for (size_t i = 0; i < waiting; ++i) {
            if (snapshot->mayContain(lookups[i].hash)) {
                snapshot->prefetchEntry(lookups[i].hash);
                lookups[candidates++] = lookups[i];
            } else {
                ++unread;
            }
        }
        for (size_t i = 0; i < candidates; ++i) {
            if (snapshot->contains(lookups[i].id, lookups[i].hash))
                setBit(lookups[i].number, true);
            else
                ++unread;
        }
    }
    return unread;
}

int64_t UserGroup::countUnread(const MessageStore& store, Dbm& readArticles,
                               const ReadArticleSnapshot* snapshot) {
    return countUnread(store.indexPath(*group_), readArticles, snapshot);
}

void UserGroup::writeNewsrcLine(std::string& out) const {
    if (isLeftOut()) {
        out += keptLine_;
        out += '\n';
        return;
    }
    appendNewsrcGroup(out, name(), subscribed);
    uint64_t span = uint64_t(maxArticleNum) - minArticleNum + 1;
    bool first = true;
    for (uint64_t start = nextBitWith(0, true); start < span;) {
        uint64_t end = nextBitWith(start, false); // one past the run of read numbers
        appendNewsrcRange(out, first, minArticleNum + start, minArticleNum + end - 1);
        first = false;
        start = nextBitWith(end, true);
    }
    out += '\n';
}

std::string newsrcPath(const UserProfile& profile) {
    return joinPath(profile.programDir, "newsrc");
}

namespace {

void setRange(UserGroup& group, uint64_t first, uint64_t last) {
    uint64_t low = first > group.minArticleNum ? first : group.minArticleNum;
    uint64_t high = last < group.maxArticleNum ? last : group.maxArticleNum;
    if (low > high) return;
    group.setBits(uint32_t(low), uint32_t(high));
}

// An open directory, closed with the handle; fd() is -1 when it could not be opened.
class DirectoryHandle {
  public:
    explicit DirectoryHandle(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~DirectoryHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

bool readWholeFile(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return true;
}

} // namespace

void loadNewsrc(List& newsrc, const std::string& path, const NewsgroupList& groups,
                const MessageStore& store, const NewsrcLoading* loading) {
    DirectoryHandle indexDir(store.indexDir);
    auto open = [&](GroupIndex& index, bool subscribed) {
        if (loading && loading->opening) loading->opening(index.newsgroup(), subscribed);
        index.openIn(indexDir.fd()); // an index that cannot be opened gives the range 0 .. 0
    };
    auto add = [&](std::unique_ptr<UserGroup> group, bool subscribed, GroupIndex* index) {
        group->subscribed = subscribed;
        if (loading && loading->made && index) loading->made(*group, *index);
        newsrc.add(*group.release());
    };
    std::string text;
    if (!readWholeFile(path, text)) {
        for (NewsgroupList::Iterator it(groups); !it.atEnd(); it.advance()) {
            GroupIndex index(*it.current(), store.indexPath(*it.current()));
            open(index, true);
            std::unique_ptr<UserGroup> group = UserGroup::create(*it.current(), index);
            if (group) add(std::move(group), true, &index);
        }
        return;
    }

    // The first group of each name, as a walk of the list would find it.
    std::unordered_map<std::string_view, const Newsgroup*> byName;
    byName.reserve(size_t(groups.count()));
    for (NewsgroupList::Iterator it(groups); !it.atEnd(); it.advance())
        byName.emplace(it.current()->name, it.current());

    NewsrcReader reader(text);
    std::string_view name;
    bool subscribed;
    while (reader.nextGroup(name, subscribed)) {
        auto found = byName.find(name);
        if (found == byName.end()) continue;
        const Newsgroup& newsgroup = *found->second;
        GroupIndex index(newsgroup, store.indexPath(newsgroup));
        open(index, subscribed);
        std::unique_ptr<UserGroup> group = UserGroup::create(newsgroup, index);
        size_t lineStart = size_t(name.data() - text.data());
        uint64_t first, last;
        while (reader.nextRange(first, last))
            if (group) setRange(*group, first, last);
        if (group) {
            add(std::move(group), subscribed, &index);
            continue;
        }
        // Left out of this run, the group keeps its line for the next.
        std::string_view line(text.data() + lineStart, reader.position() - lineStart);
        while (!line.empty() &&
               (line.back() == ' ' || (line.back() >= '\t' && line.back() <= '\r')))
            line.remove_suffix(1);
        add(UserGroup::leftOut(newsgroup, std::string(line)), subscribed, nullptr);
    }
}

bool saveNewsrc(const List& newsrc, const std::string& path) {
    std::string text;
    std::unique_ptr<Iterator> it(newsrc.makeIterator());
    for (; it->isValid(); it->next())
        static_cast<const UserGroup&>(it->current()).writeNewsrcLine(text);
    std::string backup = path + ".old";
    if (!rewriteFile(path, text, &backup)) {
        reportError("cannot write %s", path.c_str());
        return false;
    }
    return true;
}

Object& findUserGroup(const List& newsrc, const char* name) {
    std::unique_ptr<Iterator> it(newsrc.makeIterator());
    for (; it->isValid(); it->next()) {
        Object& member = it->current();
        if (member.isType(UserGroup::classId()) &&
            std::strcmp(static_cast<UserGroup&>(member).name(), name) == 0)
            return member;
    }
    return NOOBJECT;
}

bool isSubscribed(const List& newsrc, const char* name) {
    Object& found = findUserGroup(newsrc, name);
    return !isNull(found) && static_cast<UserGroup&>(found).subscribed;
}
