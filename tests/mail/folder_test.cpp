/*
 * Exercises folder files, which hold messages as length-prefixed records, from counting and
 * loading through status changes to the rewrite on closing. Most tests write the bytes, load them
 * into the fixture's folder, change letters by row and call closeFolder, then compare the file
 * with the expected bytes. Loading has to come first, because closing works from the rows and
 * offsets found at that time. The later tests let the file change between those two steps, through
 * appends, damage, write errors and a real importer process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include "mail/folder_file.h"
#include "mail/mail_folder.h"
#include "mail_test_support.h"
#include "news/row_text.h"
#include "replies/external_command.h"
#include "store/article_header.h"
#include "store/file_handle.h"
#include "store/user_profile.h"
#include "tests/shared_corpus.h"

using namespace mailtest;

namespace {

// Without a status the X-Status line is missing entirely, which is a different case from a blank
// letter. When present it is the last header line, the same place where a rewrite adds one, so
// mailText with another letter also gives the expected bytes after a rewrite.
std::string mailText(const std::string& subject, const std::string& status = "",
                     const std::string& body = "Body text.\n") {
    std::string text = "From: someone@example.org\nSubject: " + subject + "\n";
    if (!status.empty()) text += "X-Status: " + status + "\n";
    return text + "\n" + body;
}

// The member order matters: mailDir is initialised from home, so home has to be declared before
// it. The constructor body runs after both and can create the directory.
class Folder : public ::testing::Test {
  protected:
    Folder() {
        ::mkdir(mailDir.c_str(), 0700);
        file = FolderFile{mailDir, "INBOX", false};
    }
    std::string folderBytes() const { return readFile(file.path()); }
    // A failed ASSERT here leaves only this helper, not the calling test, so the test goes on with
    // whatever the folder then holds.
    void load() { ASSERT_TRUE(loadFolder(folder, file)); }

    TempDir home;
    std::string mailDir = home / "mail";
    FolderFile file;
    LoadedFolder folder;
};

// Gives 0 for a file that cannot be examined.
ino_t inodeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Collects the names that begin with a dot, which is how a temporary file left by a rewrite would
// show up. The iterator leaves out the entries for the directory itself and its parent, so an
// empty result means nothing was left behind.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string()[0] == '.')
            names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST_F(Folder, InboxStateAndNotice) {
    EXPECT_EQ(checkInbox(mailDir), InboxState::noMail);
    // Four zero bytes form a length of zero, which is an end mark and not a message, so the inbox
    // still counts as having no mail.
    writeFile(file.path(), std::string(4, '\0'));
    EXPECT_EQ(checkInbox(mailDir), InboxState::noMail);
    // New mail after damage is listed, so it is announced too.
    writeFile(file.path(), std::string(4, '\0') + record(mailText("a", "N")));
    EXPECT_EQ(checkInbox(mailDir), InboxState::newMail);
    writeFile(file.path(), record(mailText("a", "R")) + "junk" + record(mailText("b", "N")));
    EXPECT_EQ(checkInbox(mailDir), InboxState::newMail);
    writeFile(file.path(), record(mailText("a", "R")) + record(mailText("b")));
    EXPECT_EQ(checkInbox(mailDir), InboxState::mail);
    // One N anywhere is enough for new mail; the O before it stands for mail that was already
    // there at an earlier close.
    writeFile(file.path(), record(mailText("a", "O")) + record(mailText("b", "N")));
    EXPECT_EQ(checkInbox(mailDir), InboxState::newMail);

    EXPECT_EQ(mailNoticeText(InboxState::noMail), "");
    EXPECT_EQ(mailNoticeText(InboxState::mail), "You have mail");
    EXPECT_EQ(mailNoticeText(InboxState::newMail), "You have new mail");
}

TEST_F(Folder, ListingSkipsDotNamesAndSortsIgnoringCase) {
    for (const char* name : {"zeta", "Alpha", ".hidden", "beta", "INBOX", ".INBOX.x1"})
        writeFile(mailDir + "/" + name, "");
    std::vector<std::string> names;
    ASSERT_TRUE(listFolderNames(mailDir, names));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "INBOX", "zeta"}));
    // The vector still holds the four names from the call above, so the check after this one
    // proves that a failed listing clears it.
    EXPECT_FALSE(listFolderNames(home / "missing", names));
    EXPECT_TRUE(names.empty());
}

// Runs every case through both countMessages and loadFolder, because the folder list shows the
// first number and the message list the second, and the two have to agree on damaged files as
// well.
TEST_F(Folder, CountMessagesCountsWhatTheListShows) {
    struct Case {
        std::string bytes;
        int count;
    };
    std::string a = record(mailText("a")), b = record(mailText("b"));
    const Case cases[] = {
        {"", 0},
        {a + b, 2},
        {a + std::string(4, '\0') + b, 2},               // end mark
        {a + std::string("\xff\xff\xff\xff", 4) + b, 2}, // negative length
        {a + "junk" + b, 2},
        {a + b.substr(0, b.size() - 1), 1},  // the last record cut short
        {a + std::string("\x01\x00", 2), 1}, // a short length field
        {std::string(4, '\0'), 0},
    };
    for (const Case& c : cases) {
        writeFile(file.path(), c.bytes);
        EXPECT_EQ(countMessages(file.path()), c.count);
        load();
        EXPECT_EQ(folder.count(), c.count);
    }
    // A missing file counts as an empty folder and not as an error.
    EXPECT_EQ(countMessages(home / "none"), 0);
}

TEST_F(Folder, LoadGivesOffsetsLettersAndNewMailFlag) {
    std::string a = mailText("one", "R"), b = mailText("two"), c = mailText("three", "U");
    writeFile(file.path(), record(a) + record(b) + record(c));
    load();
    ASSERT_EQ(folder.count(), 3);
    EXPECT_EQ(folder.message(0).offset, 0);
    // An offset points at the record's four-byte length field, not at its text. The second record
    // therefore starts at 4 plus the size of the first text, and the third at 8 plus both sizes.
    EXPECT_EQ(folder.message(1).offset, int32_t(4 + a.size()));
    EXPECT_EQ(folder.message(2).offset, int32_t(8 + a.size() + b.size()));
    EXPECT_EQ(folder.message(0).status, 'R');
    EXPECT_EQ(folder.message(1).status, ' ');
    // U in the file is shown as a blank, just like a message without any status field.
    EXPECT_EQ(folder.message(2).status, ' ');
    EXPECT_STREQ(folder.message(1).subject, "two");
    EXPECT_FALSE(folder.modified());

    writeFile(file.path(), record(a) + record(mailText("new", "N")));
    load();
    // Loading alone marks the folder as modified when a message has the letter N, because closing
    // has to turn that N into O. The load before this one, with R, U and no letter, left the flag
    // off.
    EXPECT_TRUE(folder.modified());
}

// Subjects and names as the message list shows them: encoded words decoded across folded
// lines, the reply prefix found after decoding and the columns cut after it, never inside a
// character. Fields without encoded words or 8-bit text keep their first line, as they always
// did, and 8-bit text that is not UTF-8 is shown as before.
TEST_F(Folder, DecodedSubjectsAndNames) {
    // The expected subject of the first case is split after \x9F because a hex escape takes in all
    // hex digits that follow it, and the e of the word would otherwise become part of the number.
    struct Case {
        const char* from;
        const char* subject; // may hold folded lines
        const char* shownSubject;
        const char* shownAuthor;
    } cases[] = {
        {"=?utf-8?q?Bj=C3=B6rn_Andersson?= <b@example.org>", "=?utf-8?q?Re=3A_Gr=C3=BC=C3=9Fe?=",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Bj\xC3\xB6rn Andersson"},
        {"=?utf-8?b?5bGx55Sw5aSq6YOO?= <y@example.org>", "=?iso-8859-1?q?RE=3A_caf=E9?=",
         "caf\xC3\xA9", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E"},
        {"\"=?ISO-8859-1?Q?Fran=E7ois?=\" <f@example.org>",
         "=?utf-8?q?one_=C3=A4?=\n =?utf-8?q?_two?=", "one \xC3\xA4 two", "Fran\xC3\xA7ois"},
        // Ten wide characters: nine fill the 18 cells of the column.
        {"=?utf-8?b?5pel5pys6Kqe5pel5pys6Kqe5pel5pys6Kqe5pel?= <n@example.org>", "x", "x",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"Plain Name <p@example.org>", "Re: plain\n folded", "plain", "Plain Name"},
        {"Latin <l@example.org>", "Re: caf\xE9\n more", "caf\xE9", "Latin"},
        {"Utf8 <u@example.org>", "Re: caf\xC3\xA9\n more", "caf\xC3\xA9 more", "Utf8"},
    };
    std::string bytes;
    for (const Case& c : cases)
        bytes += record(std::string("From: ") + c.from + "\nSubject: " + c.subject + "\n\nbody\n");
    writeFile(file.path(), bytes);
    load();
    ASSERT_EQ(folder.count(), int(std::size(cases)));
    // Strips the blanks that pad a column, so that the cases can give the bare text.
    auto trimmed = [](std::string text) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    };
    for (int i = 0; i < folder.count(); ++i) {
        const ArticleHeader& m = folder.message(i);
        DisplayText row =
            articleRowDisplay(m.subject, m.author, m.threadFlags, m.status, '|', nullptr);
        // The subject column is 55 cells wide, but in UTF-8 a cell may need more than one byte, so
        // the cut point has to be worked out. The first subject has 5 characters in 7 bytes; with
        // its 50 blanks the column takes 57 bytes, and the bar is at byte 57, not 55.
        size_t bar = row.kind == TextKind::Utf8 ? utf8CutPoint(row.bytes, 55) : 55;
        size_t second = row.bytes.find('|', bar + 1);
        ASSERT_NE(second, std::string::npos) << row.bytes;
        EXPECT_EQ(trimmed(row.bytes.substr(0, bar)), cases[i].shownSubject) << i;
        EXPECT_EQ(trimmed(row.bytes.substr(bar + 1, second - bar - 1)), cases[i].shownAuthor) << i;
    }
}

TEST_F(Folder, RowMarks) {
    writeFile(file.path(),
              record(mailText("a", "D")) + record(mailText("b", "A")) + record(mailText("c")));
    load();
    // Reading a message marked D or A keeps that letter and does not count as a change, so the
    // folder stays unmodified until the row without a letter is read.
    folder.markRead(0);
    folder.markRead(1);
    EXPECT_EQ(folder.message(0).status, 'D');
    EXPECT_EQ(folder.message(1).status, 'A');
    EXPECT_FALSE(folder.modified());
    folder.markRead(2);
    EXPECT_EQ(folder.message(2).status, 'R');
    EXPECT_TRUE(folder.modified());
    // Unlike markRead, markUnread does replace a D, which takes the deletion back.
    folder.markUnread(0);
    EXPECT_EQ(folder.message(0).status, ' ');
    folder.markDeleted(1);
    EXPECT_EQ(folder.message(1).status, 'D');
    EXPECT_TRUE(folder.hasDeleted());
}

TEST_F(Folder, RewriteLettersByteForByte) {
    std::string newOne = mailText("new", "N"), plain = mailText("plain"),
                doomed = mailText("doomed", "R"), read = mailText("read", "U"),
                bad = mailText("bad status", "");
    // There is no blank after the colon, so this line does not count as the status field. It has
    // to survive the rewrite as it is, with a proper field added below it.
    bad.insert(bad.find("\n\n") + 1, "X-Status:U\n"); // not a status field: one is added
    writeFile(file.path(),
              record(newOne) + record(plain) + record(doomed) + record(read) + record(bad));
    load();
    folder.markDeleted(2);
    folder.markRead(3);
    // The result is the number of messages left in the folder: five less the one that was dropped.
    EXPECT_EQ(closeFolder(folder, true), 4);

    // Builds the expected text in one of two ways. An existing field gets its letter replaced in
    // place, 10 being the length of the field name with colon and blank; otherwise a new line goes
    // in just before the blank line that ends the header.
    auto withStatus = [](std::string text, const std::string& letter) {
        size_t at = text.find("X-Status: ");
        if (at != std::string::npos)
            text[at + 10] = letter[0];
        else
            text.insert(text.find("\n\n") + 1, "X-Status: " + letter + "\n");
        return text;
    };
    // On rewriting, N becomes O, a missing field is added with U, and the message that was read
    // goes from U to R. The bytes around the letters have to stay the same.
    EXPECT_EQ(folderBytes(), record(withStatus(newOne, "O")) + record(withStatus(plain, "U")) +
                                 record(withStatus(read, "R")) + record(withStatus(bad, "U")));
    EXPECT_TRUE(leftovers(mailDir).empty());
    struct stat info;
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    // The rewritten file is open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Folder, DecliningDeleteKeepsLetterD) {
    std::string a = mailText("a", "R"), b = mailText("b", "R");
    writeFile(file.path(), record(a) + record(b));
    load();
    folder.markDeleted(1);
    // The second argument says whether messages marked D are dropped. With false both stay, and
    // the mark is written to the file, so the next load finds it again.
    EXPECT_EQ(closeFolder(folder, false), 2);
    EXPECT_EQ(folderBytes(), record(a) + record(mailText("b", "D")));
    load();
    EXPECT_TRUE(folder.hasDeleted());
}

TEST_F(Folder, AllNewBecomeOldWithoutReading) {
    writeFile(file.path(), record(mailText("a", "N")) + record(mailText("b", "N")));
    load();
    // Nothing was read or marked here; the N letters alone bring about the rewrite.
    EXPECT_EQ(closeFolder(folder, false), 2);
    EXPECT_EQ(folderBytes(), record(mailText("a", "O")) + record(mailText("b", "O")));
}

TEST_F(Folder, UnchangedFolderIsNotRewritten) {
    std::string bytes = record(mailText("a", "R")) + record(mailText("b"));
    writeFile(file.path(), bytes);
    ino_t before = inodeOf(file.path());
    load();
    folder.markRead(0); // already R: no change
    EXPECT_EQ(closeFolder(folder, true), 2);
    // Equal bytes would not rule out a rewrite that produced the same content. An unchanged inode
    // shows that no new file took the old one's place.
    EXPECT_EQ(inodeOf(file.path()), before);
    EXPECT_EQ(folderBytes(), bytes);
}

TEST_F(Folder, BytesAfterABadRecordAreKept) {
    std::string a = mailText("a", "U"), b = mailText("b", "U");
    // The length bytes are stored lowest first and give 0x2710, or 10000, while only 33 bytes
    // follow. The record cannot be complete, so it is not listed, yet its bytes have to outlive
    // the rewrite.
    std::string damage = std::string("\x10\x27\x00\x00", 4) + "only a few bytes of a long record";
    writeFile(file.path(), record(a) + record(b) + damage);
    load();
    ASSERT_EQ(folder.count(), 2);
    folder.markRead(0);
    EXPECT_EQ(closeFolder(folder, false), 2);
    EXPECT_EQ(folderBytes(), record(mailText("a", "R")) + record(b) + damage);

    // A record after an end mark (or damage) is listed, and goes over with it as it is.
    std::string endMark = std::string(4, '\0') + record(mailText("after"));
    writeFile(file.path(), record(a) + endMark);
    load();
    ASSERT_EQ(folder.count(), 2);
    EXPECT_STREQ(folder.message(1).subject.text(), "after");
    folder.markDeleted(0);
    folder.markDeleted(1);
    // Both rows are marked, but only the first is dropped. The second lies behind the end mark, in
    // the part that is copied unchanged, so it stays and is counted in the result.
    EXPECT_EQ(closeFolder(folder, true), 1);
    EXPECT_EQ(folderBytes(), endMark);
}

TEST_F(Folder, MessageAppendedWhileOpenSurvives) {
    std::string a = mailText("a", "N"), b = mailText("b", "N"), late = mailText("late", "N");
    writeFile(file.path(), record(a) + record(b));
    load();
    folder.markDeleted(0);
    {
        // The inner block ends the handle's life, so the buffered record has reached the file
        // before closeFolder looks at it.
        FileHandle appender(std::fopen(file.path().c_str(), "ab"));
        std::string bytes = record(late);
        std::fwrite(bytes.data(), 1, bytes.size(), appender.get());
    }
    // The two are the kept message and the late one. The late message was not loaded, so it is
    // copied as it is and keeps its N, while the loaded one turns into O.
    EXPECT_EQ(closeFolder(folder, true), 2);
    EXPECT_EQ(folderBytes(), record(mailText("b", "O")) + record(late));
}

TEST_F(Folder, RewriteWaitsForTheAppendersLock) {
    std::string a = mailText("a", "R"), late = mailText("late", "N");
    writeFile(file.path(), record(a));
    load();
    folder.markDeleted(0);

    int fd = ::open(file.path().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // A lock of this kind belongs to the open file, not to the process, so it also holds back
    // another thread that opens the same folder for itself.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // A value that differs from both the failure result -1 and a message count, so a closer that
    // never stored its result would be noticed.
    int result = -2;
    std::thread closer([&] { result = closeFolder(folder, true); });
    // Gives the closer time to reach the lock. If it is slower than this the test still passes,
    // but then it proves less.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The importer is still delivering: its message lands before the rewrite reads the size.
    std::string bytes = record(late);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // Joining first makes it certain that the result is written before it is read.
    closer.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(folderBytes(), record(late));
}

TEST_F(Folder, ReadErrorKeepsTheOldFolder) {
    std::string a = mailText("a", "R"), b = mailText("b", "R");
    writeFile(file.path(), record(a) + record(b));
    load();
    folder.markDeleted(0);
    // The second record's length field is damaged after loading, the file's size unchanged.
    std::string damaged = record(a) + std::string(4, '\0') + b;
    writeFile(file.path(), damaged);
    // The rewrite is given up as a whole: -1 is returned, the damaged bytes remain as found, the
    // deletion is not carried out and no temporary file is left.
    EXPECT_EQ(closeFolder(folder, true), -1);
    EXPECT_EQ(folderBytes(), damaged);
    EXPECT_TRUE(leftovers(mailDir).empty());
}

TEST_F(Folder, ShrunkenFileIsNotRewritten) {
    std::string a = mailText("a", "R"), b = mailText("b", "R");
    writeFile(file.path(), record(a) + record(b));
    load();
    folder.markDeleted(0);
    // Both records have the same size, so the file is now half as long as when it was loaded, and
    // the offsets held in memory no longer fit it.
    writeFile(file.path(), record(b));
    EXPECT_EQ(closeFolder(folder, true), -1);
    EXPECT_EQ(folderBytes(), record(b));
}

TEST_F(Folder, WriteErrorKeepsTheOldFolder) {
    std::string body;
    // Each body comes to 200 times 46, or 9200 bytes, so even one message is well over the limit
    // set below.
    for (int i = 0; i < 200; ++i)
        body += "a line of body text to make the message large\n";
    std::string bytes = record(mailText("a", "U", body)) + record(mailText("b", "U", body));
    writeFile(file.path(), bytes);
    load();
    folder.markRead(0);

    // Writes beyond 4 KiB fail, as on a full disk.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a write goes over the limit. Ignored, it lets
    // the write return an error that closeFolder can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, after limit and handler are restored, because the
    // test's own output could run into the limit too.
    int result = closeFolder(folder, true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(folderBytes(), bytes);
    EXPECT_TRUE(leftovers(mailDir).empty());
}

TEST_F(Folder, ReplyFileKeepsHeadersAsTheyAre) {
    std::string replies = home / "replies";
    ::mkdir(replies.c_str(), 0700);
    std::string a = "To: x@y\nSubject: a\n\nbody\n", b = "To: z@y\nSubject: b\n\nbody\n";
    writeFile(replies + "/mail", record(a) + record(b));
    // The last field is true for a reply file. Reading a message then adds no status line, while
    // deleting still drops the record.
    FolderFile reply{replies, "mail", true};
    ASSERT_TRUE(loadFolder(folder, reply));
    folder.markRead(0);
    folder.markDeleted(1);
    EXPECT_EQ(closeFolder(folder, true), 1);
    EXPECT_EQ(readFile(replies + "/mail"), record(a));
}

TEST_F(Folder, RealMessagesSurviveARewrite) {
    std::string corpus;
    ASSERT_TRUE(sharedCorpus("notmuch-mail", corpus));
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
        if (entry.is_regular_file()) texts.push_back(readFile(entry.path().string()));
    std::string bytes;
    for (const std::string& text : texts)
        bytes += record(text);
    writeFile(file.path(), bytes);
    load();
    int listed = folder.count();
    ASSERT_GT(listed, 0);
    folder.markDeleted(0);
    // Marks the odd rows. Once row 0 is dropped each row moves up by one, so old row 1 becomes row
    // 0, and the marked ones are then found at even rows.
    for (int row = 1; row < listed; row += 2)
        folder.markRead(row);
    ASSERT_EQ(closeFolder(folder, true), int(texts.size()) - 1);

    // Every message but the first is there, in order, its body untouched.
    load();
    ASSERT_EQ(folder.count(), int(texts.size()) - 1);
    std::string after = folderBytes();
    for (int row = 0; row < folder.count(); ++row) {
        const std::string& original = texts[size_t(row) + 1];
        size_t headerEnd = original.find("\n\n");
        // A message without a blank line has no body to compare.
        if (headerEnd == std::string::npos) continue;
        std::string body = original.substr(headerEnd + 2);
        int64_t start = folder.message(row).offset;
        // A record ends where the next one starts, and the last ends with the file.
        int64_t next =
            row + 1 < folder.count() ? folder.message(row + 1).offset : int64_t(after.size());
        std::string rewritten = after.substr(size_t(start) + 4, size_t(next - start - 4));
        // Only the end is compared, since the header may have gained a status line or a new
        // letter.
        EXPECT_EQ(rewritten.substr(rewritten.size() - body.size()), body) << row;
        EXPECT_EQ(folder.message(row).status, row % 2 == 0 ? 'R' : ' ') << row;
    }
}

TEST_F(Folder, UnreadRowsAndRecipientColumn) {
    writeFile(file.path(), record(mailText("a", "R")) + record(mailText("b", "O")) +
                               record(mailText("c", "D")) + record(mailText("d", "A")) +
                               record(mailText("e", "N")) + record(mailText("f")));
    load();
    // Only O, N and no status letter at all are unread.
    const bool unread[] = {false, true, false, false, true, true};
    ASSERT_EQ(folder.count(), 6);
    for (int row = 0; row < folder.count(); ++row)
        EXPECT_EQ(isUnread(folder.message(row)), unread[row]) << row;

    UserProfile profile;
    profile.repliesDir = home / "replies";
    // Spelled differently from the folder below on purpose: the name is compared without regard to
    // case.
    profile.sentMail = "Sent-Mail";
    EXPECT_FALSE(showsRecipientColumn(file, profile));
    EXPECT_TRUE(showsRecipientColumn(FolderFile{mailDir, "sent-mail", false}, profile));
    EXPECT_TRUE(showsRecipientColumn(FolderFile{profile.repliesDir, "news", true}, profile));
}

// Random mixtures of good records, damaged lengths, end marks and junk: loading and rewriting
// never crash, and the rewrite keeps every listed message it was not told to drop and every
// byte after the listed ones.
TEST_F(Folder, RandomFoldersLoseNothing) {
    // A fixed seed makes a failing round repeatable with the same C library.
    std::srand(1994);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        int pieces = std::rand() % 8;
        for (int i = 0; i < pieces; ++i) {
            switch (std::rand() % 6) {
            case 0:
            case 1:
            case 2:
                bytes += record(
                    mailText("m" + std::to_string(i), std::string(1, "NRODAU"[std::rand() % 6])));
                break;
            case 3:
                // A size of 0 gives four zero bytes, so this case can produce an end mark too.
                bytes += record(std::string(size_t(std::rand() % 40), char(std::rand() % 256)));
                break;
            case 4:
                bytes += std::string(size_t(std::rand() % 7), char(std::rand() % 256));
                break;
            default:
                bytes += std::string(4, '\0');
            }
        }
        writeFile(file.path(), bytes);
        load();
        // Taken before closing, while it still describes the bytes just written; everything from
        // here on has to come back unchanged.
        int64_t listedEnd = folder.listedEnd();
        std::string tail = bytes.substr(size_t(listedEnd));
        int kept = 0;
        for (int row = 0; row < folder.count(); ++row) {
            // The letter is looked at after this random mark, so messages that were written with D
            // count as dropped as well.
            if (std::rand() % 3 == 0) folder.markDeleted(row);
            // Rows after a damaged record stay, whatever their letter.
            if (folder.message(row).status != 'D' || folder.message(row).offset >= listedEnd)
                ++kept;
        }
        bool drop = std::rand() % 2;
        int listed = folder.count();
        int result = closeFolder(folder, drop);
        ASSERT_GE(result, 0) << round;
        std::string after = folderBytes();
        // Without this check the subtraction below could wrap around.
        ASSERT_GE(after.size(), tail.size());
        EXPECT_EQ(after.substr(after.size() - tail.size()), tail) << round;
        load();
        EXPECT_EQ(folder.count(), drop ? kept : listed) << round;
    }
}

// The real importer delivers to INBOX while the folder is rewritten again and again: every
// delivered message is in the folder at the end. (An importer that keeps finding the folder
// replaced gives up and says so; it is then run again, as a user would.)
TEST_F(Folder, ImporterDeliveriesSurviveRepeatedRewrites) {
    std::string store = home / "store";
    ::mkdir(store.c_str(), 0700);
    std::string bytes;
    for (int i = 0; i < 20; ++i)
        bytes += record(mailText("old " + std::to_string(i), "R"));
    writeFile(file.path(), bytes);

    const int deliveries = 30;
    // Shared between the two threads, hence atomic; the flag ends the rewriting loop after the
    // last delivery.
    std::atomic<bool> done{false};
    std::atomic<int> failedRuns{0};
    std::thread importer([&] {
        for (int i = 0; i < deliveries; ++i) {
            std::string message = home / ("delivered-" + std::to_string(i));
            writeFile(message, "From: far@example.net\nSubject: delivered " + std::to_string(i) +
                                   "\nMessage-ID: <d" + std::to_string(i) + "@x>\n\nhello\n");
            // A run that does not exit with 0 is repeated, up to 20 times for one message.
            for (int attempt = 0; attempt < 20; ++attempt) {
                if (runProgram({KELP_IMPORT_BINARY, "-q", "--store", store, "--home", home.path(),
                                "--mail", message},
                               "", true) == 0)
                    break;
                ++failedRuns;
            }
        }
        done = true;
    });
    int deleted = 0, rounds = 0;
    while (!done) {
        load();
        // Only the old messages are ever deleted, so a delivered one that is missing at the end
        // was lost. That also makes the final count predictable: 20 plus 30 less those deleted.
        if (folder.count() > 5 &&
            std::string(folder.message(0).subject.text()).rfind("old ", 0) == 0) {
            folder.markDeleted(0);
            ++deleted;
        } else if (folder.count() > 0) {
            folder.setStatus(0, rounds % 2 ? 'R' : ' '); // a change, so the folder is rewritten
        }
        int count = closeFolder(folder, true);
        ASSERT_GE(count, 0);
        ++rounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    importer.join();
    // Makes sure that deliveries and rewrites really overlapped.
    EXPECT_GT(rounds, 5);

    load();
    EXPECT_EQ(folder.count(), 20 + deliveries - deleted) << failedRuns << " failed importer runs";
    // The count above would reveal a duplicate, and the set shows which subject is missing.
    std::set<std::string> subjects;
    for (int row = 0; row < folder.count(); ++row)
        subjects.insert(folder.message(row).subject.text());
    for (int i = 0; i < deliveries; ++i)
        EXPECT_TRUE(subjects.count("delivered " + std::to_string(i))) << i;
}
