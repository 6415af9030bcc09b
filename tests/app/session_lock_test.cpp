/*
 * Kills a folder rewrite and a newsrc save at one call after another, then runs the cleanup of the
 * next start and checks that no hidden file is left. Both loops raise n from 1 until a run
 * finishes unkilled, so the tests need not know how many calls a rewrite makes. The fixture gives
 * both tests the same temporary home and a profile pointing into it.
 */
#include "app/session_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/list.h"
#include "mail/mail_folder.h"
#include "store/user_profile.h"
#include "store/usrgroup.h"
#include "tests/app/temp_tree.h"
#include "tests/kill_points/kill_points.h"

namespace {

// Puts the length before the text as four bytes, low byte first: a text of 300 bytes starts with
// 2C 01 00 00.
std::string record(const std::string& text) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((text.size() >> (8 * i)) & 0xFF);
    return bytes + text;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// directory_iterator leaves out "." and "..", so only real hidden files are returned.
std::vector<std::string> hiddenFiles(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

class KilledRewrites : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.makeDirectory("home/kelp");
        tree.makeDirectory("home/mail");
        tree.makeDirectory("home/replies");
        profile.home = tree.path("home");
        profile.programDir = tree.path("home/kelp");
        profile.mailDir = tree.path("home/mail");
        profile.repliesDir = tree.path("home/replies");
    }
    TempTree tree;
    UserProfile profile;
};

// The rewrite of INBOX as its list closes, killed at each step: the folder is the old or the
// new one, and the hidden copy a kill leaves goes at the next lone start.
TEST_F(KilledRewrites, AHiddenCopyOfAFolderGoesAtTheNextStart) {
    std::string keep = record("Subject: keep\nX-Status: R\n\nText\n");
    std::string drop = record("Subject: drop\nX-Status: D\n\nText\n");
    int n = 1;
    for (;; ++n) {
        // Ends the test if the kills never stop, which would otherwise loop for ever.
        ASSERT_LT(n, 50);
        // Written afresh in every round, because the round before may have dropped the second
        // message already.
        tree.write("home/mail/INBOX", keep + drop);
        bool killed = killpoints::runKilledAt(n, [&] {
            LoadedFolder folder;
            if (loadFolder(folder, FolderFile{profile.mailDir, "INBOX", false}))
                closeFolder(folder, true);
        });
        // Read before the cleanup, so that the check sees the folder just as the kill left it.
        std::string after = slurp(tree.path("home/mail/INBOX"));
        EXPECT_TRUE(after == keep + drop || after == keep) << "killed at call " << n;
        removeTemporariesOfKilledRuns(profile);
        EXPECT_EQ(hiddenFiles(profile.mailDir), std::vector<std::string>{})
            << "killed at call " << n;
        if (!killed) break;
    }
    // With n still 1 the first run was not killed, and the loop would have tested nothing.
    EXPECT_GT(n, 1);
}

TEST_F(KilledRewrites, NewsrcTemporariesGoAtTheNextStart) {
    tree.write("home/kelp/newsrc", "old.group: 1-3\n");
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 50);
        bool killed = killpoints::runKilledAt(n, [&] {
            // An empty list will do, since only the leftover files are checked and not the saved
            // text.
            List newsrc;
            saveNewsrc(newsrc, tree.path("home/kelp/newsrc"));
        });
        removeTemporariesOfKilledRuns(profile);
        std::vector<std::string> left = hiddenFiles(profile.programDir);
        EXPECT_EQ(left, std::vector<std::string>{}) << "killed at call " << n;
        if (!killed) break;
    }
    EXPECT_GT(n, 1);
}

} // namespace
