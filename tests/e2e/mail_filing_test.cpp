// Filing mail through the real program: saving to folders and files, deleting folders, the
// sent folders' To column and the shell key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "tests/e2e/mail_support.h"

namespace {

using MailFiling = MailRun;

const MailMessage lunch{"Ann <ann@x.org>", "me@x.org", "Lunch", "R", "See you.\n"};
const MailMessage plans{"Cy <cy@x.org>", "me@x.org", "Plans", "O", "Soon.\nVery soon.\n"};

TEST_F(MailFiling, SaveToFolderAndItsCountInTheFolderList) {
    writeFolder("INBOX", {lunch, plans});
    startFolders();
    EXPECT_EQ(trimmed(term->text(1, 2, 38)), "INBOX" + std::string(32, ' ') + "2");
    term->press("Enter");
    ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
    term->press("Down");
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Very soon.")) << term->screenText();
    term->press("o");
    ASSERT_TRUE(term->waitForText("Save to folder: ")) << term->screenText();
    term->type("keep");
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("Save to folder: ")) << term->screenText();
    // Alt-O in the list saves the first message too; both end up marked D.
    term->press("q");
    ASSERT_TRUE(term->waitForRowText(0, " Subject")) << term->screenText();
    term->press("Home");
    ASSERT_TRUE(term->waitForRowText(1, " Lunch ")) << term->screenText();
    term->press("Alt-o");
    ASSERT_TRUE(term->waitForText("Save to folder: keep")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("Save to folder: ")) << term->screenText();
    ASSERT_TRUE(term->waitQuiet());
    EXPECT_EQ(statusOf("Lunch"), "D");
    EXPECT_EQ(statusOf("Plans"), "D");
    term->press("Esc");
    ASSERT_TRUE(term->waitForText("Delete mail messages?")) << term->screenText();
    term->press("y");
    // The new folder appears in the list with its count; INBOX is empty now.
    ASSERT_TRUE(term->waitForRowText(2, " keep ")) << term->screenText();
    EXPECT_EQ(trimmed(term->text(1, 2, 38)), "INBOX");
    EXPECT_EQ(trimmed(term->text(2, 2, 38)), "keep" + std::string(33, ' ') + "2");
    term->press("Esc");
    waitExit();
    EXPECT_EQ(folder("INBOX"), "");
    // Appended in the order saved, each with the stored blank letter.
    MailMessage a = plans, b = lunch;
    a.status = b.status = "U";
    EXPECT_EQ(folder("keep"), folderBytes({a, b}));
    EXPECT_EQ(box.mode("home/mail/keep"), 0600);
}

TEST_F(MailFiling, DeleteFolderAsksAndRemovesTheFile) {
    writeFolder("INBOX", {lunch});
    writeFolder("archive", {plans});
    writeFolder("zoo", {plans, lunch});
    startFolders();
    EXPECT_EQ(term->text(1, 2, 7), "archive");
    EXPECT_EQ(term->text(3, 2, 3), "zoo");
    // Declined: nothing happens.
    term->press("Del");
    ASSERT_TRUE(term->waitForText("Delete folder?")) << term->screenText();
    term->press("n");
    ASSERT_TRUE(term->waitForGone("Delete folder?")) << term->screenText();
    EXPECT_TRUE(box.exists("home/mail/archive"));
    // The last row: deleted, the cursor goes to the new last row.
    term->press("End");
    term->press("Del");
    ASSERT_TRUE(term->waitForText("Delete folder?")) << term->screenText();
    term->press("y");
    ASSERT_TRUE(term->waitForGone(" zoo ")) << term->screenText();
    EXPECT_FALSE(box.exists("home/mail/zoo"));
    term->press("Del");
    ASSERT_TRUE(term->waitForText("Delete folder?")) << term->screenText();
    term->press("y");
    ASSERT_TRUE(term->waitForGone("INBOX ")) << term->screenText();
    EXPECT_FALSE(box.exists("home/mail/INBOX"));
    EXPECT_TRUE(box.exists("home/mail/archive"));
    EXPECT_EQ(term->text(1, 2, 7), "archive");
    EXPECT_EQ(trimmed(term->text(2, 2, 38)), "");
    term->press("Esc");
    waitExit();
}

TEST_F(MailFiling, SentFoldersShowTheToColumn) {
    addConfig("sent-mail outbox\nsent-news posted\n");
    const MailMessage toBob{"Me <me@x.org>", "Bob <bob@x.org>", "Invoice", "R", "Paid.\n"};
    MailMessage posted{"Me <me@x.org>", "", "Question", "R", "Why?\n"};
    posted.newsgroups = "comp.misc";
    writeFolder("INBOX", {lunch});
    // Named like the settings in another letter case.
    writeFolder("OutBox", {toBob});
    writeFolder("Posted", {posted});
    startFolders();
    const std::string toTitle = " Subject" + std::string(43, ' ') + "To" + std::string(25, ' ');
    struct Case {
        const char* folder;
        const char* recipient;
    } cases[] = {{"OutBox", "Bob <bob@x.org>"}, {"Posted", "comp.misc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        term->press("Down");
        term->press("Enter");
        ASSERT_TRUE(term->waitForRowText(23, std::string(" ") + c.folder + " "))
            << term->screenText();
        EXPECT_EQ(term->text(0, 1, 78), toTitle);
        EXPECT_EQ(trimmed(term->text(1, 2, 49)), c.folder[0] == 'O' ? "Invoice" : "Question");
        EXPECT_EQ(term->text(1, 51, 1), "\u2502");
        EXPECT_EQ(trimmed(term->text(1, 52, 24)), c.recipient);
        EXPECT_EQ(term->text(1, 76, 1), "\u2502");
        EXPECT_EQ(term->text(1, 77, 1), "R");
        term->press("Esc");
        ASSERT_TRUE(term->waitForRowText(0, " Folder")) << term->screenText();
    }
    // INBOX keeps the From column.
    term->press("Home");
    term->press("Enter");
    ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
    EXPECT_NE(term->rowText(0).find(" From "), std::string::npos);
    term->press("Esc");
    ASSERT_TRUE(term->waitForRowText(0, " Folder")) << term->screenText();
    term->press("Esc");
    waitExit();
}

TEST_F(MailFiling, ShellKeyHandsTheTerminalOverAndRestoresTheScreen) {
    writeFolder("INBOX", {lunch, plans});
    // A shell that needs the terminal back in its normal mode: it reads a whole line.
    const std::string script = box.path("fake-shell");
    ASSERT_TRUE(box.writeFile("fake-shell", "#!/bin/sh\n"
                                            "echo IN-THE-SHELL\n"
                                            "read line\n"
                                            "echo \"$0 $line\" >> \"$HOME/shell.log\"\n"));
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    harness::Environment shell{{"SHELL", script}, {"COMSPEC", ""}};
    struct Place {
        const char* name;
        std::vector<const char*> keys; // from the folder list
        const char* back;              // text on the screen before and after
        int row;
    } places[] = {
        {"folder list", {}, " Folder", 0},
        {"message list", {"Enter"}, " INBOX ", 23},
        {"mail pager", {"Enter", "Enter"}, "See you.", -1},
    };
    int runs = 0;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        startFolders(shell);
        for (const char* key : place.keys) {
            term->press(key);
            ASSERT_TRUE(term->waitQuiet());
        }
        ASSERT_TRUE(place.row < 0 ? term->waitForText(place.back)
                                  : term->waitForRowText(place.row, place.back))
            << term->screenText();
        std::string before = term->screenText();
        term->press("!");
        ASSERT_TRUE(term->waitForText("IN-THE-SHELL")) << term->screenText();
        EXPECT_FALSE(term->alternateScreen());
        term->type("done");
        term->press("Enter");
        ASSERT_TRUE(term->waitForGone("IN-THE-SHELL")) << term->screenText();
        ASSERT_TRUE(term->waitQuiet());
        EXPECT_TRUE(term->alternateScreen());
        EXPECT_EQ(term->screenText(), before);
        ++runs;
        std::string log = box.readFile("home/shell.log");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), runs);
        term->press("Esc");
        if (place.keys.size() > 0) {
            // Esc from the list or pager goes back to the folder list.
            ASSERT_TRUE(term->waitForRowText(0, " Folder")) << term->screenText();
            term->press("Esc");
        }
        waitExit();
    }
    std::string log = box.readFile("home/shell.log");
    EXPECT_NE(log.find(script + " done\n"), std::string::npos) << log;
}

TEST_F(MailFiling, SaveAndWriteToRelativeAndAbsoluteNames) {
    writeFolder("INBOX", {plans});
    const std::string absolute = box.path("out/body.txt");
    ASSERT_TRUE(box.writeFile("out/.dir", ""));
    startInbox();
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Very soon.")) << term->screenText();
    // Save (header and body) to a relative name: under HOME/news. Twice: appended twice.
    for (int i = 0; i < 2; ++i) {
        term->press("s");
        ASSERT_TRUE(term->waitForText("Save to: ")) << term->screenText();
        if (i == 0) term->type("saved.txt");
        term->press("Enter");
        ASSERT_TRUE(term->waitForGone("Save to: ")) << term->screenText();
    }
    // Write (body only) to an absolute name.
    term->press("w");
    ASSERT_TRUE(term->waitForText("Write to: saved.txt")) << term->screenText();
    // The name offered again is replaced by the first character typed.
    term->type(absolute);
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("Write to: ")) << term->screenText();
    // A target that cannot be opened is reported.
    term->press("w");
    ASSERT_TRUE(term->waitForText("Write to: ")) << term->screenText();
    term->type("/nonexistent-dir/x");
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Cannot write file /nonexistent-dir/x")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("Cannot write file")) << term->screenText();
    term->press("q");
    ASSERT_TRUE(term->waitForRowText(0, " Subject")) << term->screenText();
    term->press("Esc");
    waitExit();
    std::string whole = messageText(plans);
    EXPECT_EQ(box.readFile("home/news/saved.txt"), whole + whole);
    EXPECT_EQ(box.readFile("out/body.txt"), plans.body);
    // Saving to files marks nothing: the message is only read.
    MailMessage read = plans;
    read.status = "R";
    EXPECT_EQ(folder("INBOX"), folderBytes({read}));
}

} // namespace

namespace {

TEST_F(MailFiling, EmptyInboxStartsALetterAndTheComposeKeysReachTheForms) {
    // No INBOX at all reads as empty: -m goes straight to the " Mail " form.
    launch({"-m"});
    ASSERT_TRUE(term->waitForText(" Mail ")) << term->screenText();
    term->press("Esc");
    waitExit();

    writeFolder("INBOX", {lunch});
    startFolders();
    term->press("Alt-m");
    ASSERT_TRUE(term->waitForText(" Mail ")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForGone(" Mail ")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForRowText(23, " INBOX ")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("See you.")) << term->screenText();
    // Mail without a Newsgroups line cannot be followed up.
    term->press("F");
    ASSERT_TRUE(term->waitForText("You may only followup to an article.")) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitForGone("You may only followup")) << term->screenText();
    term->press("f");
    ASSERT_TRUE(term->waitForText(" Forward ")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForGone(" Forward ")) << term->screenText();
    term->press("Esc");
    ASSERT_TRUE(term->waitForRowText(0, " Folder")) << term->screenText();
    term->press("Esc");
    waitExit();
}

} // namespace
