// The article and in-article searches in a mail folder's message list and pager, through the
// real program: the same search state and forms as news, on the folder's records.
#include <gtest/gtest.h>

#include "tests/e2e/mail_support.h"
#include "tests/e2e/search_support.h"

namespace {

using namespace search_keys;

// Each test starts from a freshly written INBOX whose three records are built so that every search
// word sits in a known place: lagoon only in Bob's To line, zebra only in Cy's body. Changing a
// record can move a match into another scope and change what the cases below prove.
class MailSearch : public MailRun {
  protected:
    void SetUp() override {
        MailRun::SetUp();
        // Order matters, since the tests expect Lunch first and Marmots last. Cy's long line is
        // 200 characters: at 80 columns its second screen line holds the last 20 L's, marmot and
        // 54 M's, which the pager test looks for.
        writeFolder("INBOX", {{"Ann <ann@x.org>", "me@x.org", "Lunch", "R", "See you at noon.\n"},
                              {"Bob Jones <bob@x.org>", "treasurer@lagoon.org", "REPORT DUE", "R",
                               "Numbers attached.\n"},
                              {"Cy Young <cy@x.org>", "me@x.org", "Marmots", "R",
                               std::string(100, 'L') + "marmot" + std::string(94, 'M') +
                                   "\nthe zebra keeper\nanother marmot here\n"}});
    }
};

TEST_F(MailSearch, MessageListByScopeAndLetterCase) {
    startInbox();
    ASSERT_TRUE(waitSelected(*term, " Lunch ")) << term->screenText();
    struct Case {
        int scope;
        bool matchCase;
        const char* pattern;
        const char* found; // the row's subject, or null for "No match found"
    } cases[] = {
        {0, false, "report", " REPORT DUE "},
        {0, true, "report", nullptr},
        {1, false, "young", " Marmots "},
        {2, false, "lagoon", " REPORT DUE "}, // only in the To line
        {2, false, "zebra", nullptr},
        {3, false, "zebra", " Marmots "},
        {3, true, "Zebra", nullptr},
    };
    // A successful case must land on a row other than Lunch, so a search that did nothing cannot
    // pass. Going back with Home each time matters because a search runs on from the cursor: left
    // on Marmots, the next "/" would miss Bob's row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        term->press("Home");
        ASSERT_TRUE(waitSelected(*term, " Lunch "));
        articleSearch(*term, "/", c.scope, c.matchCase, c.pattern);
        if (c.found) {
            EXPECT_TRUE(waitSelected(*term, c.found)) << term->screenText();
        } else {
            noMatch(*term);
            EXPECT_TRUE(waitSelected(*term, " Lunch "));
        }
    }
    // ';' goes on from the cursor with the last pattern and settings; '?' asks again.
    term->press("Home");
    ASSERT_TRUE(waitSelected(*term, " Lunch "));
    // Ann's body holds noon, and a new search tests the cursor row first, so the selection stays
    // on Lunch. The first ";" then starts after that row, skips Bob, who has neither word, and
    // stops at Marmots; the second finds nothing further down.
    articleSearch(*term, "/", 3, false, "marmot|noon");
    EXPECT_TRUE(waitSelected(*term, " Lunch "));
    term->press(";");
    EXPECT_TRUE(waitSelected(*term, " Marmots ")) << term->screenText();
    term->press(";");
    noMatch(*term);
    term->press("Esc");
    waitExit();
}

TEST_F(MailSearch, MailPagerSearchesTheListAndItsOwnLines) {
    startInbox();
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("From: Ann <ann@x.org>")) << term->screenText();
    // Searching by sender from inside an open message replaces it with the found one, whose From
    // line must then be the top row.
    articleSearch(*term, "/", 1, false, "young");
    ASSERT_TRUE(term->waitForText("From: Cy Young <cy@x.org>")) << term->screenText();
    EXPECT_EQ(rowOf("From: Cy Young"), 0);
    // With letter case counting, "Subject: Marmots" is passed over and the match is in the body.
    // The page starts at the wrapped screen line holding the match, not at the start of the long
    // line.
    pageSearch(*term, true, "marmot");
    ASSERT_TRUE(term->waitForRowText(0, std::string(20, 'L') + "marmot")) << term->screenText();
    term->press("G");
    ASSERT_TRUE(term->waitForRowText(0, "another marmot here")) << term->screenText();
    // The third marmot does not exist, and a failed repeat must leave the page where it was.
    term->press("G");
    noMatch(*term);
    EXPECT_EQ(trimmed(term->rowText(0)), "another marmot here");
    // The list selection has followed the search made in the pager: it was on Lunch when the
    // message was opened and is on Marmots now.
    term->press("q");
    ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
    EXPECT_TRUE(waitSelected(*term, " Marmots "));
    term->press("Esc");
    waitExit();
}

// The reply lists' message lists are searched the same way, in the reply area's files.
TEST_F(MailSearch, QueuedMessagesOfAReplyList) {
    std::string mail = record("From: tester@example.org (Test User)\nTo: alice@example.com\n"
                              "Subject: First letter\n\nHello Alice, the first body line.\n") +
                       record("From: tester@example.org (Test User)\nTo: bob@example.com\n"
                              "Subject: Second letter\n\nHello Bob, about the otters.\n");
    ASSERT_TRUE(box.writeFile("home/replies/mail", mail));
    launch({});
    ASSERT_TRUE(term->waitForText("Newsgroup")) << term->screenText();
    term->press("Alt-r");
    ASSERT_TRUE(term->waitForRowText(0, " Reply")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("First letter")) << term->screenText();
    ASSERT_TRUE(waitSelected(*term, "First letter"));
    // To is the second header line of each record, so "^" has to match at the start of a line
    // within the headers, not just at the start of the message.
    articleSearch(*term, "/", 2, false, "^to: bob");
    EXPECT_TRUE(waitSelected(*term, "Second letter")) << term->screenText();
    // Backward from Second letter: only the first message's body has "Alice, the", matched without
    // regard to case.
    articleSearch(*term, "?", 3, false, "alice, the");
    EXPECT_TRUE(waitSelected(*term, "First letter")) << term->screenText();
    // The word is in Bob's body alone, so the header scope fails and the same pattern in scope 3
    // then succeeds from the same row.
    articleSearch(*term, "/", 2, false, "otters");
    noMatch(*term);
    articleSearch(*term, "/", 3, false, "otters");
    EXPECT_TRUE(waitSelected(*term, "Second letter")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForRowText(0, " Reply")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForGone(" Reply")) << term->screenText();
    term->press("Esc");
    waitExit();
}

} // namespace
