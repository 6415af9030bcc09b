#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "mail/folder_file.h"
#include "mail/mail_folder.h"
#include "mail/message_span.h"
#include "mail_test_support.h"
#include "store/article_header.h"
#include "store/group_index.h"

using namespace mailtest;

namespace {

std::string lengthField(uint32_t n) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((n >> (8 * i)) & 0xFF);
    return bytes;
}

// Writes a folder whose first records are each INT32_MAX bytes long, their texts a header
// followed by a hole, so that the small record after them lies past 2 GiB (or 4 GiB and more)
// while hardly a block of the file is written.
int64_t writeSparseFolder(const std::string& path, int hugeRecords, const std::string& tail) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return -1;
    int64_t offset = 0;
    for (int i = 0; i < hugeRecords; ++i) {
        std::string head = lengthField(uint32_t(INT32_MAX)) +
                           "From: big@example.org\nSubject: huge " + std::to_string(i) +
                           "\nX-Status: R\n\nstart\n";
        if (::pwrite(fd, head.data(), head.size(), off_t(offset)) != ssize_t(head.size()))
            return -1;
        offset += 4 + int64_t(INT32_MAX);
    }
    if (::pwrite(fd, tail.data(), tail.size(), off_t(offset)) != ssize_t(tail.size())) return -1;
    ::close(fd);
    return offset;
}

std::string smallText(const std::string& subject, const std::string& status) {
    return "From: small@example.org\nSubject: " + subject + "\nX-Status: " + status +
           "\n\nThe text of " + subject + ".\n";
}

// The opened message's text, at most 4 kB of it: a wrong offset would land in a hole.
std::string textAt(const ArticleHeader& header, const std::string& path) {
    MessageText opened = openMessageText(header, path);
    if (!opened) return "(not opened)";
    MessageSpan span = MessageSpan::of(opened);
    LineReader reader(span.file, std::min(span.end(), span.start + 4096));
    std::string text, line;
    while (reader.next(line))
        text += line;
    return text.substr(0, 200);
}

struct LargeFolder : ::testing::Test {
    TempDir home;
    FolderFile file{home.path(), "INBOX", false};
    LoadedFolder folder;
};

} // namespace

// Messages past 2 GiB and past 4 GiB open as themselves, with no hole read in between.
TEST_F(LargeFolder, MessagesPastTheLimitsOpenWithTheirOwnText) {
    for (int huge : {1, 2}) {
        SCOPED_TRACE(huge);
        std::string past = smallText("past", "U");
        int64_t offset = writeSparseFolder(file.path(), huge, record(past));
        ASSERT_GT(offset, int64_t(INT32_MAX) * huge);
        ASSERT_TRUE(loadFolder(folder, file));
        ASSERT_EQ(folder.count(), huge + 1);
        EXPECT_EQ(folder.message(huge).offset, offset);
        EXPECT_STREQ(folder.message(huge).subject, "past");
        EXPECT_EQ(textAt(folder.message(huge), file.path()), past);
        EXPECT_EQ(countMessages(file.path()), huge + 1);
        EXPECT_EQ(closeFolder(folder, false), huge + 1); // nothing changed: no rewrite
    }
}

// Dropping the huge message makes the rewrite seek past 2 GiB to the row it keeps, and copy
// a record appended while the folder was open from past 2 GiB too.
TEST_F(LargeFolder, RewriteKeepsWhatLiesPastTwoGiB) {
    std::string past = smallText("past", "N"), late = smallText("late", "N");
    writeSparseFolder(file.path(), 1, record(past));
    ASSERT_TRUE(loadFolder(folder, file));
    ASSERT_EQ(folder.count(), 2);
    folder.markDeleted(0);
    {
        FileHandle appender(std::fopen(file.path().c_str(), "ab"));
        std::string bytes = record(late);
        std::fwrite(bytes.data(), 1, bytes.size(), appender.get());
    }
    EXPECT_EQ(closeFolder(folder, true), 2);
    EXPECT_EQ(readFile(file.path()), record(smallText("past", "O")) + record(late));
}
