// An index whose header's range misses some of its entries (a run killed between writing the
// entries and the header) has its header written again by the next run that files into it.
#include <gtest/gtest.h>

#include "format/index_file.h"
#include "import_test_support.h"

using namespace importtest;

namespace {

TEST(IndexRepair, AHeaderThatMissesEntriesIsRepairedEvenWhenNothingIsAdded) {
    struct Case {
        const char* name;
        uint32_t low, high; // written over the header
    } cases[] = {
        {"highest too low", 1, 2},
        {"header never written", 0, 0},
        {"lowest too high", 3, 4},
    };
    for (const Case& c : cases) {
        Store store;
        std::vector<std::string> articles;
        for (int i = 1; i <= 4; ++i)
            articles.push_back(message(
                {"Newsgroups: g.a", "Message-ID: <" + std::to_string(i) + "@x>", "Subject: s"},
                "body\n"));
        writeFile(store.dir / "packet/AREAS", "A\tg.a\tun\n");
        writeFile(store.dir / "packet/A.MSG", rnews(articles));
        ASSERT_TRUE(store.run({{Kind::Packet, store.dir / "packet"}})) << store.error;
        std::string path = store.kelp + "/index/g.a";
        std::string index = readFile(path), header;
        encodeIndexHeader(c.low, c.high, header);
        writeFile(path, header + index.substr(indexHeaderSize));
        ASSERT_TRUE(store.run({{Kind::Packet, store.dir / "packet"}})) << store.error;
        EXPECT_EQ(store.summary.duplicates, 4u) << c.name;
        ReadGroup group = readGroup(store.kelp, "g.a");
        EXPECT_EQ(group.min, 1u) << c.name;
        EXPECT_EQ(group.max, 4u) << c.name;
        EXPECT_EQ(group.entries.size(), 4u) << c.name;
    }
}

} // namespace
