/*
 * Runs the directory setup on a scratch tree of the real file system. The tests look at no return
 * value: they judge the setup by the paths it leaves in the store or profile and by what is on
 * disk afterwards. Each test builds its own tree, so nothing carries over from one to the next.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/directories.h"
#include "store/message_store.h"
#include "store/user_profile.h"
#include "tests/app/temp_tree.h"

namespace {

TEST(Directories, StoreRootIsCreatedAndItsActiveFileRead) {
    TempTree tree;
    MessageStore store;
    setUpMessageStore(store, tree.path("store").c_str());
    EXPECT_EQ(store.indexDir, tree.path("store/index"));
    EXPECT_EQ(store.newsDir, tree.path("store/news"));
    EXPECT_TRUE(tree.exists("store/index"));
    EXPECT_TRUE(tree.exists("store/news"));
    EXPECT_EQ(store.newsgroups.count(), 0);

    // The group's index path ends in the second field of the line, "clc", not in the group name. A
    // second store is set up because the first had read the directory before this file existed.
    tree.write("store/active", "comp.lang.c clc 14 30\n");
    MessageStore second;
    setUpMessageStore(second, tree.path("store").c_str());
    ASSERT_EQ(second.newsgroups.count(), 1);
    EXPECT_EQ(second.indexPath(*second.newsgroups.head()), tree.path("store/index/clc"));
}

TEST(Directories, UserAreaPathsAndRepliesNotCreated) {
    TempTree tree;
    tree.makeDirectory("home");
    UserProfile profile;
    setUpUserArea(profile, tree.path("home").c_str());
    EXPECT_EQ(profile.home, tree.path("home"));
    EXPECT_EQ(profile.programDir, tree.path("home/kelp"));
    EXPECT_EQ(profile.mailDir, tree.path("home/mail"));
    EXPECT_EQ(profile.newsDir, tree.path("home/news"));
    EXPECT_EQ(profile.repliesDir, tree.path("home/replies"));
    EXPECT_TRUE(tree.exists("home/kelp") && tree.exists("home/mail") && tree.exists("home/news"));
    // The path is filled in although the directory is absent, so a user of repliesDir cannot take
    // it for granted.
    EXPECT_FALSE(tree.exists("home/replies"));
}

TEST(Directories, FailuresAreLeftToTheLaterUse) {
    TempTree tree;
    tree.write("file", "not a directory");
    createDirectoryIfMissing(tree.path("file"));        // something exists: left alone
    createDirectoryIfMissing(tree.path("no/such/dir")); // cannot be made: no message, no crash
    struct stat status;
    ASSERT_EQ(::stat(tree.path("file").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_FALSE(tree.exists("no"));
}

} // namespace
