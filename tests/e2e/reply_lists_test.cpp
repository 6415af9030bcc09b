/*
 * Runs the real program on queued mail and news and checks two things, what the screen shows and
 * which bytes are left in the reply files. Each test first writes its files, and the editor script
 * if a message is to be edited, and only then launches. Its keys lead from the group list to the
 * reply list, on to a message list and sometimes into the pager, and Esc or q leads back a level
 * at a time. An edit appends the new version and marks the old one D, and closing the message list
 * asks whether to delete what is marked. Expected file contents are built with the same record()
 * that wrote the input.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/terminal_session.h"

// The reply lists over reply-area files written byte by byte into a fresh sandbox, reached
// from the group list with Alt-R.

namespace {

// One message as the reply files hold it: a four-byte length, lowest byte first, then the text.
// The 116 bytes of firstMail, for example, get the prefix 74 00 00 00 in hex.
std::string record(const std::string& text) {
    uint32_t n = uint32_t(text.size());
    std::string r;
    // Shifting by 0, 8, 16 and 24 bits fixes the byte order whatever machine runs the test.
    for (int i = 0; i < 4; ++i)
        r += char((n >> (8 * i)) & 0xFF);
    return r + text;
}

// The subject has to stay exactly "First letter", because the editor script replaces only a line
// that matches it as a whole. The pager tests wait for the body line.
const std::string firstMail = "From: tester@example.org (Test User)\n"
                              "To: alice@example.com\n"
                              "Subject: First letter\n"
                              "\n"
                              "Hello Alice, the first body line.\n";
const std::string secondMail = "From: tester@example.org (Test User)\n"
                               "To: bob@example.com\n"
                               "Subject: Second letter\n"
                               "\n"
                               "Hello Bob.\n";
// Has a Newsgroups line and no To line; the message list shows the group where a mail shows its
// recipient.
const std::string posting = "From: tester@example.org (Test User)\n"
                            "Newsgroups: comp.test\n"
                            "Subject: A posting\n"
                            "\n"
                            "Posted text.\n";

// Replaces the subject of the letter it is given, as a user editing it would.
const std::string editorScript =
    "#!/bin/sh\n"
    "sed 's/^Subject: First letter$/Subject: First letter again/' "
    "\"$1\" > \"$1.new\" && cat \"$1.new\" > \"$1\" && rm \"$1.new\"\n";

// Gives each test its own sandbox and terminal session. The helpers use ASSERT macros, which on
// failure return from the helper alone: the test is marked failed but runs on to its next line.
class ReplyListsRun : public ::testing::Test {
  protected:
    // Writes the whole file for one kind, "mail" or "news", in the order given. A kind that is not
    // queued has no file, and then the reply list has no row for it.
    void queue(const std::string& kind, const std::vector<std::string>& messages) {
        std::string bytes;
        for (const std::string& m : messages)
            bytes += record(m);
        ASSERT_TRUE(box.writeFile("home/replies/" + kind, bytes));
    }
    // Returns the raw bytes, length prefixes included, so they can be compared directly with
    // joined record() strings.
    std::string replyFile(const std::string& kind) const {
        return box.readFile("home/replies/" + kind);
    }
    // Makes the program edit with a script that changes the subject of firstMail and leaves other
    // text alone. Call it before launching, as the tests do.
    void useEditorScript() {
        ASSERT_TRUE(box.writeFile("edit.sh", editorScript));
        // The program runs the script as a command, so the file needs its execute bit.
        ASSERT_EQ(::chmod(box.path("edit.sh").c_str(), 0700), 0);
        std::string config = box.readFile("home/kelp/config");
        // "editor true" is 11 characters, the length replaced here. The sandbox's config must
        // contain it: otherwise find() gives npos and replace() throws std::out_of_range.
        config.replace(config.find("editor true"), 11, "editor " + box.path("edit.sh"));
        ASSERT_TRUE(box.writeFile("home/kelp/config", config));
    }

    // Starts the program without waiting for a screen, because the first one depends on the
    // arguments: the group list by default, the folder list with -f.
    void launch(const std::vector<std::string>& arguments = {}) {
        harness::SessionOptions options;
        options.program = harness::kelpBinary();
        options.arguments = arguments;
        options.environment = box.environment();
        options.workingDirectory = box.root();
        ASSERT_TRUE(term.start(options));
    }
    // kelp on the group list, then Alt-R.
    void openReplyLists() {
        launch();
        ASSERT_TRUE(term.waitForText("Newsgroup")) << term.screenText();
        // Does not wait for the reply list, since with nothing queued a message comes up instead.
        // Tests that expect the list call waitForReplyList() next.
        term.press("Alt-r");
    }
    // Looks at the title row only, so the word elsewhere on the screen does not count. It serves
    // both for opening the list and for coming back to it from a message list.
    void waitForReplyList() { ASSERT_TRUE(term.waitForRowText(0, " Reply")) << term.screenText(); }
    // From the reply list: back to the group list and out.
    void quitFromReplyList() {
        term.press("Esc");
        // The second Esc has to reach the group list, so the reply list must be gone before it is
        // sent.
        ASSERT_TRUE(term.waitForGone(" Reply")) << term.screenText();
        term.press("Esc");
        ASSERT_TRUE(term.waitExit()) << term.screenText();
        EXPECT_EQ(term.exitStatus(), 0) << term.errorOutput();
    }
    int rowOf(const std::string& text) const { return term.rowOf(text); }
    static std::string trimmed(std::string text) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    // A message list row's status letter, the last of its 76 columns.
    std::string statusOf(int screenRow) const { return term.text(screenRow, 77, 1); }

    // Alt-E on the first message of the mail list and Send in the menu; leaves the list open
    // with the new version under the cursor.
    void editFirstMail() {
        // Assumes that the cursor is on the mail row, and then on the first message once the list
        // is open.
        term.press("Enter");
        ASSERT_TRUE(term.waitForText("First letter")) << term.screenText();
        // The editor script runs without any keys, so the next thing to wait for is the menu that
        // follows it.
        term.press("Alt-e");
        ASSERT_TRUE(term.waitForText("Send")) << term.screenText();
        term.press("s");
        ASSERT_TRUE(term.waitForText("Message queued")) << term.screenText();
        // Closes the "Message queued" notice. Only then does the list show the new version.
        term.press("Enter");
        ASSERT_TRUE(term.waitForText("First letter again")) << term.screenText();
        // Callers read rows and status letters directly, without waiting, so the screen has to be
        // at rest first.
        ASSERT_TRUE(term.waitQuiet());
    }

    // Members are destroyed in reverse order, so the session goes before the sandbox whose files
    // the program uses.
    harness::Sandbox box;
    harness::TerminalSession term;
};

TEST_F(ReplyListsRun, NothingQueuedShowsNoFolders) {
    openReplyLists();
    ASSERT_TRUE(term.waitForText("No folders available")) << term.screenText();
    // The reply area is made ready for later queueing all the same.
    EXPECT_EQ(box.mode("home/replies"), 0700);
    term.press("Enter");
    ASSERT_TRUE(term.waitForGone("No folders available"));
    // One Esc is enough to end the program, because no reply list was opened and the group list is
    // still the current screen.
    term.press("Esc");
    ASSERT_TRUE(term.waitExit()) << term.screenText();
    EXPECT_EQ(term.exitStatus(), 0) << term.errorOutput();
}

TEST_F(ReplyListsRun, ListsMailThenNewsWithCounts) {
    // News is queued before mail, yet mail must be listed first, so the order cannot come from
    // when the files were made.
    queue("news", {posting});
    queue("mail", {firstMail, secondMail});
    openReplyLists();
    waitForReplyList();
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_EQ(term.text(0, 1, 40), " Reply                         Messages ");
    EXPECT_EQ(term.text(1, 2, 38), "mail                                 2");
    EXPECT_EQ(term.text(2, 2, 38), "news                                 1");
    EXPECT_NE(term.rowText(24).find("Space-List messages"), std::string::npos);
    EXPECT_NE(term.rowText(24).find("Esc-Exit"), std::string::npos);
    // The key that leads here is not offered again inside the reply list.
    EXPECT_EQ(term.rowText(24).find("Alt-R"), std::string::npos);
    quitFromReplyList();
}

TEST_F(ReplyListsRun, ReadsAQueuedMessage) {
    queue("mail", {firstMail, secondMail});
    openReplyLists();
    waitForReplyList();
    term.press("Enter");
    ASSERT_TRUE(term.waitForText("Second letter")) << term.screenText();
    ASSERT_TRUE(term.waitQuiet());
    // The To column and a blank letter; the help line of the reply messages.
    int first = rowOf("First letter");
    ASSERT_GT(first, 0);
    EXPECT_NE(term.rowText(first).find("alice@example.com"), std::string::npos);
    EXPECT_EQ(statusOf(first), " ");
    EXPECT_NE(term.rowText(0).find("To"), std::string::npos);
    EXPECT_NE(term.screenText().find(" mail "), std::string::npos);
    EXPECT_NE(term.rowText(24).find("Alt-E-Edit"), std::string::npos);
    EXPECT_EQ(term.rowText(24).find("Send mail"), std::string::npos);

    term.press("Enter");
    ASSERT_TRUE(term.waitForText("Hello Alice, the first body line.")) << term.screenText();
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_NE(term.rowText(24).find("e-Edit"), std::string::npos);
    EXPECT_NE(term.rowText(24).find("=-Message list"), std::string::npos);
    // Keys that reply or write mail are not bound here.
    term.press({"r", "f", "F", "x"});
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_NE(term.screenText().find("Hello Alice, the first body line."), std::string::npos);
    term.press("q");
    ASSERT_TRUE(term.waitForGone("Hello Alice")) << term.screenText();
    ASSERT_TRUE(term.waitQuiet());
    // Read to its end: R while the list is open, but the file keeps its headers as queued.
    EXPECT_EQ(statusOf(rowOf("First letter")), "R");
    term.press("Esc");
    waitForReplyList();
    // The R is kept only in the open list. A status header written to the file would change its
    // length and text, and this byte comparison would fail.
    EXPECT_EQ(replyFile("mail"), record(firstMail) + record(secondMail));
    quitFromReplyList();
}

TEST_F(ReplyListsRun, DeletingTheNewsFileDropsEveryQueuedArticle) {
    queue("mail", {firstMail});
    queue("news", {posting, posting});
    openReplyLists();
    waitForReplyList();
    // Mail is on the first row, so Down is needed to reach news.
    term.press("Down");
    term.press("Del");
    ASSERT_TRUE(term.waitForText("Delete folder?")) << term.screenText();
    term.press("y");
    // The spaces after the name make this match the padded row of the list.
    ASSERT_TRUE(term.waitForGone("news     ")) << term.screenText();
    // Both articles go with the file itself, which is removed and not left behind empty. The mail
    // file beside it keeps its bytes.
    EXPECT_FALSE(box.exists("home/replies/news"));
    EXPECT_EQ(replyFile("mail"), record(firstMail));
    EXPECT_EQ(term.text(1, 2, 38), "mail                                 1");
    quitFromReplyList();
}

TEST_F(ReplyListsRun, DelMarksAQueuedMessageAndTheCloseRemovesIt) {
    queue("mail", {firstMail, secondMail});
    openReplyLists();
    waitForReplyList();
    term.press("Enter");
    ASSERT_TRUE(term.waitForText("Second letter")) << term.screenText();
    // No new mail from the reply lists: Alt-M changes nothing here.
    term.press({"Alt-m", "Del"});
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_EQ(statusOf(rowOf("First letter")), "D");
    EXPECT_EQ(term.screenText().find(" Mail "), std::string::npos);
    // Del only sets the mark. The file is rewritten when the list closes and the question is
    // answered with y.
    term.press("Esc");
    ASSERT_TRUE(term.waitForText("Delete mail messages?")) << term.screenText();
    term.press("y");
    waitForReplyList();
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_EQ(replyFile("mail"), record(secondMail));
    EXPECT_EQ(term.text(1, 2, 38), "mail                                 1");
    quitFromReplyList();
}

TEST_F(ReplyListsRun, DecliningTheDeleteKeepsBothVersions) {
    useEditorScript();
    queue("mail", {firstMail, secondMail});
    openReplyLists();
    waitForReplyList();
    editFirstMail();
    // "First letter again" contains this text too. rowOf() returns the first row that matches, so
    // this finds the old version only because it stands above the new one.
    int old = rowOf("First letter ");
    int fresh = rowOf("First letter again");
    ASSERT_GT(old, 0);
    // The order is first letter, second letter, new version, so the new one is two rows below the
    // old.
    EXPECT_EQ(fresh, old + 2);
    EXPECT_EQ(statusOf(old), "D");
    EXPECT_EQ(statusOf(fresh), " ");
    // The new version went to the end of the same reply file.
    std::string edited = replyFile("mail");
    std::string original = record(firstMail) + record(secondMail);
    ASSERT_GT(edited.size(), original.size());
    // Until the list is closed the queued records stay byte for byte as they were; the D is not in
    // the file.
    EXPECT_EQ(edited.substr(0, original.size()), original);
    // The search starts behind the old records, so the subject has to be in the appended part.
    EXPECT_NE(edited.find("Subject: First letter again\n", original.size()), std::string::npos);

    term.press("Esc");
    ASSERT_TRUE(term.waitForText("Delete mail messages?")) << term.screenText();
    term.press("n");
    waitForReplyList();
    ASSERT_TRUE(term.waitQuiet());
    // Answering n drops the mark and not the message: the two old records and the new version make
    // the count 3.
    EXPECT_EQ(replyFile("mail"), edited);
    EXPECT_EQ(term.text(1, 2, 38), "mail                                 3");
    quitFromReplyList();
}

TEST_F(ReplyListsRun, AcceptingTheDeleteRemovesTheOldVersion) {
    useEditorScript();
    queue("mail", {firstMail, secondMail});
    openReplyLists();
    waitForReplyList();
    editFirstMail();
    std::string edited = replyFile("mail");
    std::string original = record(firstMail) + record(secondMail);
    // The tail is taken from the file and not built with record(), so the test does not depend on
    // the exact text that the program queued.
    std::string newRecord = edited.substr(original.size());

    term.press("Esc");
    ASSERT_TRUE(term.waitForText("Delete mail messages?")) << term.screenText();
    term.press("y");
    waitForReplyList();
    ASSERT_TRUE(term.waitQuiet());
    // The old record is cut out from the front and the others close up in their order, with the
    // new version last.
    EXPECT_EQ(replyFile("mail"), record(secondMail) + newRecord);
    EXPECT_EQ(term.text(1, 2, 38), "mail                                 2");
    quitFromReplyList();
}

TEST_F(ReplyListsRun, EditingFromThePagerReturnsToTheListOnTheNewVersion) {
    useEditorScript();
    queue("mail", {firstMail, secondMail});
    openReplyLists();
    waitForReplyList();
    term.press("Enter");
    ASSERT_TRUE(term.waitForText("First letter")) << term.screenText();
    term.press("Enter");
    ASSERT_TRUE(term.waitForText("Hello Alice")) << term.screenText();
    // In the pager the edit key is a plain e; in the message list it is Alt-E. Both lead to the
    // same menu.
    term.press("e");
    ASSERT_TRUE(term.waitForText("Send")) << term.screenText();
    term.press("s");
    ASSERT_TRUE(term.waitForText("Message queued")) << term.screenText();
    term.press("Enter");
    ASSERT_TRUE(term.waitForText("First letter again")) << term.screenText();
    ASSERT_TRUE(term.waitQuiet());
    // Back on the list, not in the pager.
    EXPECT_NE(term.rowText(24).find("Alt-E-Edit"), std::string::npos);
    EXPECT_EQ(statusOf(rowOf("First letter again")), " ");
    // The cursor was on the new version at the end, so Home brings the top of the list, with the
    // old one marked D, into view.
    term.press("Home");
    ASSERT_TRUE(term.waitForText("Second letter")) << term.screenText();
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_EQ(statusOf(rowOf("First letter ")), "D");
    term.press("End");
    ASSERT_TRUE(term.waitQuiet());
    term.press("Enter");
    // With the "Subject: " prefix this is the header line in the pager, so it cannot be satisfied
    // by the list row that was there already.
    ASSERT_TRUE(term.waitForText("Subject: First letter again")) << term.screenText();
    term.press("q");
    ASSERT_TRUE(term.waitForGone("Subject: First letter again"));
    term.press("Esc");
    ASSERT_TRUE(term.waitForText("Delete mail messages?")) << term.screenText();
    term.press("y");
    waitForReplyList();
    ASSERT_TRUE(term.waitQuiet());
    std::string file = replyFile("mail");
    // The newline ends the match right after "letter", so the new subject, which goes on with
    // "again", does not count.
    EXPECT_EQ(file.find("Subject: First letter\n"), std::string::npos);
    EXPECT_EQ(file.substr(0, record(secondMail).size()), record(secondMail));
    quitFromReplyList();
}

// The script really changes the text here, so there is an edit to throw away. Nothing may be
// appended and the old message must not be marked.
TEST_F(ReplyListsRun, AbortingTheEditChangesNothing) {
    useEditorScript();
    queue("mail", {firstMail});
    openReplyLists();
    waitForReplyList();
    term.press("Enter");
    ASSERT_TRUE(term.waitForText("First letter")) << term.screenText();
    term.press("Alt-e");
    ASSERT_TRUE(term.waitForText("Abort")) << term.screenText();
    term.press("a");
    // Abort asks once more before the edited text is dropped; y confirms it.
    ASSERT_TRUE(term.waitForText("Discard this message?")) << term.screenText();
    term.press("y");
    ASSERT_TRUE(term.waitForGone("Abort")) << term.screenText();
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_EQ(statusOf(rowOf("First letter")), " ");
    // With nothing marked, Esc goes straight back to the reply list without the delete question.
    term.press("Esc");
    waitForReplyList();
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_EQ(replyFile("mail"), record(firstMail));
    quitFromReplyList();
}

TEST_F(ReplyListsRun, ReachedFromTheFolderList) {
    // Mail folders use the same length-prefixed records as the reply files, so record() serves for
    // INBOX too.
    ASSERT_TRUE(box.writeFile("home/mail/INBOX", record("From: a@b\nSubject: Inbox note\n\nhi\n")));
    queue("news", {posting});
    launch({"-f"});
    ASSERT_TRUE(term.waitForRowText(0, " Folder")) << term.screenText();
    term.press("Alt-r");
    waitForReplyList();
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_EQ(term.text(1, 2, 38), "news                                 1");
    term.press("Enter");
    ASSERT_TRUE(term.waitForText("A posting")) << term.screenText();
    // A posting has no recipient, so its row shows the newsgroup.
    EXPECT_NE(term.rowText(rowOf("A posting")).find("comp.test"), std::string::npos);
    term.press("Esc");
    waitForReplyList();
    // Esc has to return to the list that Alt-R was pressed in, here the folder list and not the
    // group list.
    term.press("Esc");
    ASSERT_TRUE(term.waitForRowText(0, " Folder")) << term.screenText();
    // The folder list's own folders open as before.
    term.press("Enter");
    ASSERT_TRUE(term.waitForText("Inbox note")) << term.screenText();
    term.press("Esc");
    ASSERT_TRUE(term.waitForRowText(0, " Folder")) << term.screenText();
    term.press("Esc");
    ASSERT_TRUE(term.waitExit()) << term.screenText();
    EXPECT_EQ(term.exitStatus(), 0) << term.errorOutput();
}

// Messages of a reply packet left by an earlier run are unpacked and listed like any others.
TEST_F(ReplyListsRun, ListsTheMessagesOfALeftOverPacket) {
    // std::system() gives 0 only if both tools are found. Zip is needed by the test itself, to
    // build the packet.
    if (std::system("command -v zip >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip and unzip are needed";
    uint32_t n = uint32_t(firstMail.size());
    // Lengths in the packet have the highest byte first, the opposite of record(): the 116 bytes
    // of firstMail are 00 00 00 74 here and 74 00 00 00 in a reply file.
    std::string bigEndian = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    ASSERT_TRUE(box.writeFile("packing/MAIL.MSG", bigEndian + firstMail));
    // The entry ties the name MAIL, stored as MAIL.MSG, to the kind mail, and so to the reply file
    // the message ends up in.
    ASSERT_TRUE(box.writeFile("packing/REPLIES", "MAIL\tmail\tb\n"));
    // Changing into the directory first stores the two files under their bare names, without a
    // path.
    std::string zip = "cd '" + box.path("packing") + "' && zip -q '" + box.path("home/reply.zip") +
                      "' MAIL.MSG REPLIES";
    ASSERT_EQ(std::system(zip.c_str()), 0);

    openReplyLists();
    waitForReplyList();
    ASSERT_TRUE(term.waitQuiet());
    EXPECT_EQ(term.text(1, 2, 38), "mail                                 1");
    // Unpacking converts the record: the text is the same, but the length now has its lowest byte
    // first.
    EXPECT_EQ(replyFile("mail"), record(firstMail));
    term.press("Enter");
    ASSERT_TRUE(term.waitForText("First letter")) << term.screenText();
    term.press("Esc");
    quitFromReplyList();
}

} // namespace
