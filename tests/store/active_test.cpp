/*
 * Checks how the active file is read into a NewsgroupList, then the list's lookup and the index
 * path. The fixture writes raw bytes to a file in a fresh directory, loads it and flattens the
 * list into Records, so one comparison covers a whole load. The cases fix the reader's rules: line
 * ends count as ordinary white space, a record needs at least three fields, and the first record
 * that falls short ends the reading but keeps those before it. Days become seconds and are held at
 * a ceiling instead of wrapping.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/message_store.h"
#include "store/newsgroup.h"

namespace {

// A copy of the four fields a line supplies, which outlives the list it was taken from.
struct Record {
    std::string name, indexName;
    uint32_t defaultExpiry, maximumExpiry;
    bool operator==(const Record&) const = default;
};

// Found by gtest through argument-dependent lookup, so a failed comparison prints names and
// seconds instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << '{' << r.name << ' ' << r.indexName << ' ' << r.defaultExpiry << ' '
               << r.maximumExpiry << '}';
}

class ActiveFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kelp-active-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/active";
    }
    void TearDown() override {
        // The file goes first, because a directory can be removed only when it is empty.
        std::remove(path_.c_str());
        std::remove(dir_.c_str());
    }

    std::vector<Record> load(const std::string& bytes) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Closing flushes the buffered bytes; without it load could see a short file.
        std::fclose(file);
        NewsgroupList list;
        list.load(path_);
        std::vector<Record> records;
        for (NewsgroupList::Iterator it(list); !it.atEnd(); it.advance()) {
            const Newsgroup* g = it.current();
            records.push_back({g->name, g->indexName, g->defaultExpiry, g->maximumExpiry});
        }
        // The stored count must agree with the number of groups the iterator actually visits.
        EXPECT_EQ(list.count(), int(records.size()));
        EXPECT_EQ(list.count() == 0, records.empty());
        return records;
    }

    std::string dir_, path_;
};

// Unsigned 32-bit, like the expiry fields. 49710 days make 4294944000 seconds, just under the
// maximum of 4294967295; one day more goes over it.
constexpr uint32_t day = 86400;
using Records = std::vector<Record>;

// The file is read in pieces: fields and the blanks between them fall across the ends of the
// pieces at every offset, and a count left unread at the end of one becomes a name in the next.
TEST_F(ActiveFile, AFileOfManyPiecesReadsAsOneStream) {
    std::string bytes;
    Records expected;
    const char* blanks[] = {" ", "\t", "  ", " \t "};
    // The padding repeats every 77 records for names and every 61 for indexes, and the blanks
    // every 4, so line lengths keep changing and the fields drift across the piece boundaries.
    for (int i = 0; bytes.size() < 200000; ++i) {
        std::string name = "g" + std::to_string(i) + std::string(size_t(i % 77), 'x');
        std::string index = "i" + std::to_string(i) + std::string(size_t(i * 7 % 61), 'y');
        unsigned days = unsigned(i % 70000), maximum = unsigned(i * 3 % 400);
        const char* blank = blanks[i % 4];
        bytes += name + blank + index + blank + std::to_string(days) + blank +
                 std::to_string(maximum) + (i % 5 == 0 ? "\r\n" : "\n");
        expected.push_back({name, index, (days > 65535 ? 65535 : days) * day, maximum * day});
    }
    EXPECT_EQ(load(bytes), expected);
    // A count that is no number stops the records there, whichever piece it lies in.
    bytes += "last x nine 1\n";
    // "nine" leaves this record with two fields, so it is dropped, and the result has to equal the
    // earlier one exactly.
    EXPECT_EQ(load(bytes), expected);
}

TEST_F(ActiveFile, FieldsAndStopRules) {
    struct Case {
        const char* what;
        std::string bytes;
        Records records;
    } cases[] = {
        {"one line", "comp.lang.c clc 14 30\n", {{"comp.lang.c", "clc", 1209600, 2592000}}},
        {"empty file", "", {}},
        {"only white space", " \n\t\n", {}},
        {"fields may wrap across lines",
         "a\nx 1\n2 b y 3 4",
         {{"a", "x", day, 2 * day}, {"b", "y", 3 * day, 4 * day}}},
        {"tabs, several blanks, CRLF",
         "a\tx   1 \t 2\r\nb y 3 4\r\n",
         {{"a", "x", day, 2 * day}, {"b", "y", 3 * day, 4 * day}}},
        // Fewer than three of the four fields converted: reading stops, earlier records stay.
        {"a count that is not a number", "a x 1 2\nb y z 3\nc w 5 6\n", {{"a", "x", day, 2 * day}}},
        {"name alone at the end", "a x 1 2\nb\n", {{"a", "x", day, 2 * day}}},
        {"two fields at the end", "a x 1 2\nb y\n", {{"a", "x", day, 2 * day}}},
        {"signs are not counts", "a x -1 2\n", {}},
        {"digits then letters are not a count", "a x 1d 2\n", {}},
        // Three fields are enough: no maximum means no limit, and a field that is not a count
        // is left to be the next record's name.
        {"three fields at the end", "a x 7\n", {{"a", "x", 7 * day, 0}}},
        {"three fields in the middle",
         "a x 7\nb y 1 2\n",
         {{"a", "x", 7 * day, 0}, {"b", "y", day, 2 * day}}},
        {"zero days", "junk junk 0 0\n", {{"junk", "junk", 0, 0}}},
        // Days are 16-bit; the seconds are held at the 32-bit maximum instead of wrapping.
        {"largest day count that fits", "a x 49710 1\n", {{"a", "x", 49710u * day, day}}},
        {"day counts past 32-bit seconds",
         "a x 49711 65535\n",
         {{"a", "x", 0xFFFFFFFFu, 0xFFFFFFFFu}}},
        {"day counts past 16 bits",
         "a x 65536 999999999999999999999\n",
         {{"a", "x", 0xFFFFFFFFu, 0xFFFFFFFFu}}},
        {"duplicates are kept",
         "a x 1 1\na y 2 2\n",
         {{"a", "x", day, day}, {"a", "y", 2 * day, 2 * day}}},
    };
    // Opening with "wb" empties the file, so a short case keeps nothing of a longer one before it.
    // Of the cases, "a x 7" followed by "b y 1 2" shows the field left unread: b is no count, so
    // the first maximum stays 0 and b starts the next record. A day count of 65536 ends at the
    // ceiling, not at the 0 that a plain cut to 16 bits would give.
    for (const Case& c : cases)
        EXPECT_EQ(load(c.bytes), c.records) << c.what;
}

TEST_F(ActiveFile, LongNamesAreKeptWhole) {
    std::string name(300, 'n');
    std::string index(200, 'i');
    // The second record shows that reading goes on at the right place after the long fields.
    EXPECT_EQ(load(name + " " + index + " 1 2\nb y 3 4\n"),
              (Records{{name, index, day, 2 * day}, {"b", "y", 3 * day, 4 * day}}));
}

TEST_F(ActiveFile, BinaryBytesDoNotStopTheReader) {
    // Holds a NUL inside a name, so the length must come from sizeof, less the literal's own
    // terminator; a plain C-string conversion would stop after the first a.
    static const char bytes[] = "a\0b x 1 2\n\xff\xfe y 3 4\n";
    EXPECT_EQ(load(std::string(bytes, sizeof bytes - 1)),
              (Records{{std::string("a\0b", 3), "x", day, 2 * day},
                       {"\xff\xfe", "y", 3 * day, 4 * day}}));
}

// A file that cannot be opened leaves a list that is still usable: the count is 0, lookups give
// null, and an iterator starts at its end.
TEST(NewsgroupList, MissingFileGivesEmptyList) {
    NewsgroupList list;
    list.load("/nonexistent-kelp-dir/active");
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.findByName("junk"), nullptr);
    EXPECT_TRUE(NewsgroupList::Iterator(list).atEnd());
}

TEST(NewsgroupList, FindByNameIsExactAndFirstWins) {
    NewsgroupList list;
    // Spelling out the first pair fixes the element type; the bare braces after it are then built
    // as the same kind of pair.
    for (auto [name, index] :
         {std::pair{"comp.lang.c", "one"}, {"Comp.Lang.C", "two"}, {"comp.lang.c", "three"}}) {
        Newsgroup* group = new Newsgroup;
        group->name = name;
        group->indexName = index;
        list.append(group);
    }
    EXPECT_EQ(list.count(), 3);
    // Two groups share this name, and the one appended first is returned. Case matters, and
    // neither a shorter nor a longer name matches.
    EXPECT_EQ(list.findByName("comp.lang.c")->indexName, "one");
    EXPECT_EQ(list.findByName("Comp.Lang.C")->indexName, "two");
    EXPECT_EQ(list.findByName("comp.lang"), nullptr);
    EXPECT_EQ(list.findByName("comp.lang.cc"), nullptr);
    EXPECT_EQ(list.head()->indexName, "one");
}

// The path is built from the group's index name, not from its newsgroup name.
TEST(NewsgroupList, IndexPathIsUnderTheStoreIndex) {
    MessageStore store;
    store.indexDir = "/k/index";
    Newsgroup group;
    group.indexName = "clc";
    EXPECT_EQ(store.indexPath(group), "/k/index/clc");
}

} // namespace
