// A damaged record in the middle of a folder (a record cut short by a killed import with later
// records behind it, an end mark, junk) hides none of the records after it.
#include <gtest/gtest.h>

#include "mail/mail_folder.h"
#include "mail_test_support.h"
#include "store/article_header.h"

using namespace mailtest;

namespace {

std::string mail(const std::string& subject) {
    return "From: a@b\nSubject: " + subject + "\nX-Status: U\n\nbody of " + subject + "\n";
}

TEST(FolderResync, RecordsAfterADamagedOneAreListed) {
    std::string good = record(mail("one")), later = record(mail("two")) + record(mail("three"));
    std::string torn = record(mail("torn") + std::string(5000, 'x')).substr(0, 700);
    struct Case {
        const char* name;
        std::string damage;
    } cases[] = {
        {"a record cut short", torn},
        {"an end mark", std::string(4, '\0')},
        {"a negative length", std::string("\xff\xff\xff\xff", 4)},
        {"junk", "junk bytes that are no record"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FolderFile file{dir.path(), "INBOX", false};
        writeFile(file.path(), good + c.damage + later);
        LoadedFolder folder;
        ASSERT_TRUE(loadFolder(folder, file));
        ASSERT_EQ(folder.count(), 3) << c.name;
        EXPECT_STREQ(folder.message(1).subject.text(), "two") << c.name;
        EXPECT_STREQ(folder.message(2).subject.text(), "three") << c.name;
        EXPECT_EQ(folder.listedEnd(), int64_t(good.size())) << c.name;
        // The rewrite keeps the damage and what follows it as they are.
        folder.markRead(0);
        folder.markRead(2);
        EXPECT_EQ(closeFolder(folder, false), 3) << c.name;
        EXPECT_EQ(readFile(file.path()).substr(good.size()), c.damage + later) << c.name;
    }
}

TEST(FolderResync, ADamagedLastRecordEndsTheList) {
    TempDir dir;
    FolderFile file{dir.path(), "INBOX", false};
    std::string torn = record(mail("torn") + std::string(100000, 'x')).substr(0, 70000);
    writeFile(file.path(), record(mail("one")) + torn);
    LoadedFolder folder;
    ASSERT_TRUE(loadFolder(folder, file));
    EXPECT_EQ(folder.count(), 1);
}

} // namespace
