// The read-article database across runs that are killed, and beside another process.
#include "store/read_articles.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "store_test_support.h"
#include "tests/kill_points/kill_points.h"

using namespace storetest;

namespace {

std::string messageId(int i) {
    return std::to_string(i * 7919) + ".kelp@news" + std::to_string(i % 11) + ".example";
}

bool storeId(Dbm& db, int i, int32_t expiry) {
    unsigned char value[4];
    encodeExpiry(expiry, value);
    std::string id = messageId(i);
    return db.store(id.data(), int(id.size()), value, 4);
}

bool hasId(Dbm& db, int i) {
    std::string id = messageId(i);
    return db.fetch(id.data(), int(id.size()), nullptr, nullptr);
}

// What the folder holds besides the lock and the two files.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename();
        if (name != "readart.dir" && name != "readart.pag" && name != "readart.lock")
            names.push_back(name);
    }
    return names;
}

// A clean run that leaves ID 1 (expiring at 5000) and ID 2 (at 10) in the folder's database.
void cleanRun(const std::string& folder) {
    Dbm db;
    ASSERT_TRUE(openReadArticles(db, folder));
    ASSERT_TRUE(storeId(db, 1, 5000));
    ASSERT_TRUE(storeId(db, 2, 10));
    rebuildReadArticles(db, folder, 0);
}

// A run killed right after any one of its file changes (page writes, the .dir temporaries and
// their renames, the rebuild's copy and its two renames, the deletes): the next run finds every
// entry the last clean run left, and no temporary stays behind it.
TEST(ReadArticlesKill, AKilledRunNeverLosesTheLastCleanRun) {
    TempDir home;
    const std::string folder = home.path();
    const int old = 300;
    {
        Dbm db;
        ASSERT_TRUE(openReadArticles(db, folder));
        for (int i = 0; i < old; ++i)
            ASSERT_TRUE(storeId(db, i, 5000));
        rebuildReadArticles(db, folder, 1000);
    }
    std::string cleanDir = readFile(folder + "/readart.dir");
    std::string cleanPag = readFile(folder + "/readart.pag");
    int between = 0;
    int n = 1;
    for (bool killed = true; killed; ++n) {
        for (const std::string& name : leftovers(folder))
            std::filesystem::remove_all(folder + "/" + name);
        writeFile(folder + "/readart.dir", cleanDir);
        writeFile(folder + "/readart.pag", cleanPag);
        killed = killpoints::runKilledAfter(n, [&] {
            Dbm db;
            if (!openReadArticles(db, folder)) ::_exit(2);
            // Half of the new entries have expired by the rebuild, so it replaces the files.
            for (int i = old; i < 3 * old; ++i)
                storeId(db, i, i % 2 ? 10 : 5000);
            rebuildReadArticles(db, folder, 1000);
        });
        if (exists(folder + "/readtmp.dir") && !exists(folder + "/readtmp.pag")) ++between;
        Dbm db;
        ASSERT_TRUE(openReadArticles(db, folder)) << "kill " << n;
        for (int i = 0; i < old; ++i)
            ASSERT_TRUE(hasId(db, i)) << "kill " << n << " lost " << i;
        EXPECT_EQ(leftovers(folder), std::vector<std::string>()) << "kill " << n;
        rebuildReadArticles(db, folder, 0);
    }
    // The kill between the two renames was among them.
    EXPECT_EQ(between, 1);
    EXPECT_GT(n, 300);
}

// Each state a rebuild can be killed in, as the next open finds it.
TEST(ReadArticlesKill, TheNextOpenFinishesOrUndoesACutReplacement) {
    struct Case {
        const char* name;
        bool tmpDir, tmpPag, pagReplaced;
        bool newEntries; // the rebuilt copy is what the open must give
    };
    const Case cases[] = {
        {"copy being written", false, true, false, false},
        {"copy complete, nothing renamed", true, true, false, false},
        {"page file renamed, directory not", true, false, true, true},
    };
    for (const Case& c : cases) {
        TempDir home;
        const std::string folder = home.path();
        cleanRun(folder);
        Dbm db;
        // The copy a rebuild at time 1000 would make.
        Dbm copy;
        ASSERT_TRUE(copy.create((folder + "/readtmp").c_str()));
        ASSERT_TRUE(storeId(copy, 1, 5000));
        ASSERT_TRUE(copy.close());
        if (c.pagReplaced)
            std::filesystem::rename(folder + "/readtmp.pag", folder + "/readart.pag");
        if (!c.tmpDir) std::filesystem::remove(folder + "/readtmp.dir");
        ASSERT_EQ(exists(folder + "/readtmp.pag"), c.tmpPag) << c.name;
        ASSERT_TRUE(openReadArticles(db, folder)) << c.name;
        EXPECT_TRUE(hasId(db, 1)) << c.name;
        EXPECT_EQ(hasId(db, 2), !c.newEntries) << c.name;
        EXPECT_EQ(leftovers(folder), std::vector<std::string>()) << c.name;
        rebuildReadArticles(db, folder, 0);
    }
}

// While another process holds the database, its temporaries are left alone and the database
// stays closed; once it is gone they are removed.
TEST(ReadArticlesLock, StaleTemporariesGoOnlyWhenNoOtherProcessHoldsTheDatabase) {
    TempDir home;
    const std::string folder = home.path();
    cleanRun(folder);
    const char* stale[] = {"readtmp.pag", "readtmp.dir", "readart.dir.a1B2c3",
                           "readtmp.dir.x9Y8z7"};
    for (const char* name : stale)
        writeFile(folder + "/" + name, "left by a killed run");
    int other = ::open((folder + "/readart.lock").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    Dbm db;
    {
        ErrorRecorder recorder;
        EXPECT_FALSE(openReadArticles(db, folder));
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_NE(recorder.errors[0].find("in use by another Kelp"), std::string::npos);
    }
    EXPECT_FALSE(db.isOpen());
    for (const char* name : stale)
        EXPECT_TRUE(exists(folder + "/" + name)) << name;
    rebuildReadArticles(db, folder, 0);
    for (const char* name : stale)
        EXPECT_TRUE(exists(folder + "/" + name)) << name;
    ::close(other);

    ASSERT_TRUE(openReadArticles(db, folder));
    EXPECT_TRUE(hasId(db, 1));
    EXPECT_EQ(leftovers(folder), std::vector<std::string>());
    rebuildReadArticles(db, folder, 0);
}

// Where no lock file can be made (a read-only folder; here something else stands at its name,
// which stops root too) no temporaries can have been left either: the database is read as it
// is.
TEST(ReadArticlesLock, WithoutALockFileTheReadMarksAreStillRead) {
    TempDir home;
    const std::string folder = home.path();
    cleanRun(folder);
    std::filesystem::remove(folder + "/readart.lock");
    std::filesystem::create_directory(folder + "/readart.lock");
    Dbm db;
    EXPECT_TRUE(openReadArticles(db, folder));
    EXPECT_TRUE(hasId(db, 1));
    rebuildReadArticles(db, folder, 0);
}

// A rename the rebuild cannot make is reported, and the old pair stays a pair.
TEST(ReadArticlesRebuild, AFailedRenameIsReportedAndKeepsTheOldPair) {
    TempDir home;
    const std::string folder = home.path();
    cleanRun(folder);
    Dbm db;
    std::string dir = readFile(folder + "/readart.dir");
    ASSERT_TRUE(openReadArticles(db, folder));
    // A page file that cannot be replaced: a folder with something in it stands at its name.
    std::string pag = readFile(folder + "/readart.pag");
    std::filesystem::remove(folder + "/readart.pag");
    std::filesystem::create_directory(folder + "/readart.pag");
    writeFile(folder + "/readart.pag/x", "");
    ErrorRecorder recorder;
    rebuildReadArticles(db, folder, 1000);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_NE(recorder.errors[0].find("Cannot rename"), std::string::npos) << recorder.errors[0];
    EXPECT_EQ(readFile(folder + "/readart.dir"), dir);
    EXPECT_FALSE(exists(folder + "/readtmp.dir"));
    EXPECT_FALSE(exists(folder + "/readtmp.pag"));
}

} // namespace
