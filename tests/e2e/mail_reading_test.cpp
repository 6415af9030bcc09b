// Reading and filing mail through the real program: the notice, -m and -f, the pager's letters
// and the rewrite of the folder when its list closes.
#include <gtest/gtest.h>

#include "tests/e2e/mail_support.h"

namespace {

using MailReading = MailRun;

std::string lines(int count) {
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += "Line " + std::to_string(i) + "\n";
    return body;
}

// The fixtures differ in what the tests lean on: readOne and oldOne are short enough to show their
// end on the pager's first page, while newOne's 40 lines cannot fit on a 25-row screen. The fourth
// field is the stored status letter.
const MailMessage readOne{"Ann <ann@x.org>", "me@x.org", "Lunch", "R", "See you.\n"};
const MailMessage newOne{"Bob <bob@x.org>", "me@x.org", "Report", "N", lines(40)};
const MailMessage oldOne{"Cy <cy@x.org>", "me@x.org", "Plans", "O", "Soon.\n"};

struct NoticeCase {
    const char* name;
    std::string inbox; // bytes; "-" for no INBOX at all
    // "" means that the notice area must be blank, not that it goes unchecked.
    const char* notice;
};

TEST_F(MailReading, StartScreenNoticeFollowsTheInbox) {
    const NoticeCase cases[] = {
        {"new mail", folderBytes({readOne, newOne}), "You have new mail"},
        {"mail, none new", folderBytes({readOne, oldOne}), "You have mail"},
        // Damage hides nothing after it, here as in the list.
        {"first length 0", std::string(4, '\0') + folderBytes({newOne}), "You have new mail"},
        {"only an end mark", std::string(4, '\0'), ""},
        {"no inbox", "-", ""},
    };
    // All cases share one sandbox, so each puts INBOX into its own state before the program
    // starts. Otherwise it would inherit the previous case's folder.
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inbox == "-")
            std::remove(box.path("home/mail/INBOX").c_str());
        else
            ASSERT_TRUE(box.writeFile("home/mail/INBOX", c.inbox));
        // The news start: the group list leaves the start screen's right half showing.
        launch({});
        ASSERT_TRUE(term->waitForText("Press F1 for help")) << term->screenText();
        // Two cases expect no notice, so there is no text to wait for. The screen has to settle
        // before blank cells prove anything.
        ASSERT_TRUE(term->waitQuiet());
        // Compares the whole area up to the right edge, columns 44 to 79. "You have mail" is 13
        // characters, so 23 blanks must follow it. A notice longer than 36 would make the
        // subtraction wrap around, as strlen is unsigned.
        EXPECT_EQ(term->text(7, 44, 36), c.notice + std::string(36 - strlen(c.notice), ' '));
        term->press("Esc");
        waitExit();
    }
}

TEST_F(MailReading, NoticeIsWrittenAgainWhenInboxCloses) {
    writeFolder("INBOX", {newOne});
    // This folder sorts after INBOX, so Enter on the first row of the folder list opens INBOX.
    writeFolder("other", {readOne});
    startFolders();
    EXPECT_EQ(term->text(7, 44, 17), "You have new mail");
    // Reading INBOX rewrites its "N" as "O": the notice then says mail, not new mail.
    term->press("Enter");
    ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForRowText(0, " Folder")) << term->screenText();
    // The trailing blank matters: writing "You have mail" over "You have new mail" without
    // clearing the rest would leave "You have mailmail", which does not match.
    ASSERT_TRUE(term->waitForRowText(7, "You have mail ")) << term->screenText();
    term->press("Esc");
    waitExit();
}

TEST_F(MailReading, MinusMOpensTheInboxList) {
    writeFolder("INBOX", {readOne, newOne, oldOne});
    startInbox();
    EXPECT_EQ(term->text(0, 1, 78),
              " Subject                                                 From                 ");
    // A row's subject starts in column 2 and takes 55 cells, so the text is cut to that width and
    // its padding trimmed before comparing.
    EXPECT_EQ(trimmed(term->text(1, 2, 55)), "Lunch");
    EXPECT_EQ(trimmed(term->text(2, 2, 55)), "Report");
    EXPECT_EQ(statusOf(0), "R");
    EXPECT_EQ(statusOf(1), "N");
    EXPECT_EQ(statusOf(2), "O");
    EXPECT_EQ(term->text(23, 1, 7), " INBOX ");
    std::string help = term->rowText(24);
    EXPECT_NE(help.find("Space-Read  Del-Delete  Alt-M-Send mail"), std::string::npos) << help;
    EXPECT_NE(help.find("F1-Help  Esc-Folder list"), std::string::npos) << help;
    term->press("Esc");
    waitExit();
}

// One command line and the screen it must open: the folder list when folderList is true, the INBOX
// message list when false.
struct OptionCase {
    std::vector<std::string> arguments;
    bool folderList;
};

// The order of the options decides, not their mere presence. Letters bundled in one argument count
// from left to right, so "-mf" acts like "-m -f" and opens the folder list.
TEST_F(MailReading, TheLastOfMinusFAndMinusMDecides) {
    writeFolder("INBOX", {readOne});
    const OptionCase cases[] = {
        {{"-f"}, true},       {{"-m"}, false}, {{"-f", "-m"}, false},
        {{"-m", "-f"}, true}, {{"-mf"}, true},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        launch(c.arguments);
        if (c.folderList) {
            ASSERT_TRUE(term->waitForRowText(0, " Folder")) << term->screenText();
            EXPECT_EQ(term->text(0, 1, 40), " Folder" + std::string(24, ' ') + "Messages ");
            // The count is right-aligned under its heading: 38 cells from column 2 end in column
            // 39, the column of the final "s" of "Messages" in the row above.
            EXPECT_EQ(term->text(1, 2, 38), "INBOX" + std::string(32, ' ') + "1");
        } else {
            ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
        }
        term->press("Esc");
        waitExit();
    }
}

// Follows one session through four messages. A message becomes R once its end has been on screen,
// and n moves to the next one not yet R. The letters are checked in the list first and then in the
// folder written at exit.
TEST_F(MailReading, ReadingToTheEndSetsRAndNSkipsIt) {
    writeFolder("INBOX",
                {newOne, oldOne, readOne, {"Dee <d@x>", "me@x", "Later", "N", "Hi there\n"}});
    startInbox();
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Line 1")) << term->screenText();
    // With 40 body lines the end mark cannot be on the first page, so the message does not count
    // as read until Space brings up the rest.
    EXPECT_EQ(rowOf("--End of message--"), -1);
    term->press("Space");
    ASSERT_TRUE(term->waitForText("--End of message--")) << term->screenText();
    term->press("q");
    ASSERT_TRUE(term->waitForRowText(0, " Subject")) << term->screenText();
    EXPECT_EQ(statusOf(0), "R");
    term->press({"Enter"});
    ASSERT_TRUE(term->waitForText("Line 1")) << term->screenText();
    // A short message shows its end on the first page: Plans is read at once.
    term->press("n");
    ASSERT_TRUE(term->waitForText("Soon.")) << term->screenText();
    // n skips Lunch, read already, and lands on Later.
    term->press("n");
    ASSERT_TRUE(term->waitForText("Hi there")) << term->screenText();
    ASSERT_TRUE(term->waitForText("--End of message--")) << term->screenText();
    // Nothing unread is left after it: n goes back to the list.
    term->press("n");
    ASSERT_TRUE(term->waitForRowText(0, " Subject")) << term->screenText();
    // The cursor is still on Later, the message that n left, so Enter opens it again.
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Hi there")) << term->screenText();
    term->press("=");
    // Back in the list the cursor's message is on the top row.
    ASSERT_TRUE(term->waitForRowText(1, " Later ")) << term->screenText();
    // With Later on the top row the earlier messages are scrolled out of view. statusOf by subject
    // searches the screen alone and would return "?" for them, so Home comes first.
    term->press("Home");
    ASSERT_TRUE(term->waitForRowText(1, " Report ")) << term->screenText();
    EXPECT_EQ(statusOf("Report"), "R");
    EXPECT_EQ(statusOf("Plans"), "R");
    EXPECT_EQ(statusOf("Lunch"), "R");
    EXPECT_EQ(statusOf("Later"), "R");
    term->press("Esc");
    waitExit();
    // All four records end as R and keep their order. Lunch was R from the start, so its record is
    // expected unchanged.
    std::string expected = folderBytes({{"Bob <bob@x.org>", "me@x.org", "Report", "R", lines(40)},
                                        {"Cy <cy@x.org>", "me@x.org", "Plans", "R", "Soon.\n"},
                                        readOne,
                                        {"Dee <d@x>", "me@x", "Later", "R", "Hi there\n"}});
    EXPECT_EQ(folder("INBOX"), expected);
}

// In the pager d marks the message and moves on. On the last one there is nothing to move to, so
// the list comes back with that message on its top row.
TEST_F(MailReading, DOnTheLastMessageLeavesThePager) {
    writeFolder("INBOX", {readOne, oldOne});
    startInbox();
    term->press("End");
    // End changes no text that could be waited for by name, so the test waits for the screen to
    // settle before Enter opens the row under the cursor.
    ASSERT_TRUE(term->waitQuiet());
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Soon.")) << term->screenText();
    term->press("d");
    ASSERT_TRUE(term->waitForRowText(1, " Plans ")) << term->screenText();
    EXPECT_EQ(statusOf("Plans"), "D");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText("Delete mail messages?")) << term->screenText();
    term->press("n");
    waitExit();
}

// Runs the program twice on one folder. The first run declines the deletion, and what it stores is
// the input of the second run, which accepts it.
TEST_F(MailReading, DecliningAndAcceptingDeleteMailMessages) {
    const MailMessage unreadOne{"Eve <e@x>", "me@x", "Untouched", "", "Never opened.\n"};
    writeFolder("INBOX", {readOne, newOne, oldOne, unreadOne});
    std::string before = folder("INBOX");
    startInbox();
    // Del on the first two rows: both marked, the cursor moves on each time.
    term->press("Del");
    ASSERT_TRUE(term->waitQuiet());
    term->press("Del");
    ASSERT_TRUE(term->waitQuiet());
    EXPECT_EQ(statusOf(0), "D");
    EXPECT_EQ(statusOf(1), "D");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText("Delete mail messages?")) << term->screenText();
    term->press("n");
    waitExit();
    // Kept with the letter D; the message without a letter gets its stored blank, "U".
    std::string declined =
        folderBytes({{readOne.from, readOne.to, readOne.subject, "D", readOne.body},
                     {newOne.from, newOne.to, newOne.subject, "D", newOne.body},
                     oldOne});
    // The stored copy gains the line "X-Status: U", 12 bytes with its newline. The record is built
    // again from the new text because its length prefix grows by the same 12.
    MailMessage unreadStored = unreadOne;
    unreadStored.status = "U";
    std::string unreadRecord = record(messageText(unreadStored));
    EXPECT_EQ(folder("INBOX"), declined + unreadRecord);
    EXPECT_NE(folder("INBOX"), before);

    // Listed again with D, and the question comes again: this time yes.
    startInbox();
    EXPECT_EQ(statusOf(0), "D");
    EXPECT_EQ(statusOf(1), "D");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText("Delete mail messages?")) << term->screenText();
    term->press("y");
    waitExit();
    // Yes removes just the two records marked D. The other two keep their order and the bytes that
    // the first run wrote.
    EXPECT_EQ(folder("INBOX"), record(messageText(oldOne)) + unreadRecord);
}

// No message is opened here. Closing the list is enough to turn N into O, so a message counts as
// new for one session.
TEST_F(MailReading, AllNewFolderIsRewrittenWithOEvenUnread) {
    writeFolder("INBOX", {newOne, {"Dee <d@x>", "me@x", "Later", "N", "Hi\n"}});
    startInbox();
    term->press("Esc");
    waitExit();
    EXPECT_EQ(folder("INBOX"),
              folderBytes({{newOne.from, newOne.to, newOne.subject, "O", newOne.body},
                           {"Dee <d@x>", "me@x", "Later", "O", "Hi\n"}}));
}

// "archive" sorts before "INBOX", so Enter opens it. Its letters are R and O, which closing the
// list leaves alone; an N would be rewritten as O and change the bytes.
TEST_F(MailReading, FolderWithNothingChangedStaysByteForByte) {
    writeFolder("INBOX", {readOne});
    writeFolder("archive", {readOne, oldOne});
    std::string before = folder("archive");
    startFolders();
    term->press("Enter");
    ASSERT_TRUE(term->waitForRowText(23, " archive ")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForRowText(0, " Folder")) << term->screenText();
    term->press("Esc");
    waitExit();
    EXPECT_EQ(folder("archive"), before);
}

// Lunch starts as R and its end is on screen at once, yet m overrides both. The list shows an
// unread message as a blank, while the folder stores the letter "U".
TEST_F(MailReading, MarkUnreadInThePagerAndInTheList) {
    writeFolder("INBOX", {readOne, oldOne});
    startInbox();
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("--End of message--")) << term->screenText();
    term->press("m");
    term->press("q");
    ASSERT_TRUE(term->waitForRowText(0, " Subject")) << term->screenText();
    EXPECT_EQ(statusOf(0), " ");
    term->press("Esc");
    waitExit();
    EXPECT_EQ(
        folder("INBOX"),
        folderBytes({{readOne.from, readOne.to, readOne.subject, "U", readOne.body}, oldOne}));
}

TEST_F(MailReading, EmptyOtherFolderSaysSo) {
    writeFolder("INBOX", {readOne});
    // A file of zero bytes holds no records, but it is still listed as a folder.
    ASSERT_TRUE(box.writeFile("home/mail/empty", ""));
    startFolders();
    // "empty" sorts before "INBOX".
    EXPECT_EQ(term->text(1, 2, 5), "empty");
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Folder is empty")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("Folder is empty")) << term->screenText();
    term->press("Esc");
    waitExit();
}

// The mail directory exists, but holds nothing except the dot file from SetUp, which is not listed
// as a folder. Once the message is dismissed, the program ends by itself with status 0.
TEST_F(MailReading, NoFoldersAvailable) {
    launch({"-f"});
    ASSERT_TRUE(term->waitForText("No folders available")) << term->screenText();
    term->press("Enter");
    waitExit();
}

TEST_F(MailReading, MailOnlyRunsLeaveTheNewsrcAsItWas) {
    writeFolder("INBOX", {readOne, newOne});
    // The odd spacing and the line that names no group are deliberate: reading this file and
    // writing it back in a tidier form would change its bytes and fail the comparison.
    const std::string newsrc = "kelp.test: 1-5,7\nkelp.misc! 2\n  odd line\n";
    ASSERT_TRUE(box.writeFile("home/kelp/newsrc", newsrc));
    for (const char* option : {"-m", "-f"}) {
        SCOPED_TRACE(option);
        launch({option});
        ASSERT_TRUE(term->waitForText(option[1] == 'm' ? " INBOX " : " Folder"))
            << term->screenText();
        term->press("Esc");
        waitExit();
        EXPECT_EQ(box.readFile("home/kelp/newsrc"), newsrc);
        // No backup and no readart files may appear either. The second pass also sees whatever the
        // first left behind, as both use the same sandbox.
        EXPECT_FALSE(box.exists("home/kelp/newsrc.old"));
        EXPECT_FALSE(box.exists("home/kelp/readart.dir"));
        EXPECT_FALSE(box.exists("home/kelp/readart.pag"));
    }
}

} // namespace

namespace {

TEST_F(MailReading, PagerViewKeys) {
    addConfig("hide X-Status Message-ID\n");
    MailMessage longOne = newOne;
    // The first line is unlike the numbered ones, so its presence tells whether the top of the
    // body is on screen. Under rot13 "See" becomes "Frr" and "noon" becomes "abba".
    longOne.body = "See you at noon.\n" + lines(60);
    writeFolder("INBOX", {longOne});
    startInbox();
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("See you at noon.")) << term->screenText();
    EXPECT_EQ(rowOf("X-Status:"), -1);
    // x: the body through rot13 and back.
    term->press("x");
    ASSERT_TRUE(term->waitForText("Frr lbh ng abba.")) << term->screenText();
    term->press("x");
    ASSERT_TRUE(term->waitForText("See you at noon.")) << term->screenText();
    // v shows every header line, and again hides them.
    term->press("v");
    ASSERT_TRUE(term->waitForText("X-Status: N")) << term->screenText();
    term->press("v");
    ASSERT_TRUE(term->waitForGone("X-Status: N")) << term->screenText();
    // PgDn leaves the first line behind, PgUp and Home bring it back; Down scrolls one line.
    term->press("PgDn");
    ASSERT_TRUE(term->waitForGone("See you at noon.")) << term->screenText();
    term->press("PgUp");
    ASSERT_TRUE(term->waitForText("See you at noon.")) << term->screenText();
    // Kept as the reference for scrolling: one Down must change the top row, and one Up must
    // restore it exactly.
    std::string top = term->rowText(0);
    term->press("Down");
    ASSERT_TRUE(term->waitQuiet());
    EXPECT_NE(term->rowText(0), top);
    term->press("Up");
    ASSERT_TRUE(term->waitQuiet());
    EXPECT_EQ(term->rowText(0), top);
    term->press("PgDn");
    ASSERT_TRUE(term->waitForGone("See you at noon.")) << term->screenText();
    term->press("Home");
    ASSERT_TRUE(term->waitForText("See you at noon.")) << term->screenText();
    // Nothing was read to its end: the letter is only rewritten from N to O.
    term->press("Esc");
    // Esc in the pager ends the whole run, and the folder is still rewritten on the way out.
    waitExit();
    longOne.status = "O";
    EXPECT_EQ(folder("INBOX"), folderBytes({longOne}));
}

} // namespace

namespace {

// Pattern and direction carry over between the list and the pager. "Plans" matches two subjects,
// which gives the repeat a second message to find.
TEST_F(MailReading, SearchesFromTheListAndThePager) {
    const MailMessage third{"Dee <d@x>", "me@x", "Plans again", "O", "Later still.\n"};
    writeFolder("INBOX", {readOne, oldOne, third});
    startInbox();
    term->press("/");
    ASSERT_TRUE(term->waitForText("Search for: ")) << term->screenText();
    term->type("Plans");
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("Search for: ")) << term->screenText();
    // Enter opens the message under the cursor, so "Soon." proves that the search moved it.
    // Without a move, Lunch would open and show "See you."
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Soon.")) << term->screenText();
    // ; repeats the pattern from the pager and shows the match.
    term->press(";");
    ASSERT_TRUE(term->waitForText("Later still.")) << term->screenText();
    // Backward to the first message.
    term->press("?");
    ASSERT_TRUE(term->waitForText("Search for: ")) << term->screenText();
    term->type("Lunch");
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("See you.")) << term->screenText();
    // Lunch is the sole match and is already on screen. The repeat must report no match instead of
    // finding the same message again.
    term->press(";");
    ASSERT_TRUE(term->waitForText("No match found")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("No match found")) << term->screenText();
    term->press("q");
    ASSERT_TRUE(term->waitForRowText(1, " Lunch ")) << term->screenText();
    term->press("Esc");
    waitExit();
}

} // namespace
