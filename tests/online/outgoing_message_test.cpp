// How kelp-send lists a queued message, splits the sendmail setting and keeps its journal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "online/outgoing_message.h"
#include "online/send_journal.h"
#include "online/sendmail_program.h"
#include "tests/online/fetch_home.h"

using namespace onlinetest;

namespace {

// Unfolding turns the line end and the tab before Bob into one blank. X-To must not be taken for
// To, and an empty field gives the same empty string as a missing one.
TEST(OutgoingMessage, HeaderFieldsAsTheListingShowsThem) {
    const std::string text = "to: Ann <ann@kelp.test>,\n\tBob <bob@kelp.test>\nSubject:   Hi  \n"
                             "X-To: not this\nCc:\nSubject: second\n\nTo: body@kelp.test\n";
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"To", "Ann <ann@kelp.test>, Bob <bob@kelp.test>"}, // folded, any letter case
        {"Subject", "Hi"},                                  // the first, blanks trimmed
        {"Cc", ""},
        {"Bcc", ""}, // none in the header; the body's To is not looked at
        {"X-To", "not this"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headerField(text, c.name), c.value) << c.name;
    // A header that stops without a line end still gives its last value, and with CRLF line ends
    // the carriage return is not left on the value.
    EXPECT_EQ(headerField("Subject: cut off", "Subject"), "cut off");
    EXPECT_EQ(headerField("Subject: crlf\r\n\r\n", "Subject"), "crlf");
}

// The kind decides which fields are listed: mail joins To, Cc and Bcc, while news shows the
// Newsgroups value as it stands and leaves To out. In the last case the escape and bell bytes each
// become a question mark; the "[2J" between them is printable and stays, but without the escape it
// does nothing.
TEST(OutgoingMessage, ListingLines) {
    const struct {
        const char* kind;
        std::string text;
        const char* line;
    } cases[] = {
        {"mail", "To: a@kelp.test\nCc: b@kelp.test\nBcc: c@kelp.test\nSubject: S\n\nx\n",
         "mail to a@kelp.test, b@kelp.test, c@kelp.test: S"},
        {"mail", "Subject: S\n\n", "mail to (nobody): S"},
        {"news", "Newsgroups: a.b,c.d\nTo: x@kelp.test\n\n", "news to a.b,c.d: (no subject)"},
        // Control bytes of a header never reach the terminal.
        {"mail", "To: a@kelp.test\nSubject: \x1b[2Jgone\x07\n\n", "mail to a@kelp.test: ?[2Jgone?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeOutgoing(c.kind, c.text), c.line);
}

// Only blanks and tabs separate words, and runs of them give no empty words. A semicolon, a
// backquote or a tilde stays an ordinary character, and a path with a blank in it comes apart, as
// "/home/a b/rc" does.
TEST(SendmailSetting, WordsAtBlanksWithoutAShell) {
    const struct {
        const char* setting;
        std::vector<std::string> words;
    } cases[] = {
        {"/usr/sbin/sendmail -oi -t", {"/usr/sbin/sendmail", "-oi", "-t"}},
        {"  msmtp\t-C  /home/a b/rc -oi -t ", {"msmtp", "-C", "/home/a", "b/rc", "-oi", "-t"}},
        {"sendmail -t; rm -rf ~ `x` $(y)", {"sendmail", "-t;", "rm", "-rf", "~", "`x`", "$(y)"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sendmailArguments(c.setting), c.words) << c.setting;
}

TEST(SendJournal, KeepsWhatWasRecordedAcrossRunsAndIgnoresATornLine) {
    ScratchDir dir;
    std::string path = dir / "send-journal", error;
    // The digest depends on the kind as well as the text, so the same text as mail and as news
    // gives two different entries.
    std::string one = messageDigest("mail", "text one"), two = messageDigest("mail", "text two");
    EXPECT_NE(one, two);
    EXPECT_NE(one, messageDigest("news", "text one"));
    EXPECT_EQ(one.size(), 64u);
    {
        // The block ends this journal's life before the file is changed below, so the later ones
        // start from what is on disk.
        SendJournal journal(path);
        ASSERT_TRUE(journal.load(error)) << error; // none yet
        EXPECT_TRUE(journal.empty());
        ASSERT_TRUE(journal.record(one, error)) << error;
    }
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A run killed in the middle of its next line.
    writeWhole(path, readWhole(path) + two.substr(0, 20));
    // The file now ends in 20 of the 64 characters of the second digest, with no line end. That
    // piece must not count as the second message.
    SendJournal journal(path);
    ASSERT_TRUE(journal.load(error)) << error;
    EXPECT_TRUE(journal.contains(one));
    EXPECT_FALSE(journal.contains(two));
    // Recording after the torn piece is the delicate step: were the new digest simply glued to the
    // 20 characters, the next load would not find it.
    ASSERT_TRUE(journal.record(two, error)) << error;
    SendJournal again(path);
    ASSERT_TRUE(again.load(error)) << error;
    EXPECT_TRUE(again.contains(one));
    EXPECT_TRUE(again.contains(two));
    // Clearing must reach the file as well as this object, which is why another journal is loaded
    // to look.
    ASSERT_TRUE(again.clear(error)) << error;
    SendJournal cleared(path);
    ASSERT_TRUE(cleared.load(error)) << error;
    EXPECT_TRUE(cleared.empty());
}

} // namespace
