#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "foundation/array.h"
#include "mail/mail_folder.h"
#include "mail/message_list_row.h"
#include "mail/reply_list.h"
#include "mail/reply_list_messages.h"
#include "store/article_header.h"
#include "tests/mail/mail_test_support.h"

using namespace mailtest;

namespace {

const std::string firstMail = "To: alice@example.com\nSubject: First\n\nbody one\n";
const std::string secondMail = "To: bob@example.com\nSubject: Second\n\nbody two\n";
const std::string newVersion = "To: bob@example.com\nSubject: Second again\nLines: 1\n\nnew two\n";

class ReplyListRows : public ::testing::Test {
  protected:
    void SetUp() override { ::mkdir(replies.c_str(), 0700); }
    std::string path(const std::string& name) const { return replies + "/" + name; }
    void append(const std::string& name, const std::string& bytes) {
        writeFile(path(name), readFile(path(name)) + bytes);
    }
    // The folder and one MessageRow per message, as the reply list opens them.
    void load(const std::string& name) {
        ASSERT_TRUE(loadFolder(folder, FolderFile{replies, name, true}));
        for (int i = 0; i < folder.count(); ++i)
            rows.add(*new MessageRow(folder.message(i)));
    }
    std::string subjectOfRow(int index) {
        return static_cast<ArticleRow&>(rows.at(rows.lowerBound() + index))
            .article()
            .subject.text();
    }

    TempDir home;
    std::string replies = home / "replies";
    LoadedFolder folder;
    Array rows{32};
};

TEST_F(ReplyListRows, EntryIsAReplyFileOfTheRepliesDirectory) {
    writeFile(path("news"), record(firstMail) + record(secondMail));
    ReplyFileEntry entry(replies, "news");
    FolderFile file = entry.file();
    EXPECT_EQ(file.path(), replies + "/news");
    EXPECT_TRUE(file.isReplyFile);
    EXPECT_EQ(entry.count(), 2);
    char row[80];
    EXPECT_STREQ(entry.printOn(row), "news                                 2");
    // Found among folder entries by its name, like any folder.
    FolderEntry plain(replies, "news");
    EXPECT_TRUE(entry.isEqual(plain));
    EXPECT_EQ(entry.typeId(), plain.typeId());
}

TEST_F(ReplyListRows, RequeuedMessageBecomesTheLastRow) {
    writeFile(path("mail"), record(firstMail) + record(secondMail));
    load("mail");
    int64_t before = int64_t(readFile(path("mail")).size());
    append("mail", record(newVersion));

    ASSERT_TRUE(takeRequeuedMessage(folder, rows, 1, before));
    ASSERT_EQ(rows.count(), 3);
    ASSERT_EQ(folder.count(), 3);
    EXPECT_EQ(&static_cast<ArticleRow&>(rows.at(rows.lowerBound() + 2)).article(),
              &folder.message(2));
    EXPECT_EQ(subjectOfRow(2), "Second again");
    EXPECT_EQ(folder.message(2).offset, before);
    EXPECT_EQ(folder.message(1).status, 'D');
    EXPECT_EQ(folder.message(0).status, ' ');
    EXPECT_TRUE(folder.modified());
}

// The answer to "Delete mail messages?" at close, over a re-edited second message.
TEST_F(ReplyListRows, CloseAfterRequeueKeepsOrDropsTheOldVersion) {
    struct Case {
        bool drop;
        std::string expected;
        int count;
    } cases[] = {
        {false, record(firstMail) + record(secondMail) + record(newVersion), 3},
        {true, record(firstMail) + record(newVersion), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        writeFile(path("mail"), record(firstMail) + record(secondMail));
        LoadedFolder opened;
        ASSERT_TRUE(loadFolder(opened, FolderFile{replies, "mail", true}));
        Array list(32);
        for (int i = 0; i < opened.count(); ++i)
            list.add(*new MessageRow(opened.message(i)));
        int64_t before = int64_t(readFile(path("mail")).size());
        append("mail", record(newVersion));
        ASSERT_TRUE(takeRequeuedMessage(opened, list, 1, before));
        EXPECT_TRUE(opened.hasDeleted());
        EXPECT_EQ(closeFolder(opened, c.drop), c.count);
        // Reply files keep their headers: no status line is written into them.
        EXPECT_EQ(readFile(path("mail")), c.expected);
    }
}

// A new version that cannot be listed (the file held a damaged record before it) still
// marks the old one, and the rewrite keeps the new version's bytes: nothing queued is lost.
TEST_F(ReplyListRows, UnlistableNewVersionIsKeptByTheRewrite) {
    std::string damaged = std::string("\x40\0\0\0", 4) + "cut short";
    writeFile(path("mail"), record(firstMail) + damaged);
    load("mail");
    ASSERT_EQ(folder.count(), 1);
    int64_t before = int64_t(readFile(path("mail")).size());
    append("mail", record(newVersion));

    EXPECT_FALSE(takeRequeuedMessage(folder, rows, 0, before));
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(folder.message(0).status, 'D');
    ASSERT_GE(closeFolder(folder, true), 0);
    std::string after = readFile(path("mail"));
    EXPECT_EQ(after.find("Subject: First"), std::string::npos);
    EXPECT_NE(after.find(record(newVersion)), std::string::npos);
}

// Without a new version in the file the old one must not be marked: it is the only copy.
TEST_F(ReplyListRows, NothingAppendedLeavesTheOldVersionAlone) {
    writeFile(path("mail"), record(firstMail));
    load("mail");
    int64_t before = int64_t(readFile(path("mail")).size());
    EXPECT_FALSE(takeRequeuedMessage(folder, rows, 0, before));
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(folder.count(), 1);
    EXPECT_EQ(folder.message(0).status, ' ');
    EXPECT_FALSE(folder.hasDeleted());
}

} // namespace
