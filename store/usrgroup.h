#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// The user's state of one newsgroup: subscription, a read bit per article number of the range
// its index covered when the object was made, and the unread count. Numbers outside the range
// have no bit and count as unread by the bitmap; the read-article database carries the read
// state of cross-posted articles between groups.
// A group left out of the run (its range cannot be held) keeps its newsrc line as it was read,
// and writes it back unchanged; it has the range 0 .. 0 and is not listed.
// Invariant: maxArticleNum - minArticleNum < MAX_ARTNUM_RANGE.
class UserGroup : public Object {
  public:
    // Reads the range from the first 8 bytes of the index (0 .. 0 when it cannot be read).
    // When the range is too wide for the bitmap but the articles still present fit it (the
    // older ones expired), the range starts at the lowest article present. Otherwise the
    // group is named on the error output and null given: the group is left out of this run.
    static std::unique_ptr<UserGroup> create(const Newsgroup& group, const std::string& indexPath);
    static std::unique_ptr<UserGroup> create(const Newsgroup& group, const MessageStore& store);
    // The same from an index the caller has opened (and not yet read entries from).
    static std::unique_ptr<UserGroup> create(const Newsgroup& group, GroupIndex& index);
    // A group left out of the run, with its newsrc line (without the newline).
    static std::unique_ptr<UserGroup> leftOut(const Newsgroup& group, std::string line);
    // Null for a group left out, which cannot be read in this run either.
    std::unique_ptr<UserGroup> copy() const;
    bool isLeftOut() const { return !keptLine_.empty(); }

    KELP_OBJECT_TYPE(UserGroup)
    // Equal when the group names are equal ignoring case.
    bool isEqual(const Object& other) const override;

    const Newsgroup& newsgroup() const { return *group_; }
    const char* name() const { return group_->name.c_str(); }

    bool bitTest(uint32_t number) const;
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
    // Appends "name:" or "name!", the runs of read numbers and a newline.
    void writeNewsrcLine(std::string& out) const;

    uint32_t minArticleNum = 0;
    uint32_t maxArticleNum = 0;
    int64_t unread = 0; // held wide: a group may have more than 16 bits of unread articles
    bool subscribed = false;

  private:
    UserGroup(const Newsgroup& group, uint32_t low, uint32_t high);
    // The first offset from k on whose bit is `set`, or the span when there is none.
    uint64_t nextBitWith(uint64_t k, bool set) const;
    const Newsgroup* group_;
    std::vector<uint8_t> bitmap_;
    std::string keptLine_;
};

// HOME/kelp/newsrc of a profile.
std::string newsrcPath(const UserProfile& profile);

// Fills the list from the newsrc file; without one, every group of `groups` is subscribed, in
// their order. Unknown groups and malformed read lists are skipped.
// What the start-up does while the newsrc is read, each group's index being opened once:
// `opening` is told of a group before its index is opened, `made` of each group not left out,
// with that index still open and unread, once its read list and subscription are set.
struct NewsrcLoading {
    std::function<void(const Newsgroup& group, bool subscribed)> opening;
    std::function<void(UserGroup& group, GroupIndex& index)> made;
};
void loadNewsrc(List& newsrc, const std::string& path, const NewsgroupList& groups,
                const MessageStore& store, const NewsrcLoading* loading = nullptr);
// Writes every group's line. The new file is complete on disk before it replaces the old one,
// which is kept as newsrc.old. On failure "cannot write <path>" goes to the error output and
// the old newsrc stays.
bool saveNewsrc(const List& newsrc, const std::string& path);

// The first group of that name (case-sensitive), or NOOBJECT.
Object& findUserGroup(const List& newsrc, const char* name);
bool isSubscribed(const List& newsrc, const char* name);
