// Failures of the store and file layers through the real program: said in a box while the
// screen is up, never as stray text, and a packet that could not be made fails the run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/e2e/mail_support.h"

namespace {

using FailureReports = MailRun;

const MailMessage plans{"Cy <cy@x.org>", "me@x.org", "Plans", "O", "Soon.\nVery soon.\n"};

std::string littleEndianRecord(const std::string& text) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((text.size() >> (8 * i)) & 0xFF);
    return bytes + text;
}

TEST_F(FailureReports, SaveToFolderFailuresComeInTheErrorBox) {
    writeFolder("INBOX", {plans});
    ASSERT_TRUE(box.writeFile("home/mail/nodir-file", ""));
    // A directory where the folder would be: a plain name that still cannot be created.
    ::mkdir(box.path("home/mail/taken").c_str(), 0700);
    startInbox();
    term->press("Enter");
    ASSERT_TRUE(term->waitForText("Very soon.")) << term->screenText();
    const struct {
        const char* name;
        std::string error;
    } cases[] = {
        {"nodir/x", "Invalid folder name"},
        {"../../x", "Invalid folder name"},
        {".hidden", "Invalid folder name"},
        // The box's first row holds 48 characters of it.
        {"taken", ("Cannot create " + box.path("home/mail/taken")).substr(0, 48)},
    };
    for (const auto& c : cases) {
        term->press("o");
        ASSERT_TRUE(term->waitForText("Save to folder: ")) << term->screenText();
        term->press("End");
        for (int i = 0; i < 12; ++i)
            term->press("Backspace");
        term->type(c.name);
        term->press("Enter");
        ASSERT_TRUE(term->waitForText(c.error)) << c.name << "\n" << term->screenText();
        EXPECT_GE(term->rowOf(" Error "), 0) << term->screenText();
        term->press("Enter");
        ASSERT_TRUE(term->waitForGone(c.error)) << term->screenText();
        ASSERT_TRUE(term->waitQuiet());
        // Nothing of the report is left behind on the pager.
        EXPECT_EQ(term->rowOf(" Error "), -1) << term->screenText();
        EXPECT_GE(term->rowOf("Very soon."), 0) << term->screenText();
    }
    term->press("q");
    ASSERT_TRUE(term->waitForRowText(0, " Subject")) << term->screenText();
    term->press("Esc");
    waitExit();
    EXPECT_EQ(term->errorOutput(), "");
    EXPECT_FALSE(box.exists("x"));
    EXPECT_FALSE(box.exists("home/mail/.hidden"));
}

TEST_F(FailureReports, NewsrcThatCannotBeWrittenIsSaidInABox) {
    // Directories, not empty, where the newsrc and its backup go: neither can be replaced.
    ASSERT_TRUE(box.writeFile("home/kelp/newsrc/x", ""));
    ASSERT_TRUE(box.writeFile("home/kelp/newsrc.old/x", ""));
    launch({});
    ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
    term->press("Esc");
    std::string error = ("cannot write " + box.path("home/kelp/newsrc")).substr(0, 48);
    ASSERT_TRUE(term->waitForText(error)) << term->screenText();
    EXPECT_GE(term->rowOf(" Error "), 0) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitExit()) << term->screenText();
    EXPECT_EQ(term->errorOutput(), "");
}

TEST_F(FailureReports, PacketThatCannotBeWrittenIsSaidAndFailsTheRun) {
    std::string queued = "To: a@x.org\nSubject: Waiting\n\nText\n";
    ASSERT_TRUE(box.writeFile("home/replies/mail", littleEndianRecord(queued)));
    ASSERT_TRUE(box.writeFile("home/file", "a file where a directory should be"));
    addConfig("reply " + box.path("home/file/reply.zip") + "\n");
    writeFolder("INBOX", {plans});
    startFolders();
    term->press("Esc");
    std::string error = "pack failed (Not a directory): " + box.path("home/file/reply.zip");
    error = error.substr(0, 48); // what the box's first row holds
    ASSERT_TRUE(term->waitForText(error)) << term->screenText();
    EXPECT_GE(term->rowOf(" Error "), 0) << term->screenText();
    term->press("Enter");
    ASSERT_TRUE(term->waitExit()) << term->screenText();
    EXPECT_EQ(term->exitStatus(), 1);
    // The message waits for the next run, in the reply area.
    std::string left = box.readFile("home/replies/mail") + box.readFile("home/replies/MAIL.MSG");
    EXPECT_NE(left.find("Subject: Waiting"), std::string::npos);
}

} // namespace
