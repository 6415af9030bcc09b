// The rows of the folder list and the message lists, as the list windows print them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mail/folder_list.h"
#include "mail/message_list_row.h"
#include "news/article_row.h"
#include "news/session_state.h"
#include "store/article_header.h"
#include "tests/mail/mail_test_support.h"

namespace {

// Printing a row depends on two globals, the session and the recipientColumn flag. Both are reset
// before and after each test, so that one which turns the column on does not change the layout in
// the next.
class MailRows : public ::testing::Test {
  protected:
    void SetUp() override {
        session = SessionState();
        session.columnSeparator = '|';
        recipientColumn = false;
    }
    void TearDown() override {
        session = SessionState();
        recipientColumn = false;
    }
    // Returns a new header that nobody holds a reference to yet. The row built on it takes one,
    // and the header goes away when the last is released. A null recipient or group list leaves
    // that field unset.
    static ArticleHeader& header(const char* subject, const char* to, const char* groups,
                                 char status) {
        auto* h = new ArticleHeader;
        h->subject = SharedString(subject);
        h->author = SharedString("Ann");
        if (to) h->to.assign(to);
        if (groups) h->newsgroups.assign(groups);
        h->status = status;
        h->threadFlags = 3;
        return *h;
    }
    static std::string print(const Object& row) {
        // Room for the widest row checked here, 76 characters, and its end mark. The text is
        // copied into the returned string before the buffer goes.
        char buffer[80];
        return row.printOn(buffer);
    }
};

TEST_F(MailRows, WithoutTheToColumnTheRowIsTheArticleRow) {
    ArticleHeader& h = header("Lunch", "me@x", nullptr, 'N');
    MessageRow row(h);
    ArticleRow plain(h);
    EXPECT_EQ(print(row), print(plain));
}

TEST_F(MailRows, ToColumnRows) {
    recipientColumn = true;
    struct Case {
        const char* subject;
        const char* to;
        const char* groups;
        char status;
        // Within Case this name hides the global flag that is set above.
        std::string subjectColumn, recipientColumn;
    } cases[] = {
        {"Invoice", "Bob <bob@x.org>", "comp.misc", 'R', "Invoice", "Bob <bob@x.org>"},
        // No To: the Newsgroups value, else nothing.
        {"Question", nullptr, "comp.misc,alt.test", ' ', "Question", "comp.misc,alt.test"},
        {"Nobody", nullptr, nullptr, 'D', "Nobody", ""},
        // Longer than the column: cut at 24; a tab of a folded line shows as a blank.
        {"Wide", "averyveryverylongname@example.org", nullptr, 'A', "Wide",
         "averyveryverylongname@ex"},
        {"Folded", "a@x,\tb@x", nullptr, 'R', "Folded", "a@x, b@x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        MessageRow row(header(c.subject, c.to, c.groups, c.status));
        std::string text = print(row);
        // The widths are 49 for the subject, 24 for the recipient and one each for two bars and
        // the letter, 76 together, which fixes the bars at 49 and 74.
        ASSERT_EQ(text.size(), 76u) << text;
        EXPECT_EQ(text.substr(0, 49),
                  c.subjectColumn + std::string(49 - c.subjectColumn.size(), ' '));
        EXPECT_EQ(text[49], '|');
        EXPECT_EQ(text.substr(50, 24),
                  c.recipientColumn + std::string(24 - c.recipientColumn.size(), ' '));
        EXPECT_EQ(text[74], '|');
        EXPECT_EQ(text[75], c.status);
    }
}

TEST_F(MailRows, LongSubjectIsShortenedToItsColumn) {
    recipientColumn = true;
    const char* subject = "A rather long subject line about the quarterly budget review meeting";
    MessageRow row(header(subject, "x@y", nullptr, 'R'));
    std::string text = print(row);
    // The subject has 68 characters, so it has to be shortened to 49, with the dots inside the
    // column.
    EXPECT_EQ(text.substr(0, 49), shortenSubject(subject, 49));
    EXPECT_NE(text.substr(0, 49).find("..."), std::string::npos);
}

TEST_F(MailRows, RowKeepsItsHeaderAlive) {
    ArticleHeader& h = header("Kept", nullptr, nullptr, ' ');
    h.addRef(); // the folder's reference
    auto* row = new MessageRow(h);
    // One reference comes from the call above and one from the row, so a new header starts at
    // zero.
    EXPECT_EQ(h.referenceCount(), 2);
    EXPECT_EQ(h.release(), 1);
    EXPECT_EQ(print(*row).substr(0, 4), "Kept");
    delete row; // releases the last reference and the header with it
}

TEST_F(MailRows, FolderEntryCountsAndPrints) {
    mailtest::TempDir dir;
    std::string two =
        std::string("\x05\0\0\0", 4) + "a\n\nb\n" + std::string("\x05\0\0\0", 4) + "c\n\nd\n";
    // The unnamed stream is closed at the end of the statement, so the file is complete before an
    // entry counts its messages.
    std::ofstream(dir / "work", std::ios::binary) << two;
    std::ofstream(dir / "empty", std::ios::binary);
    const std::string name40(40, 'n');
    std::ofstream(dir / name40, std::ios::binary) << two;
    struct Case {
        std::string name;
        std::string text;
    } cases[] = {
        {"work", "work" + std::string(30, ' ') + "   2"},
        {"empty", "empty" + std::string(29, ' ')},
        {"missing", "missing" + std::string(27, ' ')},
        // Shown cut to its column, but the entry keeps the whole name for opening.
        {name40, std::string(34, 'n') + "   2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderEntry entry(dir.path(), c.name);
        // A missing file prints like an empty one, with no number.
        EXPECT_EQ(print(entry), c.text);
        EXPECT_EQ(entry.file().path(), dir / c.name);
    }
}

TEST_F(MailRows, FolderEntriesAreEqualByExactName) {
    mailtest::TempDir dir;
    // The first two are separate objects with the same name and directory, so the match depends on
    // their contents; the third differs only in case.
    FolderEntry work(dir.path(), "Work"), same(dir.path(), "Work"), other(dir.path(), "work");
    EXPECT_TRUE(work.matches(same));
    EXPECT_FALSE(work.matches(other));
}

} // namespace
