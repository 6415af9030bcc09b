// The searches of the news screens, through the real program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/e2e/search_support.h"

namespace {

using NewsSearch = SearchRun;

const char* const newsrc = "kelp.search:\nalt.search.one:\nalt.search.two:\nmisc.alt.search:\n";

TEST_F(NewsSearch, GroupNamesForwardBackwardAndRepeat) {
    writeHome("kelp/newsrc", newsrc);
    start();
    ASSERT_TRUE(waitSelected(" kelp.search ")) << term->screenText();
    term->press("/");
    ASSERT_TRUE(term->waitForText("Search for: ")) << term->screenText();
    term->type("^ALT");
    ASSERT_TRUE(term->waitForText("Search for: ^ALT")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("Search for:")) << term->screenText();
    ASSERT_TRUE(waitSelected(" alt.search.one ")) << term->screenText();
    term->press(";");
    ASSERT_TRUE(waitSelected(" alt.search.two ")) << term->screenText();
    // misc.alt.search has alt only inside its name.
    term->press(";");
    noMatch();
    EXPECT_TRUE(waitSelected(" alt.search.two "));
    // A new backward search tests the cursor row first.
    term->press("?");
    ASSERT_TRUE(term->waitForText("Search for: ^ALT")) << term->screenText();
    term->press("Enter");
    // Keys typed while a search walks are dropped: wait for it to end.
    ASSERT_TRUE(term->waitForGone("Search for:")) << term->screenText();
    ASSERT_TRUE(term->waitQuiet());
    EXPECT_TRUE(waitSelected(" alt.search.two "));
    term->press(":");
    ASSERT_TRUE(waitSelected(" alt.search.one ")) << term->screenText();
    term->press(":");
    noMatch();
    EXPECT_TRUE(waitSelected(" alt.search.one "));
    quit();
}

TEST_F(NewsSearch, ArticlesBySubjectFromHeadersAndArticle) {
    writeHome("kelp/newsrc", newsrc);
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Printer help")) << term->screenText();
    ASSERT_TRUE(waitSelected("Printer help"));
    struct Case {
        int scope;
        bool matchCase;
        const char* pattern;
        const char* found; // the row text, or null for "No match found"
    } cases[] = {
        {0, false, "toner", "TONER PRICES"},  {0, true, "toner", nullptr},
        {0, true, "TONER", "TONER PRICES"},   {1, false, "young", "Marmots"},
        {2, false, "lagoon", "Printer help"}, // only in Organization
        {2, false, "zebra", nullptr},         // only in a body
        {3, false, "zebra", "TONER PRICES"},  {3, true, "Zebra", nullptr},
        {3, false, "platypus", "Marmots"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        term->press("Home");
        ASSERT_TRUE(waitSelected("Printer help"));
        articleSearch("/", c.scope, c.matchCase, c.pattern);
        if (c.found) {
            EXPECT_TRUE(waitSelected(c.found)) << term->screenText();
        } else {
            noMatch();
            EXPECT_TRUE(waitSelected("Printer help"));
        }
    }
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

TEST_F(NewsSearch, InvalidPatternShowsTheEngineMessage) {
    writeHome("kelp/newsrc", newsrc);
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Printer help"));
    term->press("Down");
    ASSERT_TRUE(waitSelected("TONER PRICES"));
    articleSearch("/", 3, false, "a)b");
    ASSERT_TRUE(term->waitForText("Badly placed parenthesis")) << term->screenText();
    term->press("Right");
    ASSERT_TRUE(term->waitForGone("Badly placed parenthesis"));
    EXPECT_TRUE(waitSelected("TONER PRICES"));
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

TEST_F(NewsSearch, SearchFromThePagerShowsTheFoundArticle) {
    writeHome("kelp/newsrc", newsrc);
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Printer help"));
    term->press("Space");
    ASSERT_TRUE(term->waitForText("From: Ann Example")) << term->screenText();
    articleSearch("/", 1, false, "young");
    ASSERT_TRUE(term->waitForText("From: Cy Young")) << term->screenText();
    EXPECT_EQ(rowOf("From: Cy Young"), 0);
    // Backward with the same pattern: nothing before it matches.
    term->press(":");
    noMatch();
    EXPECT_EQ(rowOf("From: Cy Young"), 0);
    term->press("q");
    ASSERT_TRUE(waitSelected("Marmots")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

TEST_F(NewsSearch, InArticleSearchOnWrappedAndHiddenLines) {
    ASSERT_TRUE(store.writeConfig("hide X-Secret\n"));
    writeHome("kelp/newsrc", newsrc);
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Marmots"));
    term->press("Down");
    term->press("Down");
    ASSERT_TRUE(waitSelected("Marmots"));
    term->press("Space");
    ASSERT_TRUE(term->waitForText("From: Cy Young")) << term->screenText();
    EXPECT_EQ(rowOf("platypus"), -1);
    // Letter case counts, so "Subject: Marmots" is passed over: the wrapped second screen line
    // of the long body line becomes the top line.
    pageSearch(true, "marmot");
    ASSERT_TRUE(term->waitForRowText(0, std::string(20, 'L') + "marmot")) << term->screenText();
    EXPECT_EQ(trimmed(term->rowText(1)), std::string(40, 'M'));
    term->press("G");
    ASSERT_TRUE(term->waitForRowText(0, "another marmot here")) << term->screenText();
    term->press("G");
    noMatch();
    EXPECT_EQ(trimmed(term->rowText(0)), "another marmot here");
    // Only in a hidden header: found once all headers are shown.
    pageSearch(true, "platypus");
    noMatch();
    term->press("v");
    ASSERT_TRUE(term->waitForText("X-Secret: platypus")) << term->screenText();
    EXPECT_NE(rowOf("X-Secret: platypus"), 0);
    term->press("g");
    ASSERT_TRUE(term->waitForText("Search for: platypus")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForRowText(0, "X-Secret: platypus")) << term->screenText();
    term->press("q");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

// A pattern that backtracks without end on a long line: Esc still stops the scan at once.
TEST_F(NewsSearch, EscInsideAnEndlessMatch) {
    writeHome("kelp/newsrc", newsrc);
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Slow line"));
    term->press("End");
    ASSERT_TRUE(waitSelected("Slow line"));
    term->press("Space");
    ASSERT_TRUE(term->waitForText("From: Dee Slow")) << term->screenText();
    // Each screen line is tested alone: the first one, 78 a's, x and q, never ends.
    pageSearch(false, "(a|aa)*q");
    ASSERT_TRUE(term->waitQuiet(300));
    EXPECT_EQ(rowOf("No match found"), -1);
    term->press("Esc");
    noMatch();
    EXPECT_EQ(rowOf("From: Dee Slow"), 0);
    // The list search too, over the texts, with its searching box.
    term->press("q");
    ASSERT_TRUE(waitSelected("Slow line"));
    term->press("Home");
    ASSERT_TRUE(waitSelected("Printer help"));
    articleSearch("/", 3, false, "(a|aa)*q", false);
    ASSERT_TRUE(term->waitForText("Searching...")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForGone("Searching...")) << term->screenText();
    noMatch();
    EXPECT_TRUE(waitSelected("Printer help"));
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

} // namespace

// A group of two thousand articles and a match only in the last one. Every other body is a line
// of 28 a's, an x and a q: the pattern, anchored at the line start, backtracks through every way
// of splitting the a's before it fails (tens of milliseconds an article), and the q it needs is
// there, so no quick test of the text can pass the article over. The walk would take minutes;
// Esc ends it long before it gets there.
class LargeGroupSearch : public SearchRun {
  protected:
    std::string messages() const override { return directory; }
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() /
                    ("kelp-search-large-" + std::to_string(getpid()));
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory + "/news");
        for (int i = 1; i <= 2001; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/news/%05d.txt", i);
            bool last = i == 2001;
            std::ofstream(directory + name)
                << "From: Writer " << i << " <w" << i << "@example.org>\n"
                << "Newsgroups: kelp.large\nSubject: " << (last ? "Last one" : "Article ") << i
                << "\nDate: Mon, 21 Dec 2026 10:00:00 +0000\nMessage-ID: <l" << i
                << "@example.org>\n\n"
                << (last ? std::string("aaaaq\n") : std::string(28, 'a') + "xq\n");
        }
        SearchRun::SetUp();
    }
    void TearDown() override { std::filesystem::remove_all(directory); }
    std::string directory;
};

TEST_F(LargeGroupSearch, EscStopsALongArticleSearch) {
    writeHome("kelp/newsrc", "kelp.large:\n");
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Article 1 ")) << term->screenText();
    ASSERT_TRUE(waitSelected("Article 1 "));
    articleSearch("/", 3, false, "^(a|aa)*q", false);
    ASSERT_TRUE(term->waitForText("Searching...")) << term->screenText();
    term->press("Esc");
    noMatch();
    EXPECT_TRUE(waitSelected("Article 1 ")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    quit();
}
