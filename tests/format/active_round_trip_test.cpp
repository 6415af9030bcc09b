// The active file as kelp-import writes it and as the reader takes it up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../import/import_test_support.h"
#include "format/active_line.h"
#include "import/active_file.h"
#include "import/news_store.h"
#include "store/newsgroup.h"

namespace {

using importtest::TempDir;

// Files one message for each group name, commits the store, then loads the same active file with
// the importer's class and the reader's and compares them group by group.
TEST(ActiveRoundTrip, GroupsTheImporterAddsReadBackAlike) {
    TempDir dir;
    // Names that are no plain file name get a made-up index name; a maximum of 0 is no limit.
    const std::vector<std::string> names = {"comp.lang.c", "alt.x+y", "odd/name", "CAPS.Group",
                                            std::string(79, 'n')};
    ImportLog log(false);
    GroupDefaults defaults;
    // These defaults are expected in the groups the store adds: 30 days must reach the reader as
    // 2592000 seconds, and 0 must stay 0.
    defaults.defaultDays = 30;
    defaults.maximumDays = 0;
    NewsStore store(dir / "store", defaults, 1000000000, log);
    std::string error;
    ASSERT_TRUE(store.open(error)) << error;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string text = importtest::message(
            {"Newsgroups: " + names[i], "Message-ID: <" + std::to_string(i) + "@x>"}, "b\n");
        MessageHeader header;
        std::string reason;
        ASSERT_TRUE(scanMessageHeader(text, header, reason));
        EXPECT_EQ(store.file(text, header, "", "t", 1), NewsStore::Result::Filed) << names[i];
    }
    // The active file is read from disk below, so the store has to be committed first.
    ASSERT_TRUE(store.commit(error)) << error;

    ActiveFile written;
    ASSERT_TRUE(written.load(dir / "store/active", log, error)) << error;
    NewsgroupList read;
    read.load(dir / "store/active");
    // Equal counts are required before the two lists are walked side by side; the walk also
    // demands the same order.
    ASSERT_EQ(size_t(read.count()), written.groups().size());
    NewsgroupList::Iterator it(read);
    for (const ActiveFile::Group& group : written.groups()) {
        ASSERT_FALSE(it.atEnd());
        const Newsgroup& g = *it.current();
        EXPECT_EQ(g.name, group.name);
        EXPECT_EQ(g.indexName, group.indexName);
        // The importer keeps days and the reader seconds, 86400 to a day.
        EXPECT_EQ(g.defaultExpiry, group.defaultDays * 86400u) << group.name;
        EXPECT_EQ(g.maximumExpiry, group.maximumDays * 86400u) << group.name;
        it.advance();
    }
    // Looking a group up by name is a different path from walking the list, so the odd names are
    // tried there as well.
    for (const std::string& name : names)
        EXPECT_TRUE(read.findByName(name.c_str())) << name;
}

// For the lines of kind Group the fields are compared too, and the line is written out and parsed
// again. The table holds the edges: a tab may separate fields, a missing maximum reads as 0, a
// trailing carriage return is dropped, 65535 is accepted and 65536 is not, and 000014 is refused
// for its form although its value is 14.
TEST(ActiveLine, LinesReadAsTheirKind) {
    struct Case {
        const char* line;
        ActiveLineKind kind;
        const char *name, *indexName;
        unsigned defaultDays, maximumDays;
    } cases[] = {
        {"a.b a.b 14 30", ActiveLineKind::Group, "a.b", "a.b", 14, 30},
        {"a.b\tg1 14", ActiveLineKind::Group, "a.b", "g1", 14, 0},
        {"  a.b g1 65535 0\r", ActiveLineKind::Group, "a.b", "g1", 65535, 0},
        {"", ActiveLineKind::Blank, "", "", 0, 0},
        {" \t ", ActiveLineKind::Blank, "", "", 0, 0},
        // Unreadable: too few or many fields, counts that are no days.
        {"a.b g1", ActiveLineKind::Unreadable, "", "", 0, 0},
        {"a.b g1 1 2 3", ActiveLineKind::Unreadable, "", "", 0, 0},
        {"a.b g1 65536 1", ActiveLineKind::Unreadable, "", "", 0, 0},
        {"a.b g1 -1 1", ActiveLineKind::Unreadable, "", "", 0, 0},
        {"a.b g1 000014 1", ActiveLineKind::Unreadable, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        ActiveLine line;
        ASSERT_EQ(parseActiveLine(c.line, line), c.kind) << c.line;
        // The expected fields of the other kinds are placeholders and are not compared.
        if (c.kind != ActiveLineKind::Group) continue;
        EXPECT_EQ(line.name, c.name);
        EXPECT_EQ(line.indexName, c.indexName);
        EXPECT_EQ(line.defaultDays, c.defaultDays);
        EXPECT_EQ(line.maximumDays, c.maximumDays);
        std::string text;
        // What is written may differ from the line read, such as in blanks or a missing maximum,
        // so the values are compared and not the text.
        appendActiveLine(line, text);
        ActiveLine again;
        text.pop_back(); // the line feed
        ASSERT_EQ(parseActiveLine(text, again), ActiveLineKind::Group);
        EXPECT_EQ(again.name, line.name);
        EXPECT_EQ(again.maximumDays, line.maximumDays);
    }
}

} // namespace
