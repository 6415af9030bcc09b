#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/article_list.h"
#include "news/group_list.h"
#include "news/session_state.h"
#include "tests/news/news_fixture.h"
#include "ui/keys.h"

namespace {

std::string bodyLines(int count) {
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += "Body line " + std::to_string(i) + "\n";
    return body;
}

class NewsScreens : public NewsScreenTest {
  protected:
    void SetUp() override {
        NewsScreenTest::SetUp();
        const std::string printer = "Printer help";
        std::vector<TestArticle> articles = {
            {"comp.test", 1, printer, "Ann", "a1@x", "",
             articleText("Ann <ann@x>", "comp.test", printer, "a1@x", "Blank pages.\n")},
            {"comp.test", 2, printer, "Bob", "a2@x", "a1@x",
             articleText("Bob <bob@x>", "comp.test", "Re: " + printer, "a2@x",
                         "> Blank pages.\nToner?\n")},
            {"comp.test", 3, printer, "Cy", "a3@x", "a1@x a2@x",
             articleText("Cy <cy@x>", "comp.test", "Re: " + printer, "a3@x", "Yes.\n")},
            {"comp.test", 4, "Toner prices", "Dee", "a4@x", "a1@x a2@x a3@x",
             articleText("Dee <dee@x>", "comp.test", "Toner prices", "a4@x", "Dear.\n")},
            // 4 header lines, the empty line and 25 body lines: 30 lines.
            {"comp.test", 5, "Long one", "Eve", "b1@x", "",
             articleText("Eve <eve@x>", "comp.test", "Long one", "b1@x", bodyLines(25))},
            {"comp.test", 6, "Cross", "Fay", "c1@x", "",
             articleText("Fay <fay@x>", "comp.test,misc.two", "Cross", "c1@x", "Both.\n"), true},
            {"alt.quiet", 1, "Quiet", "Gus", "q1@x", "",
             articleText("Gus <gus@x>", "alt.quiet", "Quiet", "q1@x", "Hush.\n")},
            {"misc.two", 10, "Cross", "Fay", "c1@x", "",
             articleText("Fay <fay@x>", "comp.test,misc.two", "Cross", "c1@x", "Both.\n"), true},
            {"misc.two", 11, "Own", "Hal", "m1@x", "",
             articleText("Hal <hal@x>", "misc.two", "Own", "m1@x", "Mine.\n")},
        };
        writeStore({"comp.test", "alt.quiet", "misc.two"}, articles);
    }
    void writeNewsrc(const std::string& text) { std::ofstream(root / "home/kelp/newsrc") << text; }
    // The screen before the n-th key.
    std::vector<std::string> screenAt(size_t n) {
        EXPECT_LT(n, keys->screens.size());
        return n < keys->screens.size() ? keys->screens[n] : std::vector<std::string>(25);
    }
    // A list row's text as shown, from column 2.
    static std::string listRow(const std::vector<std::string>& screen, int r, int width = 76) {
        return trimmed(screen[size_t(1 + r)].substr(2, size_t(width)));
    }
};

TEST_F(NewsScreens, GroupListShowsCountsInNewsrcOrder) {
    writeNewsrc("misc.two:\ncomp.test:\nalt.quiet: 1\n");
    openNews();
    keys->pushKeys({KEY_ESC});
    showGroupList();
    auto screen = screenAt(0);
    EXPECT_EQ(screen[0].substr(1, 40), " Newsgroup" + std::string(23, ' ') + "Unread ");
    EXPECT_EQ(screen[1].substr(1, 40), " misc.two                             2 ");
    EXPECT_EQ(screen[2].substr(1, 40), " comp.test                            6 ");
    EXPECT_EQ(screen[3].substr(1, 40), " alt.quiet                              ");
    EXPECT_EQ(trimmed(screen[24]).substr(0, 30), " Space-Read  Enter-Read all  A");
    EXPECT_EQ(trimmed(screen[24]).substr(70), " Esc-Exit");
}

TEST_F(NewsScreens, GroupListTitleIsWholeOnWideScreens) {
    writeNewsrc("misc.two:\n");
    openNews();
    for (int width : {160, 191, 192, 200, 256, 400}) {
        stopConsole();
        auto backend = std::make_unique<RecordingBackend>(width, 25);
        keys = backend.get();
        startConsole(std::move(backend));
        keys->pushKeys({KEY_ESC});
        showGroupList();
        std::string title = screenAt(0)[0].substr(1, size_t(width / 2));
        EXPECT_EQ(title, " Newsgroup" + std::string(size_t(width / 2 - 17), ' ') + "Unread ")
            << "at " << width << " columns";
    }
}

TEST_F(NewsScreens, GroupRowTextCases) {
    openNews();
    UserGroup& g = group("comp.test");
    GroupRow row(g);
    char buffer[80];
    struct Case {
        int64_t unread;
        const char* text;
    } cases[] = {
        {0, "comp.test"},
        {7, "comp.test                            7"},
        {1234, "comp.test                         1234"},
    };
    for (const Case& c : cases) {
        g.setUnread(c.unread);
        EXPECT_EQ(trimmed(row.printOn(buffer)), c.text);
    }
}

TEST_F(NewsScreens, SpaceWalksThroughEveryGroupWithUnreadNews) {
    writeNewsrc("comp.test:\nalt.quiet: 1\nmisc.two:\n");
    openNews();
    // Space opens comp.test, Esc back; the cursor has moved on past alt.quiet to misc.two.
    keys->pushKeys({' ', KEY_ESC, ' ', KEY_ESC, ' ', KEY_ESC});
    showGroupList();
    ASSERT_GE(keys->screens.size(), 5u);
    EXPECT_NE(screenAt(1)[23].find(" comp.test "), std::string::npos);
    EXPECT_NE(screenAt(3)[23].find(" misc.two "), std::string::npos);
    // Space on the last group with news opens it again; the cursor stays.
    EXPECT_NE(screenAt(5)[23].find(" misc.two "), std::string::npos);
}

TEST_F(NewsScreens, ThreadOfEqualSubjectsAndAChangedSubject) {
    openNews();
    keys->pushKeys({' ', KEY_ESC, KEY_ESC});
    showGroupList();
    auto screen = screenAt(1);
    EXPECT_EQ(screen[0].substr(1, 78),
              " Subject                                                 From                 ");
    EXPECT_EQ(listRow(screen, 0, 55), "Printer help");
    EXPECT_EQ(listRow(screen, 1, 55), ".");
    EXPECT_EQ(listRow(screen, 2, 55), ".");
    EXPECT_EQ(listRow(screen, 3, 55), ">Toner prices");
    EXPECT_EQ(listRow(screen, 4, 55), "Long one");
    EXPECT_EQ(screen[1].substr(57, 20), "|Ann               |");
    EXPECT_EQ(screen[1][77], ' ');
    EXPECT_NE(screen[23].find("\xC0 comp.test \xC4"), std::string::npos);
}

TEST_F(NewsScreens, PagerEndLinesCountThreadAndUnread) {
    openNews();
    keys->pushKeys({' ', ' ', ' ', 'q', KEY_ESC, KEY_ESC});
    showGroupList();
    EXPECT_EQ(trimmed(screenAt(2)[6]), "--End of article--(3 more in thread, 5 unread)");
    EXPECT_EQ(trimmed(screenAt(3)[7]), "--End of article--(2 more in thread, 4 unread)");
    EXPECT_EQ(group("comp.test").unread(), 4);
    // Back in the article list the cursor row (the second article, read) is the top row.
    EXPECT_EQ(listRow(screenAt(4), 0, 55), ".");
    EXPECT_EQ(screenAt(4)[1][77], 'R');
    EXPECT_EQ(listRow(screenAt(4), 1, 55), ".");
    EXPECT_EQ(screenAt(4)[2][77], ' ');
    EXPECT_EQ(listRow(screenAt(4), 2, 55), ">Toner prices");
    EXPECT_EQ(screenAt(5)[1].substr(1, 40), " comp.test                            4 ");
}

TEST_F(NewsScreens, FirstPageOfALongArticle) {
    openNews();
    // Tab twice: to the second thread (the long article).
    keys->pushKeys({' ', KEY_TAB, ' ', ' ', 'q', KEY_ESC, KEY_ESC});
    showGroupList();
    auto first = screenAt(3);
    EXPECT_EQ(trimmed(first[0]), "From: Eve <eve@x>");
    EXPECT_EQ(trimmed(first[22]), "Body line 18");
    ASSERT_EQ(trimmed(first[23]).size(), 13u);
    EXPECT_EQ(first[23].substr(0, 9), "--More--(");
    auto second = screenAt(4);
    EXPECT_EQ(trimmed(second[0]), "Body line 19");
    EXPECT_EQ(trimmed(second[6]), "Body line 25");
    EXPECT_EQ(trimmed(second[7]), "--End of article--(5 unread)");
    EXPECT_EQ(trimmed(second[8]), "");
}

TEST_F(NewsScreens, NextKillAndCatchUp) {
    openNews();
    // n marks the first read and shows the second; k kills the rest of the printer thread and
    // shows the long article; Alt-C with yes closes both screens.
    keys->pushKeys({' ', ' ', 'n', 'k', KEY_ALT_C, 'y', KEY_ESC});
    showGroupList();
    EXPECT_EQ(trimmed(screenAt(3)[0]), "From: Bob <bob@x>");
    EXPECT_EQ(trimmed(screenAt(4)[0]), "From: Eve <eve@x>");
    EXPECT_EQ(group("comp.test").unread(), 0);
    EXPECT_EQ(screenAt(6)[1].substr(1, 40), " comp.test                              ");
    // The other group's count is the one loaded: it is counted again when it is opened.
    EXPECT_EQ(screenAt(6)[3].substr(1, 40), " misc.two                             2 ");
}

TEST_F(NewsScreens, CatchUpAnsweredNoChangesNothing) {
    openNews();
    keys->pushKeys({' ', KEY_ALT_C, 'n', KEY_ESC, KEY_ESC});
    showGroupList();
    EXPECT_EQ(group("comp.test").unread(), 6);
}

TEST_F(NewsScreens, CrossPostedArticleReadInOneGroupIsReadInTheOther) {
    writeNewsrc("comp.test:\nmisc.two:\n");
    openNews();
    // In comp.test go to the cross-posted article (last row) and read it.
    keys->pushKeys({' ', KEY_END, ' ', 'q', KEY_ESC, KEY_DOWN, KEY_ENTER, KEY_ESC, KEY_ESC});
    showGroupList();
    EXPECT_EQ(group("misc.two").unread(), 1);
    auto misc = screenAt(7);
    EXPECT_EQ(listRow(misc, 0, 55), "Cross");
    EXPECT_EQ(misc[1][77], 'R');
    EXPECT_EQ(misc[2][77], ' ');
    saveNewsrc(profile->newsrc, newsrcPath(*profile));
    EXPECT_EQ(readFile("home/kelp/newsrc"), "comp.test: 6\nmisc.two: 10\n");
}

TEST_F(NewsScreens, SubscribeInsertsBeforeTheCursorGroup) {
    writeNewsrc("alt.quiet!\ncomp.test:\nmisc.two:\n");
    openNews();
    keys->pushKeys({KEY_DOWN, KEY_INS, KEY_ENTER, KEY_ESC});
    showGroupList();
    auto dialog = screenAt(2);
    EXPECT_EQ(dialog[0].substr(43, 24), " Subscribe to newsgroup ");
    EXPECT_EQ(trimmed(dialog[1].substr(44, 35)), "alt.quiet");
    auto after = screenAt(3);
    EXPECT_EQ(trimmed(after[1].substr(2, 38)), "comp.test                            6");
    EXPECT_EQ(trimmed(after[2].substr(2, 38)), "alt.quiet                            1");
    EXPECT_EQ(trimmed(after[3].substr(2, 38)), "misc.two                             2");
    saveNewsrc(profile->newsrc, newsrcPath(*profile));
    EXPECT_EQ(readFile("home/kelp/newsrc"), "comp.test:\nalt.quiet:\nmisc.two:\n");
}

// A group whose articles span more numbers than the read bitmap holds is left out of the run:
// not listed, not offered for subscribing, and its newsrc line is written back as it was.
TEST_F(NewsScreens, AGroupLeftOutIsNotOfferedAndKeepsItsLine) {
    const Newsgroup* quiet = store->newsgroups.findByName("alt.quiet");
    ASSERT_NE(quiet, nullptr);
    std::string index = readFile("kelp/index/" + quiet->indexName);
    ASSERT_GE(index.size(), 8u);
    std::string header;
    putNumber(header, 1);
    putNumber(header, MAX_ARTNUM_RANGE + 10);
    std::ofstream(store->indexPath(*quiet), std::ios::binary) << header + index.substr(8);
    writeNewsrc("alt.quiet! 1-3\ncomp.test:\nmisc.two:\n");
    testing::internal::CaptureStderr();
    openNews();
    // Unsubscribed, it is found too wide only when the dialog needs to know.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    keys->pushKeys({KEY_INS, KEY_ESC});
    showGroupList();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "alt.quiet\n");
    for (const std::string& row : screenAt(1))
        EXPECT_EQ(row.find("Subscribe to newsgroup"), std::string::npos) << row;
    EXPECT_EQ(trimmed(screenAt(1)[1].substr(2, 38)), "comp.test                            6");
    saveNewsrc(profile->newsrc, newsrcPath(*profile));
    EXPECT_EQ(readFile("home/kelp/newsrc"), "alt.quiet! 1-3\ncomp.test:\nmisc.two:\n");
}

TEST_F(NewsScreens, UnsubscribeKeepsTheGroupInTheNewsrc) {
    writeNewsrc("comp.test:\nalt.quiet: 1\nmisc.two:\n");
    openNews();
    keys->pushKeys({KEY_END, KEY_DEL, KEY_HOME, KEY_ALT_U, KEY_ALT_U, KEY_ESC});
    showGroupList();
    EXPECT_EQ(trimmed(screenAt(2)[2].substr(2, 38)), "alt.quiet");
    EXPECT_EQ(trimmed(screenAt(2)[3].substr(2, 38)), "");
    EXPECT_EQ(trimmed(screenAt(5)[1].substr(2, 38)), "");
    saveNewsrc(profile->newsrc, newsrcPath(*profile));
    EXPECT_EQ(readFile("home/kelp/newsrc"), "comp.test!\nalt.quiet! 1\nmisc.two!\n");
}

TEST_F(NewsScreens, SaveThreadToFileAndFolder) {
    openNews();
    keys->pushKeys({' ', KEY_ALT_S});
    keys->pushText("thread.txt");
    keys->pushKeys({KEY_ENTER, KEY_HOME, KEY_ALT_O});
    keys->pushText("keep");
    keys->pushKeys({KEY_ENTER, KEY_ESC, KEY_ESC});
    showGroupList();
    std::string saved = readFile("home/news/thread.txt");
    EXPECT_NE(saved.find("Message-ID: <a1@x>"), std::string::npos);
    EXPECT_NE(saved.find("Message-ID: <a4@x>"), std::string::npos);
    EXPECT_EQ(saved.find("Message-ID: <b1@x>"), std::string::npos);
    std::string folder = readFile("home/mail/keep");
    EXPECT_NE(folder.find("X-Status: U\n"), std::string::npos);
    EXPECT_NE(folder.find("Message-ID: <a4@x>"), std::string::npos);
    EXPECT_EQ(group("comp.test").unread(), 2);
}

TEST_F(NewsScreens, PagerHiddenHeadersAndToggles) {
    profile->hiddenHeaders = {"Message-ID", "Newsgroups"};
    openNews();
    keys->pushKeys({' ', ' ', 'v', 'v', 'x', 'q', KEY_ESC, KEY_ESC});
    showGroupList();
    auto plain = screenAt(2);
    EXPECT_EQ(trimmed(plain[0]), "From: Ann <ann@x>");
    EXPECT_EQ(trimmed(plain[1]), "Subject: Printer help");
    auto all = screenAt(3);
    EXPECT_EQ(trimmed(all[1]), "Newsgroups: comp.test");
    EXPECT_EQ(trimmed(all[3]), "Message-ID: <a1@x>");
    auto rotated = screenAt(5);
    EXPECT_EQ(trimmed(rotated[1]), "Subject: Cevagre uryc");
    EXPECT_EQ(trimmed(rotated[3]), "Oynax cntrf.");
}

} // namespace

namespace {

TEST_F(NewsScreens, SubscribingFromAnEmptyListAppendsToTheNewsrc) {
    writeNewsrc("alt.quiet!\ncomp.test!\nmisc.two!\n");
    openNews();
    // Space, Enter, Del and Tab do nothing on an empty list; Ins offers all three groups.
    keys->pushKeys({' ', KEY_ENTER, KEY_DEL, KEY_TAB, KEY_INS, KEY_DOWN, KEY_ENTER, KEY_ESC});
    showGroupList();
    EXPECT_EQ(trimmed(screenAt(5)[2].substr(44, 35)), "comp.test");
    EXPECT_EQ(trimmed(screenAt(7)[1].substr(2, 38)), "comp.test                            6");
    saveNewsrc(profile->newsrc, newsrcPath(*profile));
    EXPECT_EQ(readFile("home/kelp/newsrc"), "alt.quiet!\nmisc.two!\ncomp.test:\n");
}

TEST_F(NewsScreens, SpaceOnAGroupWithoutNewsMovesOnOrStays) {
    writeNewsrc("alt.quiet: 1\ncomp.test: 1-6\nmisc.two:\n");
    openNews();
    // Space on alt.quiet (nothing unread) opens misc.two; afterwards the cursor stays there.
    keys->pushKeys({' ', KEY_ESC, KEY_UP, KEY_UP, KEY_TAB, KEY_SHIFT_TAB, KEY_ESC});
    showGroupList();
    EXPECT_NE(screenAt(1)[23].find(" misc.two "), std::string::npos);
    // Up twice puts the cursor on alt.quiet; Tab finds misc.two, Shift-Tab finds nothing before.
    EXPECT_EQ(session.currentGroup, &group("misc.two"));
}

TEST_F(NewsScreens, ListEdgesDelInsAltKAndTab) {
    writeNewsrc("comp.test: 1-4\n");
    openNews();
    // Two unread rows: the long article and the cross-post, each its own thread.
    keys->pushKeys(
        {' ', KEY_END, KEY_DEL, KEY_INS, KEY_TAB, KEY_HOME, KEY_ALT_K, KEY_ALT_K, KEY_ESC});
    showGroupList();
    // Del on the last unread row marks it and leaves the cursor there.
    EXPECT_EQ(screenAt(3)[2][77], 'R');
    // Ins sets it unread again: the count goes back up.
    EXPECT_EQ(screenAt(4)[2][77], ' ');
    // Alt-K on the last unread thread closes the list.
    EXPECT_EQ(screenAt(8)[1].substr(1, 40), " comp.test                              ");
    EXPECT_EQ(group("comp.test").unread(), 0);
}

TEST_F(NewsScreens, NextAndPreviousUnreadGroup) {
    writeNewsrc("comp.test:\nalt.quiet: 1\nmisc.two:\n");
    openNews();
    List rows;
    for (const char* name : {"comp.test", "alt.quiet", "misc.two"})
        rows.add(*new GroupRow(group(name)));
    for (const char* name : {"comp.test", "alt.quiet", "misc.two"})
        group(name).countUnread(*store, profile->readArticles);
    GroupListWindow list(rows);
    list.show();
    list.goToFirst();
    EXPECT_TRUE(list.nextUnreadGroup());
    EXPECT_EQ(list.currentIndex(), 2);
    EXPECT_FALSE(list.nextUnreadGroup());
    EXPECT_TRUE(list.previousUnreadGroup());
    EXPECT_EQ(list.currentIndex(), 0);
    // Esc typed during the walk stops it where it was; another key is dropped on the way.
    keys->typeAhead = true;
    keys->pushKeys({KEY_ESC});
    EXPECT_FALSE(list.nextUnreadGroup());
    EXPECT_EQ(list.currentIndex(), 0);
    keys->pushKeys({'x'});
    EXPECT_TRUE(list.nextUnreadGroup());
    EXPECT_EQ(keys->pendingKeys(), 0);
    list.hide();
}

} // namespace

namespace {

TEST_F(NewsScreens, FreeMemoryLineAndHelpTexts) {
    openNews();
    keys->pushKeys({' ', KEY_ALT_F, 'x', ' ', 'q', KEY_ESC, KEY_ESC});
    showGroupList();
    auto list = screenAt(1);
    // The left text from column 1, the right one ending in the second-to-last column.
    auto helpLine = [](const std::string& line, const std::string& left, const std::string& right) {
        EXPECT_EQ(line.substr(1, left.size()), left);
        EXPECT_EQ(line.substr(79 - right.size(), right.size() + 1), right + " ");
    };
    helpLine(list[24], "Space-Read  Alt-K-Kill thread  Alt-C-Catch up", "F1-Help  Esc-Group list");
    auto memory = screenAt(2);
    EXPECT_EQ(memory[1].substr(1, 9), "coreleft=");
    EXPECT_GT(std::stoull(memory[1].substr(10, 20)), 0u);
    // Any key puts back what was under it.
    EXPECT_EQ(screenAt(3)[1].substr(0, 14), list[1].substr(0, 14));
    helpLine(screenAt(4)[24], "Space-Next page  n-Next  k-Kill  l-Parts  V-Raw",
             "=-Article list  Esc-Group list");
}

} // namespace

namespace {

TEST_F(NewsScreens, PagerSaveWriteAndSaveToFolder) {
    openNews();
    keys->pushKeys({' ', KEY_DOWN, ' ', 's'});
    keys->pushText("one.txt");
    keys->pushKeys({KEY_ENTER, 'w', KEY_ENTER, 'm', 'o'});
    keys->pushText("box");
    keys->pushKeys({KEY_ENTER, 'q', KEY_ESC, KEY_ESC});
    showGroupList();
    // Write offers the last name again and appends the body only.
    EXPECT_EQ(readFile("home/news/one.txt"),
              articleText("Bob <bob@x>", "comp.test", "Re: Printer help", "a2@x",
                          "> Blank pages.\nToner?\n") +
                  "> Blank pages.\nToner?\n");
    EXPECT_NE(readFile("home/mail/box").find("Message-ID: <a2@x>"), std::string::npos);
    // m made it unread again; saving to the folder marked it read.
    EXPECT_EQ(group("comp.test").unread(), 5);
}

} // namespace
