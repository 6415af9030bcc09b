#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dbm.h"
#include "foundation/list.h"
#include "foundation/object.h"
#include "store/article_header.h"
#include "store/message_store.h"
#include "store/newsgroup.h"
#include "store/read_articles.h"
#include "store/user_profile.h"

// The widest article range a group's read bitmap can cover (8 x 65531 numbers).
constexpr uint32_t MAX_ARTNUM_RANGE = 524248;

class GroupIndex;
class NewsrcSource;

// The user's state of one newsgroup: subscription, a read bit per article number of the range
// its index covered when the group was loaded, and the unread count. Numbers outside the range
// have no bit and count as unread by the bitmap; the read-article database carries the read
// state of cross-posted articles between groups.
// A group made from the newsrc is loaded (its index read once) the first time its range, bits
// or count are asked for; until then it holds its newsrc line as it was read. A group left out
// of the run (its range cannot be held) keeps that line and writes it back unchanged; it has
// the range 0 .. 0 and is not listed.
// Invariant: once loaded, maxArticleNum - minArticleNum < MAX_ARTNUM_RANGE.
class UserGroup : public Object {
  public:
    // Reads the range from the first 8 bytes of the index (0 .. 0 when it cannot be read).
    // When the range is too wide for the bitmap but the articles still present fit it (the
    // older ones expired), the range starts at the lowest article present. Otherwise the
    // group is named through the error report and null given: it is left out of this run.
    static std::unique_ptr<UserGroup> create(const Newsgroup& group, const std::string& indexPath);
    static std::unique_ptr<UserGroup> create(const Newsgroup& group, const MessageStore& store);
    // The same from an index the caller has opened (and not yet read entries from).
    static std::unique_ptr<UserGroup> create(const Newsgroup& group, GroupIndex& index);
    // A group left out of the run, with its newsrc line (without the newline).
    static std::unique_ptr<UserGroup> leftOut(const Newsgroup& group, std::string line);
    // A group of a newsrc, not loaded: its line is the source's text from `start` on, `length`
    // bytes without the newline (none for a group the newsrc did not name), and `topRead` the
    // highest number its read list marks (0 for none).
    static std::unique_ptr<UserGroup> fromNewsrc(const Newsgroup& group, bool subscribed,
                                                 std::shared_ptr<const NewsrcSource> source,
                                                 size_t start, size_t length, uint64_t topRead);
    ~UserGroup() override;
    // Null for a group left out, which cannot be read in this run either.
    std::unique_ptr<UserGroup> copy();
    // Known to be left out; a group not loaded yet is not.
    bool isLeftOut() const { return state_ == State::leftOut; }
    bool isLoaded() const { return state_ == State::loaded; }
    // Loads the group when it is not loaded yet: its index is opened once for the range and,
    // when subscribed, the unread count (through the snapshot when one is given). False when
    // the group is, or turns out to be, left out.
    bool load(const ReadArticleSnapshot* snapshot = nullptr);

    KELP_OBJECT_TYPE(UserGroup)
    // Equal when the group names are equal ignoring case.
    bool isEqual(const Object& other) const override;

    const Newsgroup& newsgroup() const { return *group_; }
    const char* name() const { return group_->name.c_str(); }

    // Each of these loads the group first.
    uint32_t minArticleNum();
    uint32_t maxArticleNum();
    int64_t unread();
    void setUnread(int64_t count);
    bool bitTest(uint32_t number);
    void setBit(uint32_t number, bool read);
    // Sets the bits of first .. last, both within the range.
    void setBits(uint32_t first, uint32_t last);
    // Read by the bitmap, or by its Message-ID in the database (which then sets its bit).
    bool isRead(ArticleHeader& article, Dbm& readArticles);
    bool isRead(ArticleHeader& article);
    // Marks an article read or unread: its status letter, the unread count, its bit and, for a
    // cross-posted article, its entry in the database.
    void mark(ArticleHeader& article, bool read, Dbm& readArticles);
    void mark(ArticleHeader& article, bool read);
    // Sets every bit; the unread count is the caller's.
    void markAllRead();
    // Counts the unread articles of the group's index and stores the count. With a snapshot
    // the database is consulted through it.
    int64_t countUnread(const std::string& indexPath, Dbm& readArticles,
                        const ReadArticleSnapshot* snapshot = nullptr);
    int64_t countUnread(const MessageStore& store, Dbm& readArticles,
                        const ReadArticleSnapshot* snapshot = nullptr);
    // The same from an open index whose entries have not been read yet.
    int64_t countUnread(GroupIndex& index, Dbm& readArticles,
                        const ReadArticleSnapshot* snapshot = nullptr);
    // Appends "name:" or "name!", the runs of read numbers and a newline. A group not loaded
    // writes its line as it was read.
    void writeNewsrcLine(std::string& out) const;
    // A group not loaded whose read list reaches past the highest article of its index (the
    // numbers restarted) is loaded, so that its line is cut to the range.
    void loadIfReadPastIndex();

    bool subscribed = false;

  private:
    enum class State : uint8_t { loaded, pending, leftOut };
    UserGroup(const Newsgroup& group, uint32_t low, uint32_t high);
    explicit UserGroup(const Newsgroup& group); // not loaded: the empty range 1 .. 0, no bitmap
    void setRange(uint32_t low, uint32_t high);
    void becomeLeftOut(std::string line);
    // The first offset from k on whose bit is `set`, or the span when there is none.
    uint64_t nextBitWith(uint64_t k, bool set) const;
    bool bitOf(uint32_t number) const;
    size_t bitmapBytes() const { return size_t((maxArticleNum_ - minArticleNum_ + 1) / 8 + 1); }
    void setBitOf(uint32_t number, bool read);
    std::string_view pendingLine() const;

    // The members are kept small and packed: a newsrc of many groups makes one of these for
    // each at start-up, and on a virtual machine each new page of memory costs microseconds.
    State state_ = State::loaded;
    bool subscribedAsRead_ = false; // while not loaded: the subscription it was read with
    uint32_t minArticleNum_ = 0;
    uint32_t maxArticleNum_ = 0;
    const Newsgroup* group_;
    int64_t unread_ = 0; // held wide: a group may have more than 16 bits of unread articles
    std::unique_ptr<uint8_t[]> bitmap_; // bitmapBytes() bytes; none while not loaded
    std::unique_ptr<std::string> keptLine_;
    // While the group is not loaded: its line in the source's text and the highest number its
    // read list marks.
    std::shared_ptr<const NewsrcSource> source_;
    size_t lineStart_ = 0;
    size_t lineLength_ = 0;
    uint64_t topRead_ = 0;
};

// HOME/kelp/newsrc of a profile.
std::string newsrcPath(const UserProfile& profile);

// Fills the list from the newsrc file; without one, every group of `groups` is subscribed, in
// their order. Unknown groups and malformed read lists are skipped. No index is opened: each
// group is loaded when first needed, and a subscribed one then counts its unread articles
// against `readArticles` when it is given. The store and the database must outlive the list.
void loadNewsrc(List& newsrc, const std::string& path, const NewsgroupList& groups,
                const MessageStore& store, Dbm* readArticles = nullptr);
// Writes every group's line, loading first those whose read list reaches past their index.
// The new file is complete on disk before it replaces the old one,
// which is kept as newsrc.old. On failure "cannot write <path>" goes to the error output and
// the old newsrc stays.
bool saveNewsrc(const List& newsrc, const std::string& path);

// The first group of that name (case-sensitive), or NOOBJECT.
Object& findUserGroup(const List& newsrc, const char* name);
bool isSubscribed(const List& newsrc, const char* name);
