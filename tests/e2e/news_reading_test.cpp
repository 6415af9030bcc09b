// The road of an article from the group list to the newsrc, through the real program.
#include <gtest/gtest.h>

#include "tests/e2e/news_support.h"

namespace {

// Adds one shortcut to NewsRun. The shortcut holds ASSERT macros, and a failed one returns only
// from the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test there as well.
class NewsReading : public NewsRun {
  protected:
    // From kelp.test, where it is the last article; kelp.misc carries it too.
    void openTheCrossPostedArticle() {
        // The newsrc has to be in place before start() launches the program. Listing kelp.test
        // first puts it under the cursor, so a single Space opens it.
        writeHome("kelp/newsrc", "kelp.test:\nkelp.misc:\n");
        start();
        term->press("Space");
        ASSERT_TRUE(term->waitForText("Printer help"));
        // End moves to the last article of the list and Space opens it in the pager, which marks
        // it read; the articles before it stay unread.
        term->press("End");
        term->press("Space");
        ASSERT_TRUE(term->waitForText("This article went to two groups.")) << term->screenText();
    }
};

// Box-drawing glyphs as the terminal shows them (UTF-8).
const std::string vertical = "\u2502";

// No newsrc is written here, so this is a first run. The expected strings cover fixed columns: the
// title is 10 + 23 + 7 = 40 wide, a group row 38 with the count at the right edge.
TEST_F(NewsReading, GroupListCountsUnreadArticles) {
    start();
    EXPECT_EQ(term->text(0, 1, 40), " Newsgroup" + std::string(23, ' ') + "Unread ");
    int test = rowOf(" kelp.test ");
    // The spaces around the name make it match as a whole word. Row 0 is the title and -1 means
    // not found, so the check for more than 0 rules out both.
    ASSERT_GT(test, 0) << term->screenText();
    EXPECT_EQ(term->text(test, 2, 38), "kelp.test                            6");
    EXPECT_EQ(term->text(rowOf(" kelp.misc "), 2, 38), "kelp.misc                            2");
    EXPECT_EQ(term->text(rowOf(" kelp.other "), 2, 38), "kelp.other                           1");
    EXPECT_NE(term->rowText(24).find("Space-Read  Enter-Read all"), std::string::npos);
    quit();
    // A first run subscribes every group and writes them all back.
    std::string newsrc = home("kelp/newsrc");
    EXPECT_NE(newsrc.find("kelp.test:\n"), std::string::npos) << newsrc;
    EXPECT_NE(newsrc.find("kelp.misc:\n"), std::string::npos) << newsrc;
}

// Opening a group and leaving it from its article list reads nothing, so kelp.test still has news
// when Space is pressed again. The walk must therefore move on by position, and not because the
// group before has been emptied.
TEST_F(NewsReading, SpaceWalksThroughEveryGroupWithNews) {
    writeHome("kelp/newsrc", "kelp.test:\nkelp.misc:\nkelp.other:\n");
    start();
    for (const char* group : {" kelp.test ", " kelp.misc ", " kelp.other "}) {
        term->press("Space");
        // Row 23 names the open group. Waiting for it, and for the group list after Esc, keeps a
        // key from reaching the wrong screen.
        ASSERT_TRUE(term->waitForRowText(23, group)) << term->screenText();
        term->press("Esc");
        ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    }
    quit();
}

// The first thread has four articles on rows 1 to 4. Reading two of them takes the group from 6
// unread to 4, and the end line, the group list and the newsrc must all agree on that.
TEST_F(NewsReading, ThreadMarksAndPagerEndLines) {
    writeHome("kelp/newsrc", "kelp.test:\nkelp.misc:\nkelp.other:\n");
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Printer help")) << term->screenText();
    EXPECT_EQ(term->text(1, 1, 14), " Printer help ");
    // The second and third articles show only a dot in place of a subject, while the fourth shows
    // its own, "Toner prices", behind the ">".
    EXPECT_EQ(trimmed(term->text(2, 1, 56)), " .");
    EXPECT_EQ(trimmed(term->text(3, 1, 56)), " .");
    EXPECT_EQ(trimmed(term->text(4, 1, 56)), " >Toner prices");
    // The subject column starts at column 1 and is 56 wide, so the separator stands at 1 + 56 =
    // 57.
    EXPECT_EQ(term->text(1, 57, 1), vertical);
    term->press("Space");
    // One article of four has been read, which leaves 3 in the thread, and 6 - 1 = 5 in the group.
    // The next Space takes both numbers down by one.
    ASSERT_TRUE(term->waitForText("--End of article--(3 more in thread, 5 unread)"))
        << term->screenText();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("--End of article--(2 more in thread, 4 unread)"))
        << term->screenText();
    // The quoted line of the second article in the quoted colour, the body in the body colour.
    int quoted = rowOf("> My printer");
    ASSERT_GT(quoted, 0);
    // attribute() takes the column first and then the row, the reverse of text(), which takes row,
    // column and width.
    EXPECT_EQ(term->attribute(0, quoted), 0x06);
    EXPECT_EQ(term->attribute(0, quoted + 2), 0x02);
    term->press("q");
    ASSERT_TRUE(term->waitForText("Subject")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    EXPECT_EQ(term->text(rowOf(" kelp.test "), 2, 38), "kelp.test                            4");
    quit();
    // Articles 1 and 2 are written as the range 1-2. The groups that were not opened keep their
    // lines and their order.
    EXPECT_EQ(home("kelp/newsrc"), "kelp.test: 1-2\nkelp.misc:\nkelp.other:\n");
}

// Losing the terminal in the middle of an article counts as a normal end: the exit status is 0,
// the one article read is recorded, and the newsrc from before the run is kept as newsrc.old.
TEST_F(NewsReading, AHangUpStillWritesWhatWasRead) {
    writeHome("kelp/newsrc", "kelp.test:\nkelp.misc:\nkelp.other:\n");
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Printer help")) << term->screenText();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("--End of article--(3 more in thread, 5 unread)"))
        << term->screenText();
    term->hangUp();
    ASSERT_TRUE(term->waitExit());
    EXPECT_EQ(term->exitStatus(), 0);
    EXPECT_EQ(home("kelp/newsrc"), "kelp.test: 1\nkelp.misc:\nkelp.other:\n");
    EXPECT_EQ(home("kelp/newsrc.old"), "kelp.test:\nkelp.misc:\nkelp.other:\n");
}

// A terminate request unwinds like a hang-up: the newsrc and the read-article database are
// written, and the program then ends as terminated.
TEST_F(NewsReading, TerminateStillWritesWhatWasReadIncludingCrossPosts) {
    ASSERT_NO_FATAL_FAILURE(openTheCrossPostedArticle());
    term->terminate();
    ASSERT_TRUE(term->waitExit());
    // 128 plus the signal number is the usual way to report death by a signal; SIGTERM is 15, so
    // this is 143. A hang-up, by contrast, ends with 0.
    EXPECT_EQ(term->exitStatus(), 128 + 15);
    EXPECT_FALSE(term->alternateScreen());
    EXPECT_NE(home("kelp/newsrc"), "kelp.test:\nkelp.misc:\n");

    // The old session has ended, so a new one is needed for the second run. The store is the same,
    // which is what lets the count below show what the first run saved.
    restart();
    start();
    // kelp.misc was never opened, yet its count is down from 2 to 1, because the article read in
    // kelp.test is also posted there.
    EXPECT_EQ(term->text(rowOf(" kelp.misc "), 2, 38), "kelp.misc                            1");
    quit();
}

TEST_F(NewsReading, FirstPageColoursHiddenHeadersAndToggles) {
    // The config is written before the launch. Of the hidden headers, Date is the one the test
    // follows: absent at first, shown after v, gone after the second v.
    ASSERT_TRUE(store.writeConfig("hide Path Organization Date\n"));
    writeHome("kelp/newsrc", "kelp.test:\n");
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Printer help"));
    // Tab skips the rest of the printer thread and lands on the long article, the fifth of six;
    // 5/6 is 83 percent.
    term->press("Tab");
    // The search for the next thread polls the keyboard: wait for it before the next key.
    ASSERT_TRUE(term->waitForRowText(23, " 83%")) << term->screenText();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("--More--(")) << term->screenText();
    int more = rowOf("--More--(");
    EXPECT_EQ(more, 23);
    std::string status = trimmed(term->rowText(more));
    // "--More--(" is 9 characters long, so four are left for the position and the closing bracket.
    // Column 20, tested below, therefore lies beyond the status text and must have the plain body
    // colour.
    ASSERT_EQ(status.size(), 13u) << status;
    EXPECT_EQ(term->attribute(0, more), 0x20);
    EXPECT_EQ(term->attribute(20, more), 0x02);
    EXPECT_EQ(rowOf("Date:"), -1);
    int from = rowOf("From: Eve");
    ASSERT_GE(from, 0);
    EXPECT_EQ(term->attribute(0, from), 0x03);
    // The header name and its value have different colours. "From: " is 6 characters, so column 6
    // is the first of the value; for "Subject: " it is column 9.
    EXPECT_EQ(term->attribute(6, from), 0x09);
    int subject = rowOf("Subject: A long article");
    ASSERT_GE(subject, 0);
    EXPECT_EQ(term->attribute(9, subject), 0x07);
    term->press("v");
    ASSERT_TRUE(term->waitForText("Date: ")) << term->screenText();
    term->press("v");
    ASSERT_TRUE(term->waitForGone("Date: "));
    // x shifts each letter by thirteen places, A to N, and leaves the header name as it is. A
    // second press brings the text back.
    term->press("x");
    ASSERT_TRUE(term->waitForText("Subject: N ybat negvpyr")) << term->screenText();
    term->press("x");
    ASSERT_TRUE(term->waitForText("Subject: A long article"));
    term->press("Space");
    // This article is a thread of its own, so the end line has no "more in thread" part, only 6 -
    // 1 = 5 unread.
    ASSERT_TRUE(term->waitForText("--End of article--(5 unread)")) << term->screenText();
    term->press("PgUp");
    ASSERT_TRUE(term->waitForText("--More--("));
    term->press("q");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

TEST_F(NewsReading, NextKillAndCatchUp) {
    writeHome("kelp/newsrc", "kelp.test:\nkelp.misc:\n");
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Printer help"));
    term->press("Space");
    ASSERT_TRUE(term->waitForText("From: Ann"));
    term->press("n");
    ASSERT_TRUE(term->waitForText("From: Bob")) << term->screenText();
    // k drops what is left of the printer thread, so the pager goes from its second article
    // straight to Eve's, the first of the next thread.
    term->press("k");
    ASSERT_TRUE(term->waitForText("From: Eve")) << term->screenText();
    term->press("Alt-c");
    ASSERT_TRUE(term->waitForText("Mark all articles as read?")) << term->screenText();
    term->press("y");
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    // A group with nothing unread has a blank where the count would be, so only the name is left
    // after trimming.
    EXPECT_EQ(trimmed(term->text(rowOf(" kelp.test "), 2, 38)), "kelp.test");
    quit();
    EXPECT_EQ(home("kelp/newsrc"), "kelp.test: 1-6\nkelp.misc:\n");
}

TEST_F(NewsReading, SubscribeAndUnsubscribeOrderTheNewsrc) {
    writeHome("kelp/newsrc", "kelp.other!\nkelp.test:\nkelp.misc:\n");
    start();
    EXPECT_EQ(rowOf(" kelp.other "), -1);
    // Down moves to kelp.misc on row 2. The new group goes in at the cursor, which is why
    // kelp.other ends up on row 2 and kelp.misc moves to row 3.
    term->press("Down");
    term->press("Ins");
    ASSERT_TRUE(term->waitForText(" Subscribe to newsgroup ")) << term->screenText();
    // The dialog offers the groups not subscribed, sorted: junk comes first.
    EXPECT_EQ(term->text(1, 44, 4), "junk");
    // The start of a name is enough: the dialog finds kelp.other from "kelp.o".
    term->type("kelp.o");
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone(" Subscribe to newsgroup ")) << term->screenText();
    ASSERT_TRUE(term->waitForText(" kelp.other ")) << term->screenText();
    EXPECT_EQ(rowOf(" kelp.test "), 1);
    EXPECT_EQ(rowOf(" kelp.other "), 2);
    EXPECT_EQ(rowOf(" kelp.misc "), 3);
    term->press("Home");
    term->press("Del");
    ASSERT_TRUE(term->waitForGone(" kelp.test ")) << term->screenText();
    quit();
    // An unsubscribed group keeps its place in the file and only changes its colon to an
    // exclamation mark. kelp.other moves to where it was inserted.
    EXPECT_EQ(home("kelp/newsrc"), "kelp.test!\nkelp.other:\nkelp.misc:\n");
    EXPECT_EQ(home("kelp/newsrc.old"), "kelp.other!\nkelp.test:\nkelp.misc:\n");
}

TEST_F(NewsReading, CrossPostedArticleReadInOneGroupIsReadInTheOther) {
    ASSERT_NO_FATAL_FAILURE(openTheCrossPostedArticle());
    term->press("q");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    // Home and then Down put the cursor on kelp.misc wherever it stood after the return.
    term->press("Home");
    term->press("Down");
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Misc one")) << term->screenText();
    // Only the unread article is listed: the cross-posted one counts as read here.
    EXPECT_EQ(rowOf("Cross posted news"), -1);
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();

    // The next run counts it read in both groups.
    restart();
    start();
    // One article was read, but it counts in both groups: 6 - 1 = 5 and 2 - 1 = 1. Listing "Misc
    // one" without opening it left it unread.
    EXPECT_EQ(term->text(rowOf(" kelp.test "), 2, 38), "kelp.test                            5");
    EXPECT_EQ(term->text(rowOf(" kelp.misc "), 2, 38), "kelp.misc                            1");
    term->press("Down");
    // Enter lists read articles too, where Space lists the unread ones, so the cross-posted
    // article is back, with R in the status column.
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Cross posted news")) << term->screenText();
    int cross = rowOf("Cross posted news");
    EXPECT_EQ(term->text(cross, 77, 1), "R");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    quit();
}

TEST_F(NewsReading, SaveThreadToFileAndFolder) {
    writeHome("kelp/newsrc", "kelp.test:\n");
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Printer help"));
    term->press("Alt-s");
    ASSERT_TRUE(term->waitForText("Save thread to: ")) << term->screenText();
    term->type("printer.txt");
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("Save thread to: "));
    // Home returns to the printer thread, so that both saves work on the same four articles.
    term->press("Home");
    term->press("Alt-o");
    ASSERT_TRUE(term->waitForText("Save thread to folder: ")) << term->screenText();
    term->type("printing");
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("Save thread to folder: "));
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup"));
    // Saving marks the thread read without opening it: 6 - 4 = 2.
    EXPECT_EQ(term->text(rowOf(" kelp.test "), 2, 38), "kelp.test                            2");
    quit();
    // The two bare names land in different directories: files under news, folders under mail.
    std::string saved = home("news/printer.txt");
    EXPECT_NE(saved.find("Message-ID: <a1@example.org>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Toner is expensive these days."), std::string::npos);
    // The long article belongs to another thread, so finding it here would mean that more than the
    // thread was saved.
    EXPECT_EQ(saved.find("A long article"), std::string::npos);
    std::string folder = home("mail/printing");
    EXPECT_NE(folder.find("X-Status: U\n"), std::string::npos);
    EXPECT_NE(folder.find("Message-ID: <a4@example.org>"), std::string::npos);
}

} // namespace

namespace {

// Goes from 80 x 25 up to 100 x 30 and down to 80 x 24, with a key after each change. No page
// layout is compared; the pager has to go on taking keys, and the way out has to end with status
// 0.
TEST_F(NewsReading, ResizingWhileReadingDoesNotBreakTheRun) {
    writeHome("kelp/newsrc", "kelp.test:\n");
    start();
    term->press("Space");
    ASSERT_TRUE(term->waitForText("Printer help"));
    term->press("Space");
    ASSERT_TRUE(term->waitForText("--End of article--"));
    term->resize(100, 30);
    term->press("Down");
    // Lets the redraw finish before the size changes again.
    ASSERT_TRUE(term->waitQuiet());
    term->resize(80, 24);
    term->press("Up");
    ASSERT_TRUE(term->waitQuiet());
    term->press("q");
    ASSERT_TRUE(term->waitForText("Subject")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    quit();
}

} // namespace
