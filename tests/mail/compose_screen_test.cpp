// The composition screens on the headless console: the send menus, the forms and their Esc,
// the requeue of a queued message, and what each leaves in the reply area.
#include <gtest/gtest.h>

#include "mail/compose_mail.h"
#include "mail/compose_screens.h"
#include "mail/post_screens.h"
#include "mail/send_menu.h"
#include "mail_test_support.h"
#include "store/error_report.h"
#include "tests/news/news_fixture.h"
#include "ui/keys.h"

namespace {

using mailtest::ErrorRecorder;

// The editor appends a line to the file it is given and counts its runs; the spell checker
// only counts its runs.
class ComposeScreens : public NewsScreenTest {
  protected:
    void SetUp() override {
        NewsScreenTest::SetUp();
        profile->user = "test";
        profile->host = "example.org";
        profile->name = "Test User";
        profile->reply = (root / "home/reply.zip").string();
        profile->repliesDir = (root / "home/replies").string();
        profile->sentMail = "sent-mail";
        // The command line has a length limit: the tools live under a short path.
        const std::string& tools = toolDir.path();
        mailtest::makeExecutable(tools + "/edit",
                                 "#!/bin/sh\necho edited >> \"$1\"\necho x >> \"$0.runs\"\n");
        mailtest::makeExecutable(tools + "/spell", "#!/bin/sh\necho x >> \"$0.runs\"\n");
        profile->editor = tools + "/edit";
    }
    int runs(const char* tool) {
        std::string marks = mailtest::readFile(toolDir / (std::string(tool) + ".runs"));
        return int(std::count(marks.begin(), marks.end(), '\n'));
    }
    std::string replyFile(const char* kind) {
        return readFile(std::string("home/replies/") + kind);
    }
    // The records of a reply file.
    std::vector<std::string> records(const char* kind) {
        return mailtest::recordTexts(replyFile(kind));
    }
    void writeLetter(const std::string& text) { mailtest::writeFile(letterPath(*profile), text); }
    // The screen as it stood at the i-th wait for a key.
    const std::vector<std::string>& seen(size_t i) { return keys->screens.at(i); }

    mailtest::TempDir toolDir;
    ErrorRecorder recorder;
};

const char* const letterText = "To: someone@example.org\nSubject: Hello\n\nBody\n";

TEST_F(ComposeScreens, MenuStandsAtTheTopLeftAndSendQueuesTheLetter) {
    writeLetter(letterText);
    keys->pushKeys({'S', ' '});
    EXPECT_TRUE(mailSendMenu());
    ASSERT_EQ(keys->screens.size(), 2u);
    const std::vector<std::string>& menu = seen(0);
    EXPECT_EQ(menu[0].substr(0, 18), "\xDA" + std::string(16, '\xC4') + "\xBF");
    EXPECT_EQ(menu[1].substr(0, 18), "\xB3 Abort          \xB3");
    EXPECT_EQ(menu[2].substr(1, 16), " Check spelling ");
    EXPECT_EQ(menu[3].substr(1, 16), " Edit           ");
    EXPECT_EQ(menu[4].substr(1, 16), " Send           ");
    // The menu gave way to the notice, and that is gone again.
    const std::vector<std::string>& notice = seen(1);
    EXPECT_EQ(notice[1].substr(0, 18), std::string(18, ' '));
    int noticeRow = 0;
    while (noticeRow < 24 && notice[size_t(noticeRow)].find("Message queued") == std::string::npos)
        ++noticeRow;
    ASSERT_LT(noticeRow, 24);
    EXPECT_NE(notice[size_t(noticeRow) + 2].find(" OK "), std::string::npos);
    EXPECT_EQ(row(1, 0, 18), std::string(18, ' '));
    EXPECT_EQ(row(noticeRow).find("Message queued"), std::string::npos);
    std::vector<std::string> queued = records("mail");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], "To: someone@example.org\nSubject: Hello\nLines: 1\n\nBody\n");
    // The copy in sent-mail and the work file left in place.
    EXPECT_NE(readFile("home/mail/sent-mail").find("Subject: Hello\n"), std::string::npos);
    EXPECT_TRUE(mailtest::exists(letterPath(*profile)));
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(ComposeScreens, AbortAndEscQueueNothing) {
    for (std::initializer_list<int> script : {std::initializer_list<int>{'a', 'y'},
                                              {KEY_ESC, 'y'},
                                              {KEY_DOWN, KEY_UP, KEY_ENTER, 'y'}}) {
        writeLetter(letterText);
        keys->pushKeys(script);
        EXPECT_FALSE(mailSendMenu());
        EXPECT_EQ(keys->pendingKeys(), 0);
    }
    EXPECT_FALSE(mailtest::exists((root / "home/replies/mail").string()));
    EXPECT_FALSE(mailtest::exists((root / "home/mail/sent-mail").string()));
}

// Abort and Esc ask first; a no leaves the menu up and the message is still there to send.
TEST_F(ComposeScreens, AbortAndEscAskBeforeDiscarding) {
    for (std::initializer_list<int> script : {std::initializer_list<int>{'a', 'n', 's', ' '},
                                              {KEY_ESC, 'n', 's', ' '},
                                              {KEY_ESC, KEY_ESC, 's', ' '},
                                              {KEY_ENTER, KEY_ENTER, 's', ' '}}) {
        keys->screens.clear();
        writeLetter(letterText);
        keys->pushKeys(script);
        EXPECT_TRUE(mailSendMenu());
        EXPECT_EQ(keys->pendingKeys(), 0);
        ASSERT_EQ(keys->screens.size(), 4u);
        const std::vector<std::string>& question = seen(1);
        EXPECT_NE(question[12].find("\xB3 Discard this message? No  \xB3"), std::string::npos);
        EXPECT_EQ(seen(2)[1].substr(0, 18), "\xB3 Abort          \xB3");
    }
    EXPECT_EQ(records("mail").size(), 4u);
}

TEST_F(ComposeScreens, EditAndCheckSpellingComeBackToTheMenu) {
    profile->spell = toolDir / "spell";
    writeLetter(letterText);
    // Edit, Check spelling, an unknown key, then Send: the menu stays up until Send.
    keys->pushKeys({'e', 'c', 'x', 's', ' '});
    EXPECT_TRUE(mailSendMenu());
    EXPECT_EQ(runs("edit"), 1);
    EXPECT_EQ(runs("spell"), 1);
    EXPECT_EQ(keys->screens.size(), 5u);
    std::vector<std::string> queued = records("mail");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], "To: someone@example.org\nSubject: Hello\nLines: 2\n\nBody\nedited\n");
}

TEST_F(ComposeScreens, NewsMenuQueuesTheArticleAsNews) {
    mailtest::writeFile(articlePath(*profile),
                        "Newsgroups: kelp.test\nSubject: Post\nSummary: \nKeywords: \n\nText\n");
    keys->pushKeys({'s', ' '});
    EXPECT_TRUE(newsSendMenu());
    std::vector<std::string> queued = records("news");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], "Newsgroups: kelp.test\nSubject: Post\nLines: 1\n\nText\n");
    // sent-news is not set: no copy anywhere.
    EXPECT_FALSE(mailtest::exists((root / "home/mail/sent-mail").string()));
}

TEST_F(ComposeScreens, ASendThatCannotQueueSaysSo) {
    // A file where the replies directory should be: nothing can be queued.
    mailtest::writeFile(profile->repliesDir, "not a directory");
    writeLetter(letterText);
    keys->pushKeys({'s', ' '});
    EXPECT_FALSE(mailSendMenu());
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0], "Cannot write file " + profile->repliesDir + "/mail");
}

TEST_F(ComposeScreens, RequeueGoesBackIntoTheReplyFileItCameFrom) {
    std::filesystem::create_directories(root / "home/replies");
    std::string original = "Newsgroups: kelp.test\nSubject: Queued\nLines: 1\n\nText\n";
    mailtest::writeFile(profile->repliesDir + "/news", mailtest::record(original));
    session.currentGroup = nullptr;
    session.currentFolderPath = profile->repliesDir + "/news";
    ArticleHeader header;
    header.offset = 0;
    session.currentArticle = &header;
    keys->pushKeys({'s', ' '});
    EXPECT_TRUE(editQueuedMessage());
    std::vector<std::string> queued = records("news");
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0], original);
    EXPECT_EQ(queued[1], "Newsgroups: kelp.test\nSubject: Queued\nLines: 2\n\nText\nedited\n");
    EXPECT_FALSE(mailtest::exists(profile->repliesDir + "/mail"));

    // Abort keeps the reply file as it was.
    keys->pushKeys({'a', 'y'});
    EXPECT_FALSE(editQueuedMessage());
    EXPECT_EQ(records("news").size(), 2u);
}

TEST_F(ComposeScreens, RequeueRefusesAFileThatIsNoReplyFile) {
    mailtest::writeFile(profile->mailDir + "/INBOX",
                        mailtest::record("From: a@example.org\nSubject: Mail\n\nText\n"));
    session.currentGroup = nullptr;
    session.currentFolderPath = profile->mailDir + "/INBOX";
    ArticleHeader header;
    session.currentArticle = &header;
    keys->pushKeys({'s'});
    EXPECT_FALSE(editQueuedMessage());
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_FALSE(mailtest::exists(profile->repliesDir + "/INBOX"));
    EXPECT_EQ(mailtest::readFile(profile->mailDir + "/INBOX"),
              mailtest::record("From: a@example.org\nSubject: Mail\n\nText\n"));
}

TEST_F(ComposeScreens, FormsLeftWithEscOrWithoutAddressWriteNothing) {
    struct Case {
        const char* what;
        void (*open)();
        std::vector<int> keys;
    } cases[] = {
        {"mail, Esc", composeMail, {'b', 'o', 'b', KEY_ESC}},
        {"mail, empty To", composeMail, {KEY_ENTER, 'S', 'u', 'b', KEY_ENTER}},
        {"forward, empty To", forwardMessage, {KEY_ENTER}},
        {"post, Esc",
         [] { postArticle(theMessageStore->newsgroups.findByName("kelp.test")); },
         {'x', KEY_ESC}},
    };
    writeStore({"kelp.test"}, {});
    ArticleHeader header;
    session.currentArticle = &header;
    for (const Case& c : cases) {
        for (int key : c.keys)
            keys->pushKeys({key});
        c.open();
        EXPECT_EQ(keys->pendingKeys(), 0) << c.what;
        EXPECT_EQ(keys->overruns(), 0) << c.what;
        EXPECT_FALSE(mailtest::exists(letterPath(*profile))) << c.what;
        EXPECT_FALSE(mailtest::exists(articlePath(*profile))) << c.what;
        EXPECT_EQ(row(11), std::string(80, ' ')) << c.what;
    }
    EXPECT_EQ(runs("edit"), 0);
}

TEST_F(ComposeScreens, MailFormGeometry) {
    keys->pushKeys({KEY_ESC});
    composeMail();
    const std::vector<std::string>& form = seen(0);
    // 72 x 4 inside, centred: the frame from column 3 to 76 and from row 9 to 14; the
    // prompts at columns 7 and 2 of the inside rows 2 and 3, so that the fields line up.
    EXPECT_EQ(form[9][3], '\xDA');
    EXPECT_NE(form[9].find(" Mail "), std::string::npos);
    EXPECT_EQ(form[11].substr(3, 15), "\xB3      To:     ");
    EXPECT_EQ(form[12].substr(3, 15), "\xB3 Subject:     ");
    EXPECT_EQ(form[14][3], '\xC0');
    EXPECT_EQ(form[14][76], '\xD9');
}

TEST_F(ComposeScreens, CancelOfSomeoneElsesArticleAsksNothing) {
    writeStore({"kelp.test"}, {{"kelp.test", 1, "Not mine", "Other", "o1@example.org", "",
                                articleText("tes@example.org", "kelp.test", "Not mine",
                                            "o1@example.org", "Text\n")}});
    openNews();
    session.currentGroup = &group("kelp.test");
    ArticleHeader header;
    header.offset = 0;
    header.expiry = expiry;
    header.messageId.assign("o1@example.org");
    session.currentArticle = &header;
    cancelArticle();
    supersedeArticle();
    EXPECT_EQ(recorder.errors,
              (std::vector<std::string>{"You cannot cancel someone else's article.",
                                        "You cannot supersede someone else's article."}));
    // Neither a question nor a menu waited for a key.
    EXPECT_EQ(keys->screens.size(), 0u);
    EXPECT_FALSE(mailtest::exists(articlePath(*profile)));
}

} // namespace
