/*
 * Tracks which articles of a newsgroup have been read, with one bit per article number between the
 * lowest and the highest. A group made from a newsrc line starts pending and holds only its place
 * in the shared text; the first call that needs its range or bits runs load, which takes the range
 * from the group's index, sets the bits the line names and may count the unread. A group whose
 * range does not fit is left out and just keeps its line. Writing the newsrc turns runs of set
 * bits back into ranges, while a group still pending passes its old ranges through.
 */
#include "store/usrgroup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "format/index_file.h"
#include "format/newsrc_line.h"
#include "foundation/flat_index.h"
#include "foundation/text_util.h"
#include "store/error_report.h"
#include "store/group_index.h"
#include "store/group_load_notice.h"
#include "store/newsrc_source.h"

namespace {

// The order is tested first because the unsigned difference would wrap. The difference is one less
// than the count, so at most MAX_ARTNUM_RANGE numbers fit.
bool rangeFits(uint32_t low, uint32_t high) {
    return high >= low && high - low < MAX_ARTNUM_RANGE;
}

// The lowest article number the index holds; false when it holds none.
bool lowestPresent(const Newsgroup& group, const std::string& indexPath, uint32_t& lowest) {
    // Reads through an index object of its own, so the caller's keeps its position.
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

// The range the bitmap of a group can cover, from its open index. When the index's range is
// too wide but the articles still present fit, it starts at the lowest of them; when they do
// not either, the group is named through the error report and false given.
bool bitmapRange(const Newsgroup& group, GroupIndex& index, uint32_t& low, uint32_t& high) {
    low = index.minArticleNum();
    high = index.maxArticleNum();
    if (rangeFits(low, high)) return true;
    uint32_t lowest = 0;
    // A lowest article below the header's own minimum contradicts the header and is refused as
    // well.
    if (high < low || !lowestPresent(group, index.path(), lowest) || lowest < low ||
        !rangeFits(lowest, high)) {
        reportError("%s", group.name.c_str());
        return false;
    }
    low = lowest;
    return true;
}

// The highest article number in the header of a group's index; 0 when it cannot be read.
uint32_t indexHighest(const NewsrcSource& source, const Newsgroup& group) {
    // With a directory descriptor the name is opened relative to it; otherwise the full path is
    // used.
    int fd = source.indexDirectory() >= 0
                 ? ::openat(source.indexDirectory(), group.indexName.c_str(), O_RDONLY | O_CLOEXEC)
                 : ::open(source.store().indexPath(group).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    unsigned char header[indexHeaderSize];
    uint32_t low = 0, high = 0;
    // A short read leaves the highest number at 0.
    if (::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header))
        decodeIndexHeader(header, low, high);
    ::close(fd);
    return high;
}

} // namespace

UserGroup::UserGroup(const Newsgroup& group, uint32_t low, uint32_t high) : group_(&group) {
    setRange(low, high);
}

// The range 1 .. 0 is empty, so bitOf and setBitOf turn away every number before they touch the
// missing bitmap.
UserGroup::UserGroup(const Newsgroup& group)
    : minArticleNum_(1), maxArticleNum_(0), group_(&group) {}

UserGroup::~UserGroup() = default;

// The range is stored before the bitmap is sized from it. The new bitmap is all zero: every
// article unread.
void UserGroup::setRange(uint32_t low, uint32_t high) {
    minArticleNum_ = low;
    maxArticleNum_ = high;
    bitmap_ = std::make_unique<uint8_t[]>(bitmapBytes());
}

std::unique_ptr<UserGroup> UserGroup::create(const Newsgroup& group, GroupIndex& index) {
    uint32_t low, high;
    if (!bitmapRange(group, index, low, high)) return nullptr;
    return std::unique_ptr<UserGroup>(new UserGroup(group, low, high));
}

std::unique_ptr<UserGroup> UserGroup::create(const Newsgroup& group, const std::string& indexPath) {
    GroupIndex index(group, indexPath);
    index.open(); // an index that cannot be opened gives the range 0 .. 0
    return create(group, index);
}

std::unique_ptr<UserGroup> UserGroup::leftOut(const Newsgroup& group, std::string line) {
    std::unique_ptr<UserGroup> kept(new UserGroup(group, 0, 0));
    kept->becomeLeftOut(std::move(line));
    return kept;
}

std::unique_ptr<UserGroup> UserGroup::fromNewsrc(const Newsgroup& group, bool subscribed,
                                                 std::shared_ptr<const NewsrcSource> source,
                                                 size_t start, size_t length, uint64_t topRead) {
    // No bitmap until it is loaded: a newsrc of many groups costs little more than its text.
    std::unique_ptr<UserGroup> made(new UserGroup(group));
    // The start and length point into the text of the source, whose shared ownership keeps that
    // text alive while the group is pending.
    made->subscribed = subscribed;
    made->state_ = State::pending;
    made->source_ = std::move(source);
    made->lineStart_ = start;
    made->lineLength_ = length;
    made->topRead_ = topRead;
    // Kept so that writeNewsrcLine can tell whether the mark in the old line still holds.
    made->subscribedAsRead_ = subscribed;
    return made;
}

// The view lasts only as long as something holds the source.
std::string_view UserGroup::pendingLine() const {
    return std::string_view(source_->text()).substr(lineStart_, lineLength_);
}

std::unique_ptr<UserGroup> UserGroup::create(const Newsgroup& group, const MessageStore& store) {
    return create(group, store.indexPath(group));
}

// The range 0 .. 0 still gets a bitmap, so later lookups have memory to read.
void UserGroup::becomeLeftOut(std::string line) {
    state_ = State::leftOut;
    keptLine_ = std::make_unique<std::string>(std::move(line));
    setRange(0, 0);
    unread_ = 0;
}

bool UserGroup::load(const ReadArticleSnapshot* snapshot) {
    if (state_ != State::pending) return state_ == State::loaded;
    // Asked again while it loads (from what the notice shows): the empty range answers.
    if (!source_) return false;
    // Emptying source_ is what marks a load in progress. The local pointer keeps the text alive
    // for the line viewed below.
    std::shared_ptr<const NewsrcSource> source = std::move(source_);
    std::string_view line = std::string_view(source->text()).substr(lineStart_, lineLength_);
    bool counts = subscribed && source->readArticles();
    GroupLoadNotice* notice = counts ? groupLoadNotice() : nullptr;
    if (notice) notice->opening(*group_);
    GroupIndex index(*group_, source->store().indexPath(*group_));
    index.openIn(source->indexDirectory()); // an index that cannot be opened gives 0 .. 0
    uint32_t low, high;
    if (!bitmapRange(*group_, index, low, high)) {
        std::string kept(line);
        // A group that had no line gets one made from its name and subscription, so that there is
        // something to write back.
        if (kept.empty()) appendNewsrcGroup(kept, group_->name, subscribed);
        becomeLeftOut(std::move(kept));
        if (notice) notice->counted();
        return false;
    }
    setRange(low, high);
    // From here on the load() calls inside setBits and countUnread return at once.
    state_ = State::loaded;
    NewsrcReader reader(line);
    std::string_view name;
    bool marked;
    uint64_t first, last;
    if (reader.nextGroup(name, marked))
        while (reader.nextRange(first, last)) {
            // Clipped in 64 bits before narrowing. With an index of 200 .. 400, a read range 1-500
            // sets 200 to 400, and 1-100 becomes 200 .. 100 and is skipped.
            uint64_t from = std::max<uint64_t>(first, low), to = std::min<uint64_t>(last, high);
            if (from <= to) setBits(uint32_t(from), uint32_t(to));
        }
    if (notice) notice->counting(*group_, uint64_t(high) - low + 1);
    if (counts) countUnread(index, *source->readArticles(), snapshot);
    if (notice) notice->counted();
    return true;
}

// Reads just the index header to decide. With topRead_ at 500 and a highest number of 400 the
// group is loaded, which clips its ranges to the index; at 400 it stays pending. An unreadable
// header counts as 0 and so also leads to a load.
void UserGroup::loadIfReadPastIndex() {
    if (state_ != State::pending || !source_ || topRead_ == 0) return;
    if (topRead_ > indexHighest(*source_, *group_)) load();
}

// Gives null, with the group's name reported, for a group that is left out or still loading. The
// bitmap is duplicated, so marks in one do not show in the other.
std::unique_ptr<UserGroup> UserGroup::copy() {
    if (!load() || !rangeFits(minArticleNum_, maxArticleNum_)) {
        reportError("%s", name());
        return nullptr;
    }
    std::unique_ptr<UserGroup> twin(new UserGroup(*group_, minArticleNum_, maxArticleNum_));
    std::memcpy(twin->bitmap_.get(), bitmap_.get(), bitmapBytes());
    twin->unread_ = unread_;
    twin->subscribed = subscribed;
    return twin;
}

// The cast is unchecked: the other object must be a UserGroup.
bool UserGroup::isEqual(const Object& other) const {
    return equalsIgnoreCase(name(), static_cast<const UserGroup&>(other).name());
}

// A pending group holds only the empty placeholder range, so it must be loaded before the answer
// means anything.
uint32_t UserGroup::minArticleNum() {
    load();
    return minArticleNum_;
}

uint32_t UserGroup::maxArticleNum() {
    load();
    return maxArticleNum_;
}

int64_t UserGroup::unread() {
    load();
    return unread_;
}

// Loading first matters: a later load could count again and overwrite the value set here.
void UserGroup::setUnread(int64_t count) {
    load();
    unread_ = count;
}

// With a minimum of 100, article 113 is k = 13: bit 5 of byte 1. Numbers outside the range read as
// unread.
bool UserGroup::bitOf(uint32_t number) const {
    if (number < minArticleNum_ || number > maxArticleNum_) return false;
    uint32_t k = number - minArticleNum_;
    return (bitmap_[k / 8] >> (k % 8)) & 1;
}

void UserGroup::setBitOf(uint32_t number, bool read) {
    if (number < minArticleNum_ || number > maxArticleNum_) return;
    uint32_t k = number - minArticleNum_;
    uint8_t bit = uint8_t(1u << (k % 8));
    if (read)
        bitmap_[k / 8] |= bit;
    else
        bitmap_[k / 8] &= uint8_t(~bit);
}

bool UserGroup::bitTest(uint32_t number) {
    load();
    return bitOf(number);
}

void UserGroup::setBit(uint32_t number, bool read) {
    load();
    setBitOf(number, read);
}

// The bitmap is asked first, then the database by Message-ID. A hit there is copied into the
// bitmap, so the next call needs no lookup; unread_ is not changed.
bool UserGroup::isRead(ArticleHeader& article, Dbm& readArticles) {
    load();
    if (bitOf(article.number)) return true;
    const char* id = article.messageId.get();
    if (!id) return false;
    const void* value;
    int valueLength;
    if (!readArticles.fetch(id, int(std::strlen(id)), &value, &valueLength)) return false;
    setBitOf(article.number, true);
    return true;
}

bool UserGroup::isRead(ArticleHeader& article) {
    return isRead(article, theUserProfile->readArticles);
}

void UserGroup::mark(ArticleHeader& article, bool read, Dbm& readArticles) {
    // Asked before the bit changes, so that marking an article twice moves the unread count only
    // once.
    bool wasRead = isRead(article, readArticles);
    if (read && !wasRead) {
        article.status = 'R';
        --unread_;
    } else if (!read && wasRead) {
        article.status = ' ';
        ++unread_;
    }
    setBitOf(article.number, read);
    const char* id = article.messageId.get();
    // Cross-posted articles also go through the database, where their other groups find them.
    // Unmarking must remove the entry, or the next isRead would find it and set the bit again.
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

// Both numbers must lie within the range, first not above last; nothing is checked here. With a
// minimum of 1, articles 3 to 20 are bits 2 to 19: byte 0 gets 0xFC, byte 1 is filled and byte 2
// gets 0x0F.
void UserGroup::setBits(uint32_t first, uint32_t last) {
    load();
    uint32_t k0 = first - minArticleNum_, k1 = last - minArticleNum_;
    uint32_t b0 = k0 / 8, b1 = k1 / 8;
    uint8_t head = uint8_t(0xFF << (k0 % 8)), tail = uint8_t(0xFF >> (7 - k1 % 8));
    if (b0 == b1) {
        // Within one byte both masks apply: bits 2 to 5 give 0xFC & 0x3F = 0x3C.
        bitmap_[b0] |= uint8_t(head & tail);
        return;
    }
    bitmap_[b0] |= head;
    if (b1 > b0 + 1) std::memset(&bitmap_[b0 + 1], 0xFF, b1 - b0 - 1);
    bitmap_[b1] |= tail;
}

// Finds the first bit at or after k that is set (or clear), up to 64 at a time, and gives the span
// when there is none. Loading bytes straight into a word needs a little-endian machine for bit 0
// of the word to be the first article.
uint64_t UserGroup::nextBitWith(uint64_t k, bool set) const {
    uint64_t span = uint64_t(maxArticleNum_) - minArticleNum_ + 1;
    while (k < span) {
        size_t byte = size_t(k / 8);
        // Near the end fewer than eight bytes are left, and no more than those are read.
        size_t available = std::min<size_t>(8, bitmapBytes() - byte);
        uint64_t word = 0;
        std::memcpy(&word, &bitmap_[byte], available);
        if (!set) word = ~word;
        word >>= k % 8;
        uint64_t valid = available * 8 - k % 8;
        // Drops the bits that did not come from the bitmap; after the inversion they would pass
        // for clear ones.
        if (valid < 64) word &= (uint64_t(1) << valid) - 1;
        // The last byte can have bits past the highest article, hence the limit to the span.
        if (word) return std::min(span, k + uint64_t(__builtin_ctzll(word)));
        // After the first step k is a multiple of 8: from k = 10 with eight bytes available, valid
        // is 62 and the next k is 72.
        k += valid;
    }
    return span;
}

void UserGroup::markAllRead() {
    load();
    // Also sets the spare bits of the last byte; unread_ keeps its value. There is no bitmap yet
    // when this is called early in a running load.
    if (bitmap_) std::memset(bitmap_.get(), 0xFF, bitmapBytes());
}

int64_t UserGroup::countUnread(const std::string& indexPath, Dbm& readArticles,
                               const ReadArticleSnapshot* snapshot) {
    load();
    // Cleared after load, which may have counted already; an index that cannot be opened leaves
    // the count at 0.
    unread_ = 0;
    GroupIndex index(*group_, indexPath);
    if (!index.open()) return 0;
    return countUnread(index, readArticles, snapshot);
}

int64_t UserGroup::countUnread(GroupIndex& index, Dbm& readArticles,
                               const ReadArticleSnapshot* snapshot) {
    load();
    int64_t unread = 0;
    constexpr size_t batchSize = 64;
    IndexEntrySummary batch[batchSize];
    // Lookups go in stages over a batch, so that the memory each needs is fetched while the
    // others are worked on.
    struct Lookup {
        uint32_t number;
        uint64_t hash;
        // The IDs belong to the current batch, so every lookup is finished before the next batch
        // is read.
        std::string_view id;
    } lookups[batchSize];
    const uint8_t* bits = bitmap_.get();
    while (size_t count = index.nextSummaries(batch, batchSize)) {
        size_t waiting = 0;
        for (size_t i = 0; i < count; ++i) {
            const IndexEntrySummary& entry = batch[i];
            uint32_t k = entry.number - minArticleNum_;
            // The range test guards the bit access, since k wraps for a number below the minimum.
            // An entry outside the range goes on to the lookup and counts as unread if it is not
            // found.
            if (entry.number >= minArticleNum_ && entry.number <= maxArticleNum_ &&
                (bits[k / 8] >> (k % 8)) & 1)
                continue;
            if (!snapshot) {
                const void* value;
                int valueLength;
                if (readArticles.fetch(entry.messageId.data(), int(entry.messageId.size()), &value,
                                       &valueLength))
                    setBitOf(entry.number, true);
                else
                    ++unread;
                continue;
            }
            uint64_t hash = hashBytes(entry.messageId.data(), entry.messageId.size());
            snapshot->prefetch(hash);
            lookups[waiting++] = {entry.number, hash, entry.messageId};
        }
        // Survivors are packed to the front in place; candidates never overtakes i, so no entry is
        // overwritten before it is examined.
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
            // The filter can let an absent ID through, so the exact lookup decides.
            if (snapshot->contains(lookups[i].id, lookups[i].hash))
                setBitOf(lookups[i].number, true);
            else
                ++unread;
        }
    }
    unread_ = unread;
    return unread;
}

int64_t UserGroup::countUnread(const MessageStore& store, Dbm& readArticles,
                               const ReadArticleSnapshot* snapshot) {
    return countUnread(store.indexPath(*group_), readArticles, snapshot);
}

void UserGroup::writeNewsrcLine(std::string& out) const {
    if (state_ == State::leftOut) {
        out += *keptLine_;
        out += '\n';
        return;
    }
    if (state_ == State::pending) {
        std::string_view line = pendingLine();
        if (line.empty() || subscribed != subscribedAsRead_) {
            appendNewsrcGroup(out, name(), subscribed);
            // Replaces the name and its one-character mark and keeps the rest: for a nine-letter
            // name, everything from the eleventh character on. The limit keeps substr from
            // throwing on a shorter line.
            if (!line.empty()) out += line.substr(std::min(line.size(), group_->name.size() + 1));
        } else {
            out += line;
        }
        out += '\n';
        return;
    }
    appendNewsrcGroup(out, name(), subscribed);
    uint64_t span = uint64_t(maxArticleNum_) - minArticleNum_ + 1;
    bool first = true;
    // Each pass writes one run. With a minimum of 100 and bits 0 to 4 and 7 set, the ranges are
    // 100 to 104 and 107 to 107.
    for (uint64_t start = nextBitWith(0, true); start < span;) {
        uint64_t end = nextBitWith(start, false); // one past the run of read numbers
        appendNewsrcRange(out, first, minArticleNum_ + start, minArticleNum_ + end - 1);
        first = false;
        start = nextBitWith(end, true);
    }
    out += '\n';
}
