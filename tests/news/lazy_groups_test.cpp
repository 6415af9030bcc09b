// Groups are loaded when first shown or walked to: start-up reads only the first screen's
// indexes, and every count shown later is the one an eager load of every group gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "news/group_list.h"
#include "tests/news/news_fixture.h"
#include "tests/open_watch.h"
#include "ui/keys.h"

namespace {

constexpr int groupCount = 30;
constexpr int firstScreen = 22; // the list's rows on a 25-row screen with the help line
constexpr int tooWide = 25;     // its articles span more than a bitmap holds: left out
constexpr int wideFits = 27;    // its index's range is too wide, but the articles present fit
constexpr int large = 29;       // a range of 150,000 numbers: counted under the Loading window

class LazyGroups : public NewsScreenTest {
  protected:
    void SetUp() override {
        NewsScreenTest::SetUp();
        std::vector<std::string> groups;
        std::vector<TestArticle> articles;
        for (int i = 0; i < groupCount; ++i) {
            groups.push_back(name(i));
            std::vector<uint32_t> numbers;
            if (i == tooWide)
                numbers = {1, MAX_ARTNUM_RANGE + 10};
            else if (i == wideFits)
                numbers = {MAX_ARTNUM_RANGE + 5, MAX_ARTNUM_RANGE + 10};
            else if (i == large)
                numbers = {1, 150000};
            else
                for (uint32_t n = 1; n <= articlesIn(i); ++n)
                    numbers.push_back(n);
            for (uint32_t n : numbers) {
                std::string id = "a" + std::to_string(i) + "." + std::to_string(n) + "@x";
                articles.push_back({name(i), n, "Subject", "Ann", id, "",
                                    articleText("Ann <ann@x>", name(i), "Subject", id, "Text.\n")});
            }
        }
        // Read in another group before this run: the database says so.
        articles.push_back({name(23), 5, "Cross", "Fay", "x@x", "",
                            articleText("Fay <fay@x>", name(23), "Cross", "x@x", "Both.\n"), true});
        writeStore(groups, articles);
        std::string index = readFile("kelp/index/" + name(wideFits));
        std::string header;
        putNumber(header, 1);
        putNumber(header, MAX_ARTNUM_RANGE + 10);
        std::ofstream(root / "kelp/index" / name(wideFits), std::ios::binary)
            << header + index.substr(8);

        for (int i = 0; i < groupCount; ++i)
            newsrc += name(i) + ":" + readList(i) + "\n";
        std::ofstream(root / "home/kelp/newsrc") << newsrc;
        ASSERT_TRUE(openReadArticles(profile->readArticles, profile->programDir));
        unsigned char value[4];
        encodeExpiry(expiry, value);
        profile->readArticles.store("x@x", 3, value, 4);
    }

    static std::string name(int i) {
        char text[16];
        std::snprintf(text, sizeof text, "g.%02d", i);
        return text;
    }
    static uint32_t articlesIn(int i) { return 1 + uint32_t(i % 4); }
    static std::string readList(int i) {
        switch (i) {
        case 3:
        case 23: // with its cross-post read elsewhere, nothing is left unread
            return " 1-4";
        case 22: // kept as written while the group is not loaded
            return "  2,2";
        case 26:
            return " 1-3";
        case 28: // past the highest article: the numbers restarted
            return " 1-900";
        case tooWide:
            return " 1-3";
        default:
            return i % 3 == 0 ? " 1" : "";
        }
    }

    // What an eager load of the group counts: its range from the index, the read list set
    // within it, the database asked for the rest; -1 for a group left out.
    int64_t eagerCount(int i) {
        const Newsgroup* group = store->newsgroups.findByName(name(i).c_str());
        testing::internal::CaptureStderr();
        std::unique_ptr<UserGroup> user = UserGroup::create(*group, *store);
        testing::internal::GetCapturedStderr();
        if (!user) return -1;
        uint64_t first = 0, last = 0;
        std::string list = readList(i);
        if (std::sscanf(list.c_str(), " %lu-%lu", &first, &last) == 1) last = first;
        for (uint64_t n = first; first > 0 && n <= last; ++n)
            user->setBit(uint32_t(n), true);
        return user->countUnread(*store, profile->readArticles);
    }
    static std::string rowText(const std::string& group, int64_t unread) {
        char text[80];
        if (unread != 0)
            std::snprintf(text, sizeof text, "%-34.34s%4lld", group.c_str(), (long long)unread);
        else
            std::snprintf(text, sizeof text, "%s", group.c_str());
        return text;
    }

    std::string newsrc;
};

TEST_F(LazyGroups, StartUpOpensOnlyTheFirstScreensIndexes) {
    std::vector<std::unique_ptr<OpenWatch>> watches;
    for (int i = 0; i < groupCount; ++i) {
        watches.push_back(std::make_unique<OpenWatch>(
            store->indexPath(*store->newsgroups.findByName(name(i).c_str()))));
        ASSERT_TRUE(watches.back()->ready());
    }
    loadNewsGroups();
    keys->pushKeys({KEY_ESC});
    showGroupList();
    for (int i = 0; i < groupCount; ++i)
        EXPECT_EQ(watches[size_t(i)]->openings(), i < firstScreen ? 1 : 0) << name(i);
    for (int i = 0; i < firstScreen; ++i)
        EXPECT_EQ(trimmed(keys->screens[0][size_t(1 + i)].substr(2, 38)),
                  rowText(name(i), eagerCount(i)));

    // Saved now, the lines of groups never loaded are as they were read, but for the one
    // whose read list reaches past its index, which is cut as a loaded group's is. Only the
    // header of an index is read to tell, and only for a line with read numbers.
    saveNewsrc(profile->newsrc, newsrcPath(*profile));
    std::string expected;
    for (int i = 0; i < groupCount; ++i)
        expected += name(i) + ":" + (i == 28 ? std::string(" 1") : readList(i)) + "\n";
    EXPECT_EQ(readFile("home/kelp/newsrc"), expected);
    for (int i = firstScreen; i < groupCount; ++i)
        EXPECT_EQ(watches[size_t(i)]->openings(), readList(i).empty() ? 0
                                                  : i == 28           ? 2
                                                                      : 1)
            << name(i);
}

TEST_F(LazyGroups, ScrolledToGroupsShowTheEagerCounts) {
    loadNewsGroups();
    keys->pushKeys({KEY_END, KEY_ESC});
    testing::internal::CaptureStderr();
    showGroupList();
    // Found too wide when it came on screen: named, and its row gone.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), name(tooWide) + "\n");
    std::vector<std::string> expected;
    for (int i = 0; i < groupCount; ++i)
        if (i != tooWide) expected.push_back(rowText(name(i), eagerCount(i)));
    ASSERT_EQ(eagerCount(tooWide), -1);
    std::vector<std::string> shown;
    for (int r = 0; r < firstScreen; ++r)
        shown.push_back(trimmed(keys->screens[1][size_t(1 + r)].substr(2, 38)));
    EXPECT_EQ(shown, std::vector<std::string>(expected.end() - firstScreen, expected.end()));
    EXPECT_NE(keys->screens[1][22].find(name(groupCount - 1)), std::string::npos);

    // The group left out keeps its line; a loaded one writes what it found read, the
    // cross-post the database knows included.
    saveNewsrc(profile->newsrc, newsrcPath(*profile));
    std::string saved = readFile("home/kelp/newsrc");
    EXPECT_NE(saved.find("\n" + name(tooWide) + ": 1-3\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n" + name(23) + ": 1-5\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n" + name(22) + ": 2\n"), std::string::npos) << saved;
}

TEST_F(LazyGroups, NextUnreadWalksAsAnEagerLoadWould) {
    loadNewsGroups();
    std::vector<std::string> walk;
    for (int i = 1; i < groupCount; ++i)
        if (eagerCount(i) > 0) walk.push_back(name(i));
    List rows;
    ListIterator it(profile->newsrc);
    for (; it.isValid(); it.next())
        rows.add(*new GroupRow(static_cast<UserGroup&>(it.current())));
    GroupListWindow list(rows);
    list.show();
    list.goToFirst();
    std::vector<std::string> visited;
    testing::internal::CaptureStderr();
    while (list.nextUnreadGroup())
        visited.push_back(list.currentGroup()->name());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), name(tooWide) + "\n");
    EXPECT_EQ(visited, walk);
    // The row of the group left out went on the way; the cursor stands on the last group.
    EXPECT_EQ(rows.count(), groupCount - 1);
    EXPECT_STREQ(list.currentGroup()->name(), name(groupCount - 1).c_str());
    while (list.previousUnreadGroup())
        visited.push_back(list.currentGroup()->name());
    std::vector<std::string> there = walk;
    there.insert(there.end(), walk.rbegin() + 1, walk.rend());
    if (eagerCount(0) > 0) there.push_back(name(0));
    EXPECT_EQ(visited, there);
}

// The headless display that also keeps the text of the Loading window's name row at every
// drawing sent, not only at the waits for a key.
class PresentRecorder : public RecordingBackend {
  public:
    using RecordingBackend::RecordingBackend;
    void present(const CellGrid& grid, ScreenCursor cursor) override {
        std::string text;
        for (int c = 21; c < 59; ++c)
            text += char(cellByte(grid.at(c, 12)));
        named.push_back(text.substr(0, text.find(' ')));
        HeadlessBackend::present(grid, cursor);
    }
    std::vector<std::string> named;
};

TEST_F(LazyGroups, ALargeGroupCountedLaterShowsTheLoadingWindow) {
    stopConsole();
    auto backend = std::make_unique<PresentRecorder>(80, 25);
    PresentRecorder& recorder = *backend;
    keys = backend.get();
    startConsole(std::move(backend));
    loadNewsGroups();
    EXPECT_NE(std::find(recorder.named.begin(), recorder.named.end(), name(0)),
              recorder.named.end());
    recorder.named.clear();
    keys->pushKeys({KEY_END, KEY_ESC});
    testing::internal::CaptureStderr();
    showGroupList();
    testing::internal::GetCapturedStderr();
    // Shown while it was counted, and only for it; gone once the list is drawn.
    std::vector<std::string> shown;
    for (const std::string& text : recorder.named)
        if (text.rfind("g.", 0) == 0) shown.push_back(text);
    EXPECT_EQ(shown, std::vector<std::string>{name(large)});
    EXPECT_EQ(keys->screens[1][10].find("Loading"), std::string::npos);
    EXPECT_EQ(trimmed(keys->screens[1][22].substr(2, 38)), rowText(name(large), 2));
}

} // namespace
