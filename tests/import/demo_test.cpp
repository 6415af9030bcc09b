/*
 * Imports the sample packet in data/demo through StoreFixture and reads groups, active file and
 * mailbox back from the store it built. The second test turns to the fixture itself: the
 * configuration it writes, what it reports of a failing run, and the removal of its directory when
 * it is destroyed. In both tests build() comes first, and runImport() then works on the same
 * store.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "import_test_support.h"
// The fixture lives with the end-to-end harness; it is compiled in here too, to be tested.
#include "tests/harness/store_fixture.cpp"

using namespace importtest;

TEST(DemoPacket, ImportsWithoutAWarning) {
    StoreFixture store;
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store.build(KELP_SOURCE_DIR "/data/demo")) << store.output();
    // build() has already imported this packet, so the output checked next is that of the second
    // run.
    EXPECT_TRUE(store.runImport({KELP_SOURCE_DIR "/data/demo"})); // again: all duplicates
    EXPECT_NE(store.output().find("imported 0 articles into 0 groups, 0 mail messages, 22 "
                                  "duplicates skipped"),
              std::string::npos)
        << store.output();

    ReadGroup clc = readGroup(store.kelpDir(), "comp.lang.c");
    ASSERT_EQ(clc.entries.size(), 9u); // seven of its own, two cross-posted from a.f.c
    // Finds an entry by Message-ID, which the index holds without its angle brackets. An unknown
    // ID is recorded as a failure and the first entry is returned, so that the caller still has a
    // valid reference; the size check above makes sure there is one.
    auto byId = [&](const char* id) -> const ArticleHeader& {
        for (auto& entry : clc.entries)
            if (entry->messageId && std::strcmp(entry->messageId.get(), id) == 0) return *entry;
        ADD_FAILURE() << id;
        return *clc.entries[0];
    };
    EXPECT_STREQ(byId("clc-void-4@bell.example").subject.text(), "sizeof(char) is always 1");
    EXPECT_EQ(byId("clc-void-4@bell.example").crossPosted, 1);
    EXPECT_EQ(byId("afc-nibble-2@navy.example").crossPosted, 1);
    EXPECT_EQ(byId("clc-void-2@bell.example").crossPosted, 0);
    EXPECT_STREQ(byId("clc-void-2@bell.example").subject.text(), "Pointer arithmetic on void *");
    EXPECT_STREQ(byId("clc-void-3@analytical.example").references.get(),
                 "clc-void-1@analytical.example clc-void-2@bell.example");
    // Numbers start at 1 and have no gaps, with the cross-posted articles counted in.
    for (size_t i = 0; i < clc.entries.size(); ++i)
        EXPECT_EQ(clc.entries[i]->number, i + 1);
    for (const char* group : {"comp.std.c", "alt.folklore.computers", "rec.humor", "de.comp.misc"})
        EXPECT_TRUE(readGroup(store.kelpDir(), group).found) << group;
    // The two numbers are days: 14 for the default expiry and 30 for the maximum.
    EXPECT_NE(readFile(store.kelpDir() + "/active").find("junk junk 14 30\n"), std::string::npos);
    ReadGroup german = readGroup(store.kelpDir(), "de.comp.misc");
    ASSERT_EQ(german.entries.size(), 2u);
    // The stored bytes are ISO 8859-1. The literal is split after \xdf because the e that follows
    // is a hexadecimal digit and would be taken into the escape.
    EXPECT_STREQ(german.entries[0]->subject.text(), "Gr\xf6\xdf"
                                                    "e von Dateien unter DOS");
    // The author text stops before the address, and the blank in front of it stays.
    EXPECT_STREQ(german.entries[0]->author.text(), "J\xfcrgen M\xfcller ");
    std::string inbox = readFile(store.homeDir() + "/mail/INBOX");
    EXPECT_NE(inbox.find("X-Status: N"), std::string::npos);
    EXPECT_NE(inbox.find("X-Status: O"), std::string::npos);
    EXPECT_NE(inbox.find("X-Status: R"), std::string::npos);
}

TEST(StoreFixture, BuildsAFreshStoreAndHomeWithAConfiguration) {
    // Declared outside the block so that the path outlives the fixture, whose destructor runs at
    // the closing brace.
    std::string root;
    {
        StoreFixture store;
        ASSERT_TRUE(store.ok());
        root = store.root();
        TempDir messages;
        writeFile(messages / "news/1",
                  message({"Newsgroups: t.one", "Subject: a", "Message-ID: <a@t>"}, "x\n"));
        writeFile(messages / "mail/1", message({"Subject: m"}, "y\n"));
        // With the clock set to 1000000000 the expiry is known exactly: 14 days are 1209600
        // seconds, which gives 1001209600.
        ASSERT_TRUE(store.build(messages.path(), {"--now", "1000000000"})) << store.output();
        ReadGroup one = readGroup(store.kelpDir(), "t.one");
        ASSERT_EQ(one.entries.size(), 1u);
        EXPECT_EQ(one.entries[0]->expiry, 1000000000 + 14 * 86400);
        EXPECT_TRUE(exists(store.homeDir() + "/mail/INBOX"));
        std::string config = readFile(store.homeDir() + "/kelp/config");
        for (const char* key : {"editor ", "host ", "name ", "user ", "reply "})
            EXPECT_NE(config.find(key), std::string::npos) << key;
        // The order of the environment matters here: KELP has to be its first entry.
        EXPECT_EQ(store.environment()[0], "KELP=" + store.kelpDir());
        // A failing run says why.
        EXPECT_FALSE(store.runImport({"--mbox", "/nonexistent"}));
        EXPECT_EQ(store.exitStatus(), 1);
        EXPECT_NE(store.output().find("/nonexistent"), std::string::npos);
    }
    EXPECT_FALSE(exists(root));
}
