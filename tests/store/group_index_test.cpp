/*
 * Feeds hand-built index files to GroupIndex and checks what its readers return, then covers the
 * shared text table and the opening of message texts. An index file is a header with the article
 * range, followed by entries of fixed binary fields and four text lines. Subject and author lines
 * either bring new text, marked by a leading blank, or give the number of an earlier text in that
 * reader's table. Entries can be read as full headers, as single summaries or as batches, and a
 * randomized test holds the three to the same results.
 */
#include "store/group_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store_test_support.h"

using namespace storetest;

namespace {

// Builds index file bytes entry by entry.
struct IndexBytes {
    std::string bytes;
    // The header is the lowest and highest article number, four bytes each, so the first entry
    // starts at byte 8.
    IndexBytes(uint32_t low, uint32_t high) {
        le32(bytes, low);
        le32(bytes, high);
    }
    // Appends 13 fixed bytes (three 4-byte numbers and one flag byte) and then four newline-ended
    // lines. Subject and author go in raw, so the caller supplies the leading blank or the table
    // number. Returning the object lets calls be chained.
    IndexBytes& entry(uint32_t number, uint32_t offset, int32_t expiry, uint8_t crossPosted,
                      const std::string& subject, const std::string& author,
                      const std::string& messageId, const std::string& references) {
        le32(bytes, number);
        le32(bytes, offset);
        le32(bytes, uint32_t(expiry));
        bytes += char(crossPosted);
        bytes += subject + "\n" + author + "\n" + messageId + "\n" + references + "\n";
        return *this;
    }
};

class GroupIndexTest : public ::testing::Test {
  protected:
    GroupIndexTest() : group(makeGroup("misc.test", "mt", 7, 0)) {}
    ~GroupIndexTest() override { delete group; }

    // Leaves the reader in the index member so that a test can still ask for its range and tables
    // after the last entry. A file that does not open gives an empty list, just like one without
    // entries.
    std::vector<std::unique_ptr<ArticleHeader>> readAll(const std::string& bytes,
                                                        bool keepReferences = true) {
        writeFile(dir / "mt", bytes);
        index = std::make_unique<GroupIndex>(*group, dir / "mt");
        std::vector<std::unique_ptr<ArticleHeader>> entries;
        if (!index->open()) return entries;
        while (auto entry = index->nextEntry(keepReferences))
            entries.push_back(std::move(entry));
        return entries;
    }

    TempDir dir;
    Newsgroup* group;
    std::unique_ptr<GroupIndex> index;
};

TEST_F(GroupIndexTest, MissingFileDoesNotOpen) {
    GroupIndex missing(*group, dir / "none");
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.nextEntry(true), nullptr);
}

TEST_F(GroupIndexTest, HeaderOnlyGivesRangeAndNoEntries) {
    auto entries = readAll(IndexBytes(10, 20).bytes);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(index->minArticleNum(), 10u);
    EXPECT_EQ(index->maxArticleNum(), 20u);
}

TEST_F(GroupIndexTest, ReadsFieldsAndSharesTexts) {
    IndexBytes file(1, 3);
    // The "0" in entry 2 points back to "Hello world" and the "0" in entry 3 to "Jo", so three
    // entries need only two subjects and two authors. The expiry of -5 checks that the sign
    // survives the unsigned write.
    file.entry(1, 0, 1000000000, 0, " Hello world", " Jo", "a@x", "")
        .entry(2, 120, 1000000001, 1, "0", " Bo", "b@x", "a@x")
        .entry(3, 250, -5, 0, " Other", "0", "c@x\r", "a@x b@x");
    auto e = readAll(file.bytes);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0]->number, 1u);
    EXPECT_EQ(e[1]->offset, 120);
    EXPECT_EQ(e[0]->expiry, 1000000000);
    EXPECT_EQ(e[2]->expiry, -5);
    EXPECT_EQ(e[1]->crossPosted, 1);
    EXPECT_STREQ(e[0]->subject, "Hello world");
    // Compares pointers, not characters: equal copies would fail here.
    EXPECT_EQ(e[0]->subject.text(), e[1]->subject.text()); // one shared string
    EXPECT_STREQ(e[2]->subject, "Other");
    EXPECT_STREQ(e[1]->author, "Bo");
    EXPECT_EQ(e[2]->author.text(), e[0]->author.text());
    EXPECT_STREQ(e[2]->messageId.get(), "c@x\r"); // bytes before the newline are text
    EXPECT_FALSE(e[0]->references);               // empty line: none
    EXPECT_STREQ(e[2]->references.get(), "a@x b@x");
    EXPECT_EQ(index->subjects().count(), 2u);
    EXPECT_EQ(index->authors().count(), 2u);
}

TEST_F(GroupIndexTest, EqualNewTextReusesTheEntry) {
    IndexBytes file(1, 3);
    // The second " A" must find slot 0 again instead of taking a third slot, and "1" then still
    // means "B". The header's range ends at 3, yet the fourth entry is read too: the range does
    // not limit reading.
    file.entry(1, 0, 0, 0, " A", " x", "1", "")
        .entry(2, 0, 0, 0, " B", " x", "2", "")
        .entry(3, 0, 0, 0, " A", "0", "3", "")
        .entry(4, 0, 0, 0, "1", "0", "4", "");
    auto e = readAll(file.bytes);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(index->subjects().count(), 2u);
    EXPECT_EQ(e[2]->subject.text(), e[0]->subject.text());
    EXPECT_STREQ(e[3]->subject, "B");
    EXPECT_EQ(index->authors().count(), 1u);
}

TEST_F(GroupIndexTest, BackReferenceBeyondTableIsEmpty) {
    IndexBytes file(1, 2);
    // The tables are still empty, so 7 is out of range, and the author number does not fit in 64
    // bits. Such numbers give empty text, and reading goes on with the next entry.
    file.entry(1, 0, 0, 0, "7", "99999999999999999999", "1", "")
        .entry(2, 0, 0, 0, "-1", "x", "2", "");
    auto e = readAll(file.bytes);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_STREQ(e[0]->subject, "");
    EXPECT_STREQ(e[0]->author, "");
    EXPECT_STREQ(e[1]->subject, "");
}

TEST_F(GroupIndexTest, ReferencesDroppedUnlessKept) {
    IndexBytes file(1, 1);
    file.entry(1, 0, 0, 0, " s", " a", "1", "p@q");
    auto e = readAll(file.bytes, false);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_FALSE(e[0]->references);
}

TEST_F(GroupIndexTest, LongReferencesKeepTheirStartAndStayAligned) {
    std::string references(2000, 'r');
    IndexBytes file(1, 2);
    file.entry(1, 0, 0, 0, " s", " a", "1", references).entry(2, 0, 0, 0, "0", "0", "2", "");
    auto e = readAll(file.bytes);
    ASSERT_EQ(e.size(), 2u);
    // Only the first 511 of the 2000 bytes are kept. The reader must still skip to the newline, or
    // entry 2 would start in the middle of this line.
    EXPECT_EQ(std::string(e[0]->references.get()), std::string(511, 'r'));
    EXPECT_STREQ(e[1]->messageId.get(), "2");
}

TEST_F(GroupIndexTest, LinesLongerThanTheReadBufferAreHandled) {
    std::string huge(200000, 'h');
    IndexBytes file(1, 2);
    file.entry(1, 0, 0, 0, " " + huge, " a", "1", huge).entry(2, 0, 0, 0, "0", "0", "2", "");
    auto e = readAll(file.bytes);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(std::string(e[0]->subject).size(), 510u); // the blank counts in the 511
    EXPECT_EQ(e[1]->subject.text(), e[0]->subject.text());
}

TEST_F(GroupIndexTest, TruncationEndsTheEntries) {
    IndexBytes file(1, 2);
    file.entry(1, 0, 0, 0, " s", " a", "1", "x");
    std::string whole = file.bytes;
    file.entry(2, 0, 0, 0, " t", " b", "2", "y");
    // Every cut inside the second entry yields just the first; a final line without its
    // newline still counts as read.
    for (size_t cut = whole.size(); cut < file.bytes.size() - 1; ++cut) {
        // The second entry takes 23 bytes, from 31 to 54. The last cut here, at 52, leaves its
        // references line with no bytes at all, which is not a line; the cut at 53, checked after
        // the loop, loses just the newline.
        auto e = readAll(file.bytes.substr(0, cut));
        size_t expected = (cut == file.bytes.size() - 1) ? 2 : 1;
        EXPECT_EQ(e.size(), expected) << "cut at " << cut;
    }
    EXPECT_EQ(readAll(file.bytes.substr(0, file.bytes.size() - 1)).size(), 2u);
    // Five bytes are less than the 8-byte header.
    EXPECT_TRUE(readAll(file.bytes.substr(0, 5)).empty());
}

TEST_F(GroupIndexTest, SummariesMatchEntries) {
    IndexBytes file(5, 6);
    file.entry(5, 40, 99, 1, " s", " a", "m5", "r").entry(6, 80, 98, 0, "0", "0", "m6", "");
    writeFile(dir / "mt", file.bytes);
    GroupIndex reader(*group, dir / "mt");
    ASSERT_TRUE(reader.open());
    IndexEntrySummary entry;
    ASSERT_TRUE(reader.nextSummary(entry));
    EXPECT_EQ(entry.number, 5u);
    EXPECT_EQ(entry.offset, 40);
    EXPECT_EQ(entry.expiry, 99);
    EXPECT_EQ(entry.crossPosted, 1);
    EXPECT_EQ(entry.messageId, "m5");
    ASSERT_TRUE(reader.nextSummary(entry));
    EXPECT_EQ(entry.messageId, "m6");
    EXPECT_FALSE(reader.nextSummary(entry));
}

// Summaries, one at a time or in batches, and entries apply the same line rules on any
// bytes: newline bytes inside the fixed fields, lines longer than the kept part or the read
// buffer, and files cut anywhere.
TEST_F(GroupIndexTest, SummariesFollowEntriesOnRandomBytes) {
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 random(5);
    // Newlines are among the six characters, so a text may end its line early and shift all that
    // follows; fixed fields are then read from text bytes and the other way round.
    auto text = [&](size_t length) {
        std::string line;
        for (size_t i = 0; i < length; ++i)
            line += "ab\n \r0"[random() % 6];
        return line;
    };
    struct Seen {
        uint32_t number;
        int32_t offset, expiry;
        uint8_t crossPosted;
        std::string id;
        bool operator==(const Seen&) const = default;
    };
    for (int round = 0; round < 320; ++round) {
        IndexBytes file(1, 9);
        // The last rounds are long enough to need many buffer refills.
        int entries = round < 300 ? int(random() % 40) : 3000 + int(random() % 3000);
        for (int i = 0; i < entries; ++i) {
            // One ID in eight is 400 to 799 bytes long, which falls on both sides of the 511 bytes
            // kept.
            size_t idLength = random() % 8 == 0 ? 400 + random() % 400 : random() % 40;
            size_t referencesLength = random() % 200;
            if (random() % (round < 300 ? 8 : 500) == 0) referencesLength = 70000;
            // The numbers 10 and 0x0A0A0A0A put newline bytes into the fixed fields, where they
            // must not be taken for line ends.
            file.entry(uint32_t(random() % 3 ? 10 : random()), random() % 4 ? 0x0A0A0A0A : 7,
                       int32_t(random()), uint8_t(random() % 3 ? 10 : 1),
                       random() % 2 ? " " + text(random() % 20) : "0", text(random() % 90),
                       text(idLength), text(referencesLength));
        }
        std::string bytes = file.bytes;
        // About half the rounds are cut at a random length, from an empty file up to the whole
        // one.
        if (random() % 2) bytes.resize(random() % (bytes.size() + 1));
        writeFile(dir / "mt", bytes);

        GroupIndex byEntries(*group, dir / "mt"), bySummaries(*group, dir / "mt"),
            byBatches(*group, dir / "mt");
        ASSERT_TRUE(byEntries.open());
        ASSERT_TRUE(bySummaries.open());
        ASSERT_TRUE(byBatches.open());
        EXPECT_EQ(bySummaries.minArticleNum(), byEntries.minArticleNum());
        EXPECT_EQ(bySummaries.maxArticleNum(), byEntries.maxArticleNum());
        std::vector<Seen> fromEntries, fromSummaries, fromBatches;
        while (auto entry = byEntries.nextEntry(false)) {
            // The header's copy is a C string.
            const char* id = entry->messageId.get();
            fromEntries.push_back(
                {entry->number, int32_t(entry->offset), entry->expiry, entry->crossPosted, id ? id : ""});
        }
        auto seen = [](const IndexEntrySummary& summary) {
            // Shifted fields can bring zero bytes into an ID. The header's C string stops at the
            // first one, so the summary's text is cut there too before comparing; without a zero
            // byte the whole text is taken.
            std::string_view id = summary.messageId.substr(0, summary.messageId.find('\0'));
            return Seen{summary.number, summary.offset, summary.expiry, summary.crossPosted,
                        std::string(id)};
        };
        IndexEntrySummary summary;
        while (bySummaries.nextSummary(summary))
            fromSummaries.push_back(seen(summary));
        IndexEntrySummary batch[100];
        // Requests vary from 1 to 100, the size of the array, so batches end at different places
        // in the read buffer. A count of 0 ends the file.
        while (size_t count = byBatches.nextSummaries(batch, 1 + random() % 100))
            for (size_t i = 0; i < count; ++i)
                fromBatches.push_back(seen(batch[i]));
        ASSERT_EQ(fromSummaries.size(), fromEntries.size()) << "round " << round;
        EXPECT_TRUE(fromSummaries == fromEntries) << "round " << round;
        ASSERT_EQ(fromBatches.size(), fromEntries.size()) << "round " << round;
        EXPECT_TRUE(fromBatches == fromEntries) << "round " << round;
    }
}

TEST(SharedTextTable, GrowsByHalf) {
    SharedTextTable table(1);
    std::vector<size_t> capacities;
    for (int i = 0; i < 8; ++i) {
        table.intern(std::to_string(i));
        capacities.push_back(table.capacity());
    }
    // A full table grows by half its size, rounded down, but by at least one: 1 to 2, 2 to 3, 3 to
    // 4, then 4 to 6 and 6 to 9.
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 3, 4, 6, 6, 9, 9}));
    EXPECT_EQ(SharedTextTable().capacity(), 750u);
    // A table asked for no room still gets one slot, since half of nothing would never grow.
    EXPECT_EQ(SharedTextTable(0).capacity(), 1u);
}

class MessageTextTest : public ::testing::Test {
  protected:
    TempDir dir;
    ErrorRecorder errors;
};

TEST_F(MessageTextTest, NewsPathUsesTheExpiryDay) {
    ArticleHeader article;
    article.expiry = 1000000000;
    // The file name is the expiry in whole days: 1000000000 / 86400 is 11574 and a fraction.
    EXPECT_EQ(newsMessagePath("/k/news", article), "/k/news/11574");
}

TEST_F(MessageTextTest, OpensRecordsByOffset) {
    std::string file;
    le32(file, 6);
    file += "first\n";
    le32(file, 7);
    file += "second\n";
    writeFile(dir / "11574", file);

    ArticleHeader article;
    article.offset = 0;
    MessageText text = openMessageText(article, dir / "11574");
    ASSERT_TRUE(text);
    EXPECT_EQ(text.length, 6u);
    char buffer[16] = {};
    ASSERT_EQ(std::fread(buffer, 1, text.length, text.file.get()), 6u);
    EXPECT_STREQ(buffer, "first\n");

    // A record is a 4-byte length and then the text, so the second one starts after 4 + 6 = 10
    // bytes.
    article.offset = 4 + 6;
    text = openMessageText(article, dir / "11574");
    ASSERT_TRUE(text);
    EXPECT_EQ(text.length, 7u);
    EXPECT_TRUE(errors.errors.empty());
}

TEST_F(MessageTextTest, ReportsEachFailure) {
    writeFile(dir / "short", "ab");
    ArticleHeader article;
    EXPECT_FALSE(openMessageText(article, dir / "none"));
    article.offset = -4;
    EXPECT_FALSE(openMessageText(article, dir / "short"));
    article.offset = 0;
    EXPECT_FALSE(openMessageText(article, dir / "short"));
    // Seeking past the end of a file succeeds, so this offset fails only when the length is read,
    // unlike the negative one, which fails at the seek.
    article.offset = 100;
    EXPECT_FALSE(openMessageText(article, dir / "short"));
    EXPECT_EQ(errors.errors,
              (std::vector<std::string>{dir / "none: not found", dir / "short: seek error",
                                        dir / "short: read error", dir / "short: read error"}));
}

} // namespace
