/*
 * Tests a user's groups, the newsrc file that keeps their read articles, and the database that
 * shares the read state of cross-posted articles. The fixture sets up a store and a profile in two
 * temporary directories and publishes both through global pointers. Tests then write index files,
 * load the newsrc, ask or mark groups and compare the text that is saved. A group from the newsrc
 * reads its index at the first question about it, so results can depend on whether it was loaded
 * before the save. Further tests open and rebuild the database alone, and the last one checks the
 * written line against a walk over the bits.
 */
#include "store/usrgroup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <random>
#include <string>

#include "store_test_support.h"
#include "tests/open_watch.h"

using namespace storetest;

namespace {

// Lowest article number, then highest. Used without entries it gives a group a range of numbers
// but no article present, which is enough for tests of bits and newsrc lines.
std::string indexHeader(uint32_t low, uint32_t high) {
    std::string bytes;
    le32(bytes, low);
    le32(bytes, high);
    return bytes;
}

// Writes the number, a zero, the expiry, the cross-posted byte and then text lines for subject,
// author, ID and references. The subject starts with a blank, the form that spells it out, and the
// references line is empty but must still be there.
void addEntry(std::string& bytes, uint32_t number, const std::string& id, uint8_t crossPosted,
              int32_t expiry = 2000000000) {
    le32(bytes, number);
    le32(bytes, 0);
    le32(bytes, uint32_t(expiry));
    bytes += char(crossPosted);
    bytes += " subject\n author\n" + id + "\n\n";
}

class UserGroupTest : public ::testing::Test {
  protected:
    UserGroupTest() {
        // The directories have to exist before the tests write index files and before the database
        // is opened in the program directory below.
        store.root = kelp.path();
        store.indexDir = kelp / "index";
        store.newsDir = kelp / "news";
        mkdir(store.indexDir.c_str(), 0700);
        profile.home = home.path();
        profile.programDir = home / "kelp";
        mkdir(profile.programDir.c_str(), 0700);
        // Some calls take no store or database as an argument. mark is one, and a test finds its
        // entry in this profile's database, so the pointers must be set before groups are used.
        theMessageStore = &store;
        theUserProfile = &profile;
        // An ASSERT macro returns from its function and cannot be used in a constructor, so a
        // failure here is recorded and the test goes on.
        EXPECT_TRUE(openReadArticles(profile.readArticles, profile.programDir));
    }
    ~UserGroupTest() override {
        // Members are destroyed after this body, so the database is closed before its directory is
        // removed. Clearing the pointers keeps them from outliving the objects they point to.
        profile.readArticles.close();
        theMessageStore = nullptr;
        theUserProfile = nullptr;
    }

    const Newsgroup& addGroup(const char* name, uint32_t low, uint32_t high,
                              const std::string& entries = "") {
        // The name serves as the index file name too, so each group added needs one that no other
        // group in the test uses.
        Newsgroup* group = makeGroup(name, name, 7, 0);
        store.newsgroups.append(group);
        writeFile(store.indexPath(*group), indexHeader(low, high) + entries);
        return *group;
    }

    // Loads `newsrc`, saves it again and returns what was written; with `loaded` every group
    // is loaded before the save, as reading them would.
    std::string roundTrip(const std::string& newsrc, bool loaded = false) {
        writeFile(newsrcPath(profile), newsrc);
        List list;
        loadNewsrc(list, newsrcPath(profile), store.newsgroups, store, &profile.readArticles);
        if (loaded) loadAll(list);
        // The groups are written to the same path they were loaded from, so the text returned is
        // the new file and not the input.
        EXPECT_TRUE(saveNewsrc(list, newsrcPath(profile)));
        return readFile(newsrcPath(profile));
    }
    // The list hands out its elements by a base type, hence the cast; the lists here hold user
    // groups. The iterator is made on the heap and belongs to the caller.
    static void loadAll(const List& list) {
        std::unique_ptr<Iterator> it(list.makeIterator());
        for (; it->isValid(); it->next())
            static_cast<UserGroup&>(it->current()).load();
    }

    TempDir kelp, home;
    MessageStore store;
    UserProfile profile;
};

// A group never loaded writes its line back as it was read, less the blanks at its end; a
// loaded one writes its read numbers within its index's range. A line whose read list reaches
// past the index's highest article (the numbers restarted) is cut to the range in either case.
TEST_F(UserGroupTest, NewsrcLines) {
    // The range 10 to 20 of g lets a read list overrun it at either end, and the name 3com.misc
    // begins with a digit that could be taken for a read number.
    addGroup("misc.test", 1, 100);
    addGroup("g", 10, 20);
    addGroup("comp.lang.c", 1, 50);
    addGroup("3com.misc", 1, 20);
    store.newsgroups.append(makeGroup("gone", "gone", 7, 0)); // no index file
    struct Case {
        const char* input;
        const char* asRead;
        const char* loaded;
    };
    // With g at 10 to 20, "1-15" stays as read until the group is loaded and then becomes "10-15",
    // while "18-99" passes 20 and is cut at once. "30-25" marks nothing and so does not count as
    // passing the end. A number too large for 32 bits is dropped and the list goes on after it,
    // but a letter ends the list: "11-12,x,14" keeps "11-12,". A semicolon after the name means
    // unsubscribed and turns into "!" when the loaded group is written.
    const Case cases[] = {
        {"misc.test: 1-40,42,45-47\n", "misc.test: 1-40,42,45-47\n", "misc.test: 1-40,42,45-47\n"},
        {"misc.test: 3-1\n", "misc.test: 3-1\n", "misc.test:\n"},
        {"misc.test: 5,5,5\n", "misc.test: 5,5,5\n", "misc.test: 5\n"},
        {"g: 1-15\n", "g: 1-15\n", "g: 10-15\n"},
        {"g: 18-99\n", "g: 18-20\n", "g: 18-20\n"},
        {"g: 21\n", "g:\n", "g:\n"},
        {"g: 30-25\n", "g: 30-25\n", "g:\n"},
        {"g: \n", "g:\n", "g:\n"},
        {"g:", "g:\n", "g:\n"},
        {"comp.lang.c;\n", "comp.lang.c;\n", "comp.lang.c!\n"},
        {"comp.lang.c! 3\n", "comp.lang.c! 3\n", "comp.lang.c! 3\n"},
        {"g: 12,14\r\nmisc.test: 1\r\n", "g: 12,14\nmisc.test: 1\n", "g: 12,14\nmisc.test: 1\n"},
        {"unknown: 1-5\ng: 12\n", "g: 12\n", "g: 12\n"},
        {"g: 12 13;14\n", "g: 12 13;14\n", "g: 12-14\n"},
        {"g: 15-\n", "g: 15-\n", "g: 15\n"},
        {"g: 11-12,x,14\n", "g: 11-12,\n", "g: 11-12\n"},
        {"g: 99999999999999999999,11\n", "g: 11\n", "g: 11\n"},
        {"g: 1-4294967295\n", "g: 10-20\n", "g: 10-20\n"},
        {"   g:    11  \n\n\n misc.test!  \n", "g:    11\nmisc.test!\n", "g: 11\nmisc.test!\n"},
        // A read list ends with its line, so a group whose name starts with a digit is kept.
        {"g:\n3com.misc: 2\n", "g:\n3com.misc: 2\n", "g:\n3com.misc: 2\n"},
        {"misc.test:\n", "misc.test:\n", "misc.test:\n"},
        // An index that cannot be read has the range 0 .. 0, so nothing stays read.
        {"gone: 1-5\n", "gone:\n", "gone:\n"},
        {"gone!\n", "gone!\n", "gone!\n"},
        {"", "", ""},
        {"\x01\xff:: 1\n", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundTrip(c.input), c.asRead) << c.input;
        EXPECT_EQ(roundTrip(c.input, true), c.loaded) << c.input;
    }
}

// Reading the newsrc opens no index. A group's first question opens its own index once, for
// the range, the read list and (subscribed) the count; saving reads only the header of a group
// not loaded whose line has read numbers, to tell whether they still lie within its index.
TEST_F(UserGroupTest, IndexesAreOpenedWhenFirstNeeded) {
    std::string entries;
    addEntry(entries, 2, "<a@x>", 0);
    addEntry(entries, 3, "<b@x>", 1);
    // The four groups have the same articles, 2 and 3, the latter cross-posted. They differ in
    // their newsrc lines and in what is asked of them.
    const Newsgroup* groups[] = {
        &addGroup("asked", 1, 3, entries), &addGroup("plain", 1, 3, entries),
        &addGroup("marked", 1, 3, entries), &addGroup("quiet", 1, 3, entries)};
    std::vector<std::unique_ptr<OpenWatch>> watches;
    for (const Newsgroup* group : groups) {
        watches.push_back(std::make_unique<OpenWatch>(store.indexPath(*group)));
        ASSERT_TRUE(watches.back()->ready());
    }
    // Each call gives the openings since the call before. The group asked shows 1 after its first
    // question and 0 in the next check, although it has stayed loaded.
    auto openings = [&] {
        std::vector<int> counts;
        for (auto& watch : watches)
            counts.push_back(watch->openings());
        return counts;
    };
    unsigned char value[4];
    encodeExpiry(2000000000, value);
    // Records the cross-posted article as read elsewhere, before any group is counted. No newsrc
    // line names article 3, so a group can learn of it from the database alone.
    profile.readArticles.store("<b@x>", 5, value, 4);
    const std::string text = "asked: 1\nplain:\nmarked: 1-2\nquiet! 1-2\n";
    writeFile(newsrcPath(profile), text);
    List list;
    loadNewsrc(list, newsrcPath(profile), store.newsgroups, store, &profile.readArticles);
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(openings(), (std::vector<int>{0, 0, 0, 0}));

    UserGroup& asked = static_cast<UserGroup&>(findUserGroup(list, "asked"));
    EXPECT_FALSE(asked.isLoaded());
    EXPECT_EQ(asked.unread(), 1); // 2; 1 is read, 3 read elsewhere
    EXPECT_TRUE(asked.isLoaded());
    // Counting has set this bit from the database, which is why the saved line becomes "1,3"
    // although the newsrc said 1.
    EXPECT_TRUE(asked.bitTest(3));
    EXPECT_EQ(asked.minArticleNum(), 1u);
    EXPECT_EQ(asked.maxArticleNum(), 3u);
    EXPECT_EQ(openings(), (std::vector<int>{1, 0, 0, 0}));
    // Unsubscribed, a group is never counted.
    UserGroup& quiet = static_cast<UserGroup&>(findUserGroup(list, "quiet"));
    // The question still loads the group for its range and read list, so its index is opened once
    // even though the result is 0.
    EXPECT_EQ(quiet.unread(), 0);
    EXPECT_EQ(openings(), (std::vector<int>{0, 0, 0, 1}));

    ASSERT_TRUE(saveNewsrc(list, newsrcPath(profile)));
    // Two groups are loaded and plain has no read numbers, which leaves marked as the one whose
    // header must be read.
    EXPECT_EQ(openings(), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(readFile(newsrcPath(profile)), "asked: 1,3\nplain:\nmarked: 1-2\nquiet! 1-2\n");
}

// There is no newsrc yet, so each group of the store is taken up as subscribed. The order is that
// of the store's list: b.second stays before a.first.
TEST_F(UserGroupTest, FirstRunSubscribesEveryGroupInActiveOrder) {
    addGroup("b.second", 1, 5);
    addGroup("a.first", 1, 5);
    List list;
    loadNewsrc(list, newsrcPath(profile), store.newsgroups, store);
    ASSERT_EQ(list.count(), 2);
    EXPECT_TRUE(isSubscribed(list, "b.second"));
    EXPECT_TRUE(isSubscribed(list, "a.first"));
    // Looking up a name in the list respects case, unlike the comparison of two groups with
    // matches.
    EXPECT_FALSE(isSubscribed(list, "A.FIRST"));
    EXPECT_FALSE(isSubscribed(list, "none"));
    ASSERT_TRUE(saveNewsrc(list, newsrcPath(profile)));
    EXPECT_EQ(readFile(newsrcPath(profile)), "b.second:\na.first:\n");
    struct stat status;
    ASSERT_EQ(stat(newsrcPath(profile).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(UserGroupTest, SaveKeepsThePreviousVersionAsOld) {
    addGroup("g", 1, 10);
    List list;
    loadNewsrc(list, newsrcPath(profile), store.newsgroups, store);
    UserGroup& g = static_cast<UserGroup&>(findUserGroup(list, "g"));
    // findUserGroup returns a reference even if no group has the name, so the result has to be
    // tested with isNull.
    ASSERT_FALSE(isNull(g));
    ASSERT_TRUE(saveNewsrc(list, newsrcPath(profile)));
    // The first save finds no earlier newsrc, so there is nothing to keep as old.
    EXPECT_FALSE(exists(newsrcPath(profile) + ".old"));
    g.setBit(3, true);
    ASSERT_TRUE(saveNewsrc(list, newsrcPath(profile)));
    // The old file is always one save behind: it holds "g:" after the second save and "g: 3" after
    // the third.
    EXPECT_EQ(readFile(newsrcPath(profile) + ".old"), "g:\n");
    g.setBit(4, true);
    ASSERT_TRUE(saveNewsrc(list, newsrcPath(profile)));
    EXPECT_EQ(readFile(newsrcPath(profile) + ".old"), "g: 3\n");
    EXPECT_EQ(readFile(newsrcPath(profile)), "g: 3-4\n");
    // No temporary files are left beside it.
    int files = 0;
    // Searching backwards from position 0 can match at the start alone, so this tests for the
    // prefix. The sum counts newsrc, newsrc.old and any temporary file named after them.
    for (auto& entry : std::filesystem::directory_iterator(profile.programDir))
        files += entry.path().filename().string().rfind("newsrc", 0) == 0;
    EXPECT_EQ(files, 2);
}

TEST_F(UserGroupTest, AFailingWriteLeavesTheOldNewsrc) {
    addGroup("g", 1, 100000);
    writeFile(newsrcPath(profile), "g: 1\n");
    writeFile(newsrcPath(profile) + ".old", "older\n");
    List list;
    loadNewsrc(list, newsrcPath(profile), store.newsgroups, store);
    UserGroup& g = static_cast<UserGroup&>(findUserGroup(list, "g"));
    // Marking every second article gives 50000 numbers that cannot be joined into ranges, so the
    // new text is far longer than the limit of 4096 bytes set below.
    for (uint32_t n = 1; n <= 100000; n += 2)
        g.setBit(n, true);

    // A file-size limit below the new newsrc makes its write fail as a full disk would.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // The hard limit is left alone, because an ordinary process could not raise it again
    // afterwards.
    small.rlim_cur = 4096;
    // Exceeding the limit sends SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    bool saved = saveNewsrc(list, newsrcPath(profile));
    std::string errors = testing::internal::GetCapturedStderr();
    // The limit holds for the whole process, so it is lifted before the checks, whose own output
    // might go to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(errors, "cannot write " + newsrcPath(profile) + "\n");
    // Both earlier files must survive unchanged. The current newsrc may therefore not be moved to
    // the old name until the new one has been written in full.
    EXPECT_EQ(readFile(newsrcPath(profile)), "g: 1\n");
    EXPECT_EQ(readFile(newsrcPath(profile) + ".old"), "older\n");
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(profile.programDir))
        files += entry.path().filename().string().rfind("newsrc", 0) == 0;
    EXPECT_EQ(files, 2);
}

TEST_F(UserGroupTest, ARangeTooWideIsNamedAndLeftOut) {
    // Both ends count, so 1 to MAX_ARTNUM_RANGE + 1 is one number too many and 1 to
    // MAX_ARTNUM_RANGE just fits. The third range ends below its start and is refused as well.
    const Newsgroup& wide = addGroup("wide", 1, MAX_ARTNUM_RANGE + 1);
    const Newsgroup& fits = addGroup("fits", 1, MAX_ARTNUM_RANGE);
    const Newsgroup& backwards = addGroup("backwards", 10, 9);
    testing::internal::CaptureStderr();
    EXPECT_EQ(UserGroup::create(wide, store), nullptr);
    EXPECT_EQ(UserGroup::create(backwards, store), nullptr);
    std::unique_ptr<UserGroup> group = UserGroup::create(fits, store);
    ASSERT_NE(group, nullptr);
    // The highest number uses the far end of the bitmap, and reading it from a copy shows that the
    // whole bitmap was copied.
    group->setBit(MAX_ARTNUM_RANGE, true);
    EXPECT_TRUE(group->copy()->bitTest(MAX_ARTNUM_RANGE));

    writeFile(newsrcPath(profile), "wide: 1-5\nfits: 2\n");
    List list;
    loadNewsrc(list, newsrcPath(profile), store.newsgroups, store);
    // The two lines come from the create calls above. Loading the newsrc adds none, since it does
    // not look at the index of the wide group yet.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wide\nbackwards\n");
    // Found too wide when first loaded, and known as such from then on.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(static_cast<UserGroup&>(findUserGroup(list, "wide")).isLeftOut());
    EXPECT_EQ(static_cast<UserGroup&>(findUserGroup(list, "wide")).unread(), 0);
    loadAll(list);
    // The name appears once although the group is asked first and loaded again after that.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wide\n");
    // The group that is too wide stays in the list, which keeps its line for the next save. The
    // third group has no newsrc line and is not in the list.
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(isSubscribed(list, "fits"));
    EXPECT_TRUE(static_cast<UserGroup&>(findUserGroup(list, "wide")).isLeftOut());
    EXPECT_FALSE(static_cast<UserGroup&>(findUserGroup(list, "fits")).isLeftOut());
}

// A group whose index range is too wide for the bitmap: when the articles still present fit,
// the range starts at the lowest of them and the group is read as any other; when they do
// not, the group is left out of the run and its newsrc line is written back as it was read.
TEST_F(UserGroupTest, AWideGroupStartsAtItsLowestArticleOrKeepsItsLine) {
    // With this top, a lowest article of 101 gives a range of exactly MAX_ARTNUM_RANGE numbers,
    // and 100 gives one more. The second and the fourth case stand on these two sides of the
    // limit.
    const uint32_t top = MAX_ARTNUM_RANGE + 100;
    auto entry = [](uint32_t number) {
        std::string bytes;
        le32(bytes, number);
        le32(bytes, 0);
        le32(bytes, 2000000000);
        bytes += '\0';
        return bytes + " S\n A\n" + std::to_string(number) + "@x\n\n";
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> present;
        const char* line;
        bool leftOut;
        uint32_t low;
        const char* saved;
        int64_t unread = 0;
    } cases[] = {
        {"expired below", {200, top - 1, top}, ": 1-300,7000000", false, 200, ": 200-300\n", 2},
        {"lowest at the limit",
         {top - MAX_ARTNUM_RANGE + 1, top},
         "!",
         false,
         top - MAX_ARTNUM_RANGE + 1,
         "!\n",
         2},
        {"present too wide", {1, top}, ": 1-5,7", true, 0, ": 1-5,7\n"},
        {"one past the limit", {top - MAX_ARTNUM_RANGE, top}, "!  3", true, 0, "!  3\n"},
        {"no article present", {}, ": 4", true, 0, ": 4\n"},
    };
    addGroup("after", 1, 3);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Groups from earlier cases stay in the store, so each case gets a new name. Its newsrc
        // lists just that group and "after", hence the count of 2.
        std::string name = "wide" + std::to_string(n++);
        std::string entries;
        for (uint32_t number : c.present)
            entries += entry(number);
        addGroup(name.c_str(), 1, top, entries);
        writeFile(newsrcPath(profile), name + c.line + "\nafter: 1\n");
        List list;
        testing::internal::CaptureStderr();
        loadNewsrc(list, newsrcPath(profile), store.newsgroups, store);
        loadAll(list);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.leftOut ? name + "\n" : "");
        ASSERT_EQ(list.count(), 2);
        UserGroup& wide = static_cast<UserGroup&>(findUserGroup(list, name.c_str()));
        EXPECT_EQ(wide.isLeftOut(), c.leftOut);
        // A group that is left out reports 0 as its lowest article.
        EXPECT_EQ(wide.minArticleNum(), c.low);
        if (!c.leftOut) {
            EXPECT_EQ(wide.maxArticleNum(), top);
            EXPECT_EQ(wide.countUnread(store, profile.readArticles), c.unread);
        }
        EXPECT_TRUE(saveNewsrc(list, newsrcPath(profile)));
        // The second line shows that a group left out does not disturb the one that follows it.
        EXPECT_EQ(readFile(newsrcPath(profile)), name + c.saved + "after: 1\n");
    }
}

TEST_F(UserGroupTest, UnreadableIndexGivesAnEmptyRange) {
    Newsgroup* group = makeGroup("gone", "gone", 1, 0);
    store.newsgroups.append(group);
    std::unique_ptr<UserGroup> user = UserGroup::create(*group, store);
    // An index that cannot be read still gives a group, with the range 0 to 0. A null result means
    // a range that was refused, so callers can tell the two apart.
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->minArticleNum(), 0u);
    EXPECT_EQ(user->maxArticleNum(), 0u);
    EXPECT_EQ(user->countUnread(store, profile.readArticles), 0);
}

TEST_F(UserGroupTest, EqualityIgnoresCase) {
    const Newsgroup& a = addGroup("Comp.Lang", 1, 1);
    const Newsgroup& b = addGroup("comp.lang", 1, 1);
    const Newsgroup& c = addGroup("comp.other", 1, 1);
    auto ga = UserGroup::create(a, store), gb = UserGroup::create(b, store),
         gc = UserGroup::create(c, store);
    EXPECT_TRUE(ga->matches(*gb));
    EXPECT_FALSE(ga->matches(*gc));
}

TEST_F(UserGroupTest, MarkingKeepsStatusCountAndBits) {
    const Newsgroup& g = addGroup("g", 1, 10);
    auto group = UserGroup::create(g, store);
    ArticleHeader article;
    article.number = 4;
    article.messageId.assign("local@x");
    // The index has no entries, so the count is set by hand. Marking article 4 read lowers it to
    // 4, and marking it unread again brings it back to 5.
    group->setUnread(5);
    group->mark(article, true);
    EXPECT_EQ(article.status, 'R');
    EXPECT_EQ(group->unread(), 4);
    EXPECT_TRUE(group->bitTest(4));
    group->mark(article, true); // already read: nothing changes
    EXPECT_EQ(group->unread(), 4);
    group->mark(article, false);
    EXPECT_EQ(article.status, ' ');
    EXPECT_EQ(group->unread(), 5);
    EXPECT_FALSE(group->bitTest(4));
    // Not cross-posted: the database is not used.
    const void* value;
    int length;
    group->mark(article, true);
    EXPECT_FALSE(profile.readArticles.fetch("local@x", 7, &value, &length));

    // This decides the character after the name: a colon for a subscribed group, "!" otherwise.
    group->subscribed = true;
    group->markAllRead();
    for (uint32_t n = 1; n <= 10; ++n)
        EXPECT_TRUE(group->bitTest(n));
    // Marking everything read stops at the end of the range, and a number beyond it is simply
    // reported as not set.
    EXPECT_FALSE(group->bitTest(11));
    std::string line;
    group->writeNewsrcLine(line);
    EXPECT_EQ(line, "g: 1-10\n");
}

TEST_F(UserGroupTest, CrossPostedReadStateIsShared) {
    std::string first, second;
    // The article both@x is number 2 in the first group and number 8 in the second. It alone has
    // the cross-posted byte set, so it is the one whose state can pass between them.
    addEntry(first, 1, "solo@a", 0);
    addEntry(first, 2, "both@x", 1, 1234567);
    addEntry(second, 7, "other@b", 0);
    addEntry(second, 8, "both@x", 1, 1234567);
    auto a = UserGroup::create(addGroup("group.a", 1, 2, first), store);
    auto b = UserGroup::create(addGroup("group.b", 7, 8, second), store);
    EXPECT_EQ(a->countUnread(store, profile.readArticles), 2);
    EXPECT_EQ(b->countUnread(store, profile.readArticles), 2);

    ArticleHeader inA;
    inA.number = 2;
    inA.messageId.assign("both@x");
    inA.crossPosted = 1;
    inA.expiry = 1234567;
    a->mark(inA, true);
    const void* value;
    int length;
    ASSERT_TRUE(profile.readArticles.fetch("both@x", 6, &value, &length));
    ASSERT_EQ(length, 4);
    // The value is the article's expiry with the lowest byte first: 1234567 is 12D687 in
    // hexadecimal.
    EXPECT_EQ(std::memcmp(value, "\x87\xD6\x12\x00", 4), 0);

    // Counted in the other group through the database, which sets the bit there.
    EXPECT_FALSE(b->bitTest(8));
    EXPECT_EQ(b->countUnread(store, profile.readArticles), 1);
    EXPECT_TRUE(b->bitTest(8));
    {
        // The same count must come out when the read state is taken from a snapshot. The block
        // ends its life before the database is changed below.
        ReadArticleSnapshot snapshot(profile.readArticles);
        auto fresh = UserGroup::create(store.newsgroups.findByName("group.b")[0], store);
        EXPECT_EQ(fresh->countUnread(store, profile.readArticles, &snapshot), 1);
        EXPECT_TRUE(fresh->bitTest(8));
    }

    // Marked unread in one group, it is unread for every group that asks the database.
    ArticleHeader inB;
    inB.number = 8;
    inB.messageId.assign("both@x");
    inB.crossPosted = 1;
    b->mark(inB, false);
    EXPECT_FALSE(profile.readArticles.fetch("both@x", 6, &value, &length));
    // A new group object has no bits of its own yet, so its count depends on the database, where
    // the entry is now gone. Both articles are unread again.
    auto later = UserGroup::create(store.newsgroups.findByName("group.b")[0], store);
    EXPECT_EQ(later->countUnread(store, profile.readArticles), 2);
}

class ReadArticlesTest : public ::testing::Test {
  protected:
    // The key is the ID without its terminating null, and the value is the expiry in four bytes.
    // has must use the same key length, or it would not find what was stored.
    void store(const char* id, int32_t expiry) {
        unsigned char value[4];
        encodeExpiry(expiry, value);
        ASSERT_TRUE(db.store(id, int(std::strlen(id)), value, 4));
    }
    bool has(const char* id) {
        const void* value;
        int length;
        return db.fetch(id, int(std::strlen(id)), &value, &length);
    }
    std::string path(const char* name) { return home / name; }

    TempDir home;
    Dbm db;
};

TEST_F(ReadArticlesTest, OpenCreatesAMissingOrHalfDatabase) {
    ASSERT_TRUE(openReadArticles(db, home.path()));
    store("a@x", 100);
    db.close();
    // Opening an existing database keeps its entries; the check that follows would fail if each
    // opening started afresh.
    ASSERT_TRUE(openReadArticles(db, home.path()));
    EXPECT_TRUE(has("a@x"));
    db.close();
    // The database consists of two files. With one missing, the other cannot be used alone, so
    // opening starts an empty database and the stored ID is gone.
    std::filesystem::remove(path("readart.pag"));
    ASSERT_TRUE(openReadArticles(db, home.path()));
    EXPECT_FALSE(has("a@x"));
    EXPECT_TRUE(exists(path("readart.pag")));
}

TEST_F(ReadArticlesTest, RebuildDropsExpiredEntries) {
    ASSERT_TRUE(openReadArticles(db, home.path()));
    store("old@x", 999);
    store("now@x", 1000);
    store("later@x", 5000);
    // The last argument is the current time. An entry expiring at 999 is dropped and one at
    // exactly 1000 is kept, so the comparison is strictly less than. The rebuild closes the
    // database, and the caller has to open it again before use.
    rebuildReadArticles(db, home.path(), 1000);
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(exists(path("readtmp.dir")));
    EXPECT_FALSE(exists(path("readtmp.pag")));
    ASSERT_TRUE(openReadArticles(db, home.path()));
    EXPECT_FALSE(has("old@x"));
    EXPECT_TRUE(has("now@x"));
    EXPECT_TRUE(has("later@x"));
}

TEST_F(ReadArticlesTest, RebuildWithNothingExpiredLeavesTheFiles) {
    ASSERT_TRUE(openReadArticles(db, home.path()));
    store("a@x", 5000);
    store("b@x", 6000);
    // Closing and opening again puts the stored entries into the files before their bytes and
    // inode are noted for comparison.
    db.close();
    ASSERT_TRUE(openReadArticles(db, home.path()));
    struct stat before;
    ASSERT_EQ(stat(path("readart.pag").c_str(), &before), 0);
    std::string pag = readFile(path("readart.pag")), dir = readFile(path("readart.dir"));
    rebuildReadArticles(db, home.path(), 1000);
    struct stat after;
    ASSERT_EQ(stat(path("readart.pag").c_str(), &after), 0);
    // Equal bytes alone would not rule out a rewritten copy; the same inode shows that the file
    // was not replaced.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(readFile(path("readart.pag")), pag);
    EXPECT_EQ(readFile(path("readart.dir")), dir);
    EXPECT_FALSE(exists(path("readtmp.dir")));
    EXPECT_FALSE(exists(path("readtmp.pag")));
}

TEST_F(ReadArticlesTest, RebuildThatCannotCreateKeepsTheOldFiles) {
    ASSERT_TRUE(openReadArticles(db, home.path()));
    // This entry has long expired at time 1000 and a rebuild that succeeded would drop it. Finding
    // it afterwards proves that the old files are still in use.
    store("old@x", 1);
    // A directory where readtmp.pag would go makes the create fail.
    std::filesystem::create_directory(path("readtmp.pag"));
    rebuildReadArticles(db, home.path(), 1000);
    EXPECT_FALSE(db.isOpen());
    std::filesystem::remove(path("readtmp.pag"));
    ASSERT_TRUE(openReadArticles(db, home.path()));
    EXPECT_TRUE(has("old@x"));
}

} // namespace

namespace {

TEST_F(UserGroupTest, NewsrcLineMatchesAPlainWalkOfTheBits) {
    std::mt19937 random(5);
    // The ranges hold 1, 8, 8, 196, 64 and 4994 numbers, and one starts at 0. They put the ends of
    // runs at many different places within the bitmap.
    const uint32_t ranges[][2] = {{1, 1}, {0, 7}, {1, 8}, {5, 200}, {1000, 1063}, {7, 5000}};
    for (const auto& range : ranges) {
        const Newsgroup& group =
            addGroup(("r" + std::to_string(range[0]) + "." + std::to_string(range[1])).c_str(),
                     range[0], range[1]);
        for (int round = 0; round < 50; ++round) {
            auto user = UserGroup::create(group, store);
            ASSERT_NE(user, nullptr);
            user->subscribed = round % 2;
            if (round == 0) user->markAllRead();
            for (uint32_t n = range[0]; n <= range[1]; ++n) {
                if (round == 0) break;
                // The divisor runs from 2 to 6, so the rounds go from densely set bits with many
                // ranges to sparse ones with mostly single numbers.
                if (random() % (round % 5 + 2) == 0) user->setBit(n, true);
            }
            // Fills the lower half in one call, which gives a long run in some rounds; for 1 to 8
            // this sets 1 to 4.
            if (round % 7 == 3) user->setBits(range[0], range[0] + (range[1] - range[0]) / 2);
            std::string expected = user->name();
            expected += user->subscribed ? ':' : '!';
            char separator = ' ';
            for (uint32_t n = range[0]; n <= range[1]; ++n) {
                if (!user->bitTest(n)) continue;
                uint32_t last = n;
                // Extends the run while the next article is read. The upper limit is tested first,
                // so no bit past the range is asked for.
                while (last < range[1] && user->bitTest(last + 1))
                    ++last;
                expected += separator + std::to_string(n);
                if (last > n) expected += "-" + std::to_string(last);
                separator = ',';
                // Moves to the end of the run, and the loop's increment then goes on behind it.
                // With 3, 4 and 7 read the numbers come out as "3-4,7": two neighbours already
                // form a range.
                n = last;
            }
            expected += '\n';
            std::string line;
            user->writeNewsrcLine(line);
            ASSERT_EQ(line, expected) << "round " << round;
        }
    }
}

} // namespace
