/*
 * Exercises replacing a file's contents in one step, through rewriteFile and through the
 * ReplacementFile object. The tests work in a temporary directory and look at the result from
 * outside: contents, permission bits, inode and the full list of names, which shows whether a
 * temporary was left behind. ReplacementFile is driven as write, then commit; leaving its scope
 * without a commit must discard the new bytes.
 */
#include "store/file_rewrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "store_test_support.h"

using namespace storetest;

namespace {

// Sorted because directory iteration has no defined order, while the tests compare against a fixed
// list.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Masks off the file type, so a regular file with mode 0644 gives exactly 0644. A failed stat
// gives 0, which matches none of the modes expected here.
mode_t modeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

TEST(FileRewrite, ReplacesTheFileWithAPrivateOneAndLeavesNothingElse) {
    TempDir dir;
    writeFile(dir / "list", "old\n");
    ::chmod((dir / "list").c_str(), 0644);
    ASSERT_TRUE(rewriteFile(dir / "list", "new\n"));
    EXPECT_EQ(readFile(dir / "list"), "new\n");
    EXPECT_EQ(modeOf(dir / "list"), 0600u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"list"});
}

TEST(FileRewrite, TakesTheModeItIsGiven) {
    TempDir dir;
    // Nothing stands at this name beforehand, so this also covers creating a file; the null
    // pointer asks for no backup.
    ASSERT_TRUE(rewriteFile(dir / "active", "a\n", nullptr, 0644));
    EXPECT_EQ(readFile(dir / "active"), "a\n");
    EXPECT_EQ(modeOf(dir / "active"), 0644u);
}

TEST(FileRewrite, KeepsTheOldContentsUnderTheBackupName) {
    TempDir dir;
    writeFile(dir / "list", "old\n");
    // An existing backup must be overwritten, not kept or renamed aside: afterwards it holds
    // "old", and "older" is gone.
    writeFile(dir / "list.bak", "older\n");
    std::string backup = dir / "list.bak";
    ASSERT_TRUE(rewriteFile(dir / "list", "new\n", &backup));
    EXPECT_EQ(readFile(dir / "list"), "new\n");
    EXPECT_EQ(readFile(backup), "old\n");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"list", "list.bak"}));
}

// A file that already holds the bytes, with the mode asked for, is kept as it is (nothing is
// written or flushed) and the backup names it; any other difference makes a new file.
TEST(FileRewrite, AFileThatAlreadyHoldsTheBytesIsKept) {
    struct Case {
        const char* old;
        mode_t oldMode;
        const char* contents;
        bool kept;
    } cases[] = {
        {"same\n", 0600, "same\n", true},        {"", 0600, "", true},
        {"same\n", 0644, "same\n", false}, // the mode is made private
        {"same\n", 0600, "same\nmore\n", false}, {"same\nmore\n", 0600, "same\n", false},
        {"sane\n", 0600, "same\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        TempDir dir;
        std::string path = dir / "newsrc", backup = dir / "newsrc.old";
        writeFile(path, c.old);
        ::chmod(path.c_str(), c.oldMode);
        writeFile(backup, "older\n");
        struct stat before, after;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ASSERT_TRUE(rewriteFile(path, c.contents, &backup));
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // An unchanged inode number shows that the path still names the same file, which a
        // comparison of contents could not tell from a rewrite with equal bytes.
        EXPECT_EQ(after.st_ino == before.st_ino, c.kept);
        EXPECT_EQ(readFile(path), c.contents);
        EXPECT_EQ(readFile(backup), c.old);
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"newsrc", "newsrc.old"}));
        // Saved again with other bytes, the backup keeps what the kept file held.
        ASSERT_TRUE(rewriteFile(path, "changed\n", &backup));
        EXPECT_EQ(readFile(backup), c.contents);
        EXPECT_EQ(readFile(path), "changed\n");
    }
}

TEST(FileRewrite, FailsWithTheReasonWhenTheDirectoryIsMissing) {
    TempDir dir;
    // Cleared first so that the ENOENT checked below can only come from this call.
    errno = 0;
    EXPECT_FALSE(rewriteFile(dir / "gone/list", "new\n"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(ReplacementFile, LeavesTheTargetAloneUntilCommitted) {
    TempDir dir;
    writeFile(dir / "folder", "old");
    {
        // The inner scope ends without a commit, so the destructor has to remove the temporary and
        // leave "old" in place.
        ReplacementFile out(dir / "folder");
        ASSERT_NE(out.file(), nullptr);
        ASSERT_TRUE(out.write("new"));
        EXPECT_EQ(readFile(dir / "folder"), "old");
        // The half-written file is hidden from directory listings.
        for (const std::string& name : namesIn(dir.path())) {
            if (name != "folder") {
                EXPECT_EQ(name[0], '.') << name;
            }
        }
    }
    EXPECT_EQ(readFile(dir / "folder"), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder"});

    // The same steps with a commit: the target changes while the object is still alive, and the
    // temporary's name is already gone.
    ReplacementFile out(dir / "folder");
    ASSERT_TRUE(out.write("new"));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(readFile(dir / "folder"), "new");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder"});
}
