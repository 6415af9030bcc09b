// The index as the importer writes it and as the reader reads it back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../import/import_test_support.h"
#include "format/index_file.h"
#include "import/importer.h"
#include "store/group_index.h"

namespace {

using importtest::TempDir;

// The common form into which the entries of the reader and of the importer's decoder are brought,
// so that whole lists can be compared with ==.
struct Read {
    uint32_t number;
    // Both conversions cast the offset to signed, so a large one turns negative alike on both
    // sides: 0xFFFFFFFF becomes -1.
    int32_t offset, expiry;
    uint8_t crossPosted;
    std::string subject, author, messageId, references;
    bool operator==(const Read&) const = default;
};

// Turns the reader's text, which may be null, into a string, with null as the empty text that the
// decoder gives. It is taken as a C string and so ends at the first NUL.
std::string text(const NullableText& value) {
    return value ? value.get() : "";
}

// Reads an index file the way the reader does, entry by entry until none is left. If the index
// does not open, the list is empty and low and high are left as the caller had them.
std::vector<Read> readWithGroupIndex(const std::string& path, uint32_t& low, uint32_t& high) {
    Newsgroup group;
    group.name = "test.group";
    GroupIndex index(group, path);
    std::vector<Read> out;
    if (!index.open()) return out;
    low = index.minArticleNum();
    high = index.maxArticleNum();
    while (auto entry = index.nextEntry(true))
        out.push_back({entry->number, int32_t(entry->offset), entry->expiry, entry->crossPosted,
                       entry->subject.text(), entry->author.text(), text(entry->messageId),
                       text(entry->references)});
    return out;
}

// Decodes the same bytes in one go with the importer's decoder; it takes them from memory, where
// the reader takes a file.
std::vector<Read> readWithDecoder(const std::string& bytes, uint32_t& low, uint32_t& high) {
    DecodedIndex index;
    decodeIndex(bytes, index);
    low = index.minArticleNum;
    high = index.maxArticleNum;
    std::vector<Read> out;
    for (const IndexEntry& e : index.entries)
        out.push_back({e.number, int32_t(e.offset), e.expiry, e.crossPosted, e.subject, e.author,
                       e.messageId, e.references});
    return out;
}

// Makes a text of 0 to maxLength characters. The alphabet has no line feed, which would end a
// field early, and the final NUL of the array is left out of the choice.
std::string randomText(std::mt19937& random, size_t maxLength) {
    static const char letters[] = "abc XYZ-<>@.";
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text)
        c = letters[random() % (sizeof letters - 1)];
    return text;
}

TEST(IndexRoundTrip, EncodedEntriesReadBackAlikeByReaderAndDecoder) {
    // The fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
    std::mt19937 random(17);
    std::vector<std::string> subjects, authors;
    // With 500 entries drawing on some 20 subjects and authors, texts recur often, and the encoder
    // can refer back to earlier ones.
    for (int i = 0; i < 20; ++i) {
        subjects.push_back(randomText(random, 40));
        authors.push_back(randomText(random, 20));
    }
    subjects.push_back(std::string(700, 's')); // longer than a line: cut alike on both sides
    std::vector<IndexEntry> entries;
    for (uint32_t n = 1; n <= 500; ++n) {
        IndexEntry e;
        // Numbers go up in threes, with gaps between them: 3 for the first entry and 1500 for the
        // last, which are the limits put in the header.
        e.number = n * 3;
        e.offset = n * 1000;
        e.expiry = int32_t(1700000000 + n);
        e.crossPosted = n % 2;
        e.subject = subjects[random() % subjects.size()];
        e.author = authors[random() % authors.size()];
        e.messageId = "id" + std::to_string(n) + "@x";
        e.references = n % 5 ? randomText(random, 600) : "";
        entries.push_back(e);
    }
    std::string bytes;
    encodeIndexHeader(3, 1500, bytes);
    // One encoder serves the whole file, since what it writes for an entry depends on the texts of
    // the entries before.
    IndexEncoder encoder;
    for (const IndexEntry& e : entries)
        encoder.encode(e, bytes);

    TempDir dir;
    importtest::writeFile(dir / "index", bytes);
    uint32_t readerLow = 0, readerHigh = 0, decodedLow = 0, decodedHigh = 0;
    std::vector<Read> byReader = readWithGroupIndex(dir / "index", readerLow, readerHigh);
    std::vector<Read> byDecoder = readWithDecoder(bytes, decodedLow, decodedHigh);
    // The loop below uses the entry count as index into byReader, so a shorter list must stop the
    // test here.
    ASSERT_EQ(byReader.size(), entries.size());
    EXPECT_EQ(byReader, byDecoder);
    EXPECT_EQ(readerLow, 3u);
    EXPECT_EQ(readerHigh, 1500u);
    EXPECT_EQ(decodedLow, readerLow);
    EXPECT_EQ(decodedHigh, readerHigh);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Texts longer than the limit come back cut to it, and substr leaves shorter ones whole.
        EXPECT_EQ(byReader[i].subject, entries[i].subject.substr(0, indexTextLimit));
        EXPECT_EQ(byReader[i].references, entries[i].references.substr(0, indexReferencesLimit));
    }

    // Re-encoding what was decoded, starting from the decoded tables, gives the same bytes.
    DecodedIndex decoded;
    decodeIndex(bytes, decoded);
    std::string again;
    encodeIndexHeader(3, 1500, again);
    // A new encoder knows nothing of the first one, so the same bytes can come only from the
    // decoded entries. Their texts are already cut, which shows that the first encoder wrote them
    // cut as well.
    IndexEncoder fresh;
    for (const IndexEntry& e : decoded.entries)
        fresh.encode(e, again);
    EXPECT_EQ(again, bytes);
}

// Hand-written back-reference lines that no writer makes: both sides must name the same text.
TEST(IndexRoundTrip, BackReferencesReadAlike) {
    // The lines cover signs, a leading zero, a trailing letter, an empty line, 99, which is far
    // beyond the two subjects given before, and 2 to the power 64 plus 1, which would wrap round
    // to 1 in 64 bits.
    const char* lines[] = {"0",  "1",  "+1", "-0", "-1",
                           "01", "1x", "",   "99", "18446744073709551617"};
    for (const char* line : lines) {
        std::string bytes;
        encodeIndexHeader(1, 3, bytes);
        // Builds an entry by hand: three 32-bit numbers and one byte, 13 bytes in all, then the
        // lines for subject, author, message id and references, the last one empty. A subject line
        // that starts with a space carries its text; the others under test are back-references.
        auto entry = [&](uint32_t n, const std::string& subject) {
            appendLittleEndian32(bytes, n);
            appendLittleEndian32(bytes, 0);
            appendLittleEndian32(bytes, 0);
            bytes += '\0';
            bytes += subject + "\n a\n" + "id" + std::to_string(n) + "\n\n";
        };
        entry(1, " first");
        entry(2, " second");
        entry(3, line);
        TempDir dir;
        importtest::writeFile(dir / "index", bytes);
        uint32_t low, high;
        std::vector<Read> byReader = readWithGroupIndex(dir / "index", low, high);
        std::vector<Read> byDecoder = readWithDecoder(bytes, low, high);
        ASSERT_EQ(byReader.size(), 3u) << line;
        // The test does not say which text a line should name, just that both sides take the same
        // one.
        EXPECT_EQ(byReader, byDecoder) << "back-reference line \"" << line << "\"";
    }
}

// What kelp-import files, the reader reads back as the importer's own decoder sees it.
TEST(IndexRoundTrip, ImportedStoreReadsBackAlike) {
    TempDir dir;
    // The 60 messages share seven authors and nine topics, so texts repeat in the index. Every
    // third is posted to both groups, and every fourth has an unrelated header in place of
    // References.
    for (int i = 0; i < 60; ++i)
        importtest::writeFile(
            dir / ("news/" + std::to_string(1000 + i)),
            importtest::message(
                {"From: Person " + std::to_string(i % 7) + " <p@example.org>",
                 "Newsgroups: a.one" + std::string(i % 3 == 0 ? ",b.two" : ""),
                 "Subject: " + std::string(i % 2 ? "Re: " : "") + "topic " + std::to_string(i % 9),
                 "Message-ID: <m" + std::to_string(i) + "@example.org>",
                 i % 4 ? "References: <m" + std::to_string(i - 1) + "@example.org>" : "X-No: refs",
                 "Date: Mon, 1 Jan 2001 00:00:00 GMT"},
                "body " + std::to_string(i) + "\n"));
    ImportOptions options;
    options.store = dir / "store";
    options.home = dir.path();
    options.sources = {{ImportOptions::SourceKind::News, dir / "news"}};
    options.progress = false;
    options.now = 1000000000;
    ImportLog log(false);
    ImportSummary summary;
    std::string error;
    ASSERT_TRUE(runImport(options, log, summary, error)) << error;
    // An article in two groups counts once: 20 of the 60 are cross-posted, and the sum is still
    // 60.
    EXPECT_EQ(summary.articles, 60u);

    std::string indexDir = dir / "store/index";
    // Every file in the index directory is checked, so the groups need not be named here.
    for (const auto& item : std::filesystem::directory_iterator(indexDir)) {
        std::string bytes = importtest::readFile(item.path());
        uint32_t low1, high1, low2, high2;
        std::vector<Read> byReader = readWithGroupIndex(item.path(), low1, high1);
        std::vector<Read> byDecoder = readWithDecoder(bytes, low2, high2);
        EXPECT_EQ(byReader, byDecoder) << item.path();
        // The limits in the header must be read alike too, and below each article number must lie
        // within them.
        EXPECT_EQ(low1, low2);
        EXPECT_EQ(high1, high2);
        for (const Read& r : byReader)
            EXPECT_TRUE(r.number >= low1 && r.number <= high1);
    }
}

// Many entries, so that the walk finds line feeds chunk after chunk: fixed fields made of line
// feed bytes, lines of every length up to several times a chunk, and the bytes cut at each of a
// long entry's line feeds. Both sides take the same entries.
TEST(IndexRoundTrip, LongIndexesReadAlikeAcrossChunks) {
    std::mt19937 random(99);
    std::string bytes;
    encodeIndexHeader(1, 4000, bytes);
    IndexEncoder encoder;
    for (uint32_t n = 1; n <= 4000; ++n) {
        IndexEntry e;
        // In every seventh entry all 13 fixed bytes are line feeds. A walk that looked for line
        // ends without first stepping over the fixed fields would lose its place there.
        bool feeds = n % 7 == 0;
        // This number lies far outside the 1 to 4000 of the header; the count of 4001 checked
        // below shows that such entries are taken all the same.
        e.number = feeds ? 0x0A0A0A0A : n;
        e.offset = feeds ? 0x0A0A0A0A : n * 10;
        e.expiry = feeds ? 0x0A0A0A0A : 5;
        e.crossPosted = feeds ? '\n' : 0;
        e.subject = "subject " + std::to_string(random() % 300);
        e.author = randomText(random, 15);
        e.messageId = "id" + std::to_string(n);
        // Every 500th entry gets 40000 to 59999 characters of references, the others at most 199.
        size_t length = n % 500 == 0 ? 40000 + random() % 20000 : random() % 200;
        e.references = std::string(length, 'r');
        encoder.encode(e, bytes);
    }
    // A References line longer than a chunk, whose cut text the encoder does not write.
    bytes += std::string(13, '\n') + " s\n a\nlong\n" + std::string(50000, 'x') + "\n";
    TempDir dir;
    // The cuts are: nothing, the last line feed, the whole last References line so that the bytes
    // end right after the message id line, and a point at 100000 bytes wherever that falls.
    for (size_t cut : {bytes.size(), bytes.size() - 1, bytes.size() - 50001, size_t(100000)}) {
        std::string part = bytes.substr(0, cut);
        importtest::writeFile(dir / "index", part);
        uint32_t low, high;
        std::vector<Read> byReader = readWithGroupIndex(dir / "index", low, high);
        std::vector<Read> byDecoder = readWithDecoder(part, low, high);
        ASSERT_GE(byReader.size(), byDecoder.size()) << cut;
        // The reader may have one entry more, the last one whose final line feed was cut off. The
        // resize drops it, so that the entries both sides took can be compared.
        ASSERT_LE(byReader.size(), byDecoder.size() + 1) << cut;
        byReader.resize(byDecoder.size());
        EXPECT_EQ(byReader, byDecoder) << cut;
        if (cut == bytes.size()) {
            // These are the 4000 encoded entries and the one appended by hand.
            EXPECT_EQ(byDecoder.size(), 4001u);
        }
    }
}

// Cuts a text at its first NUL, as the reader's C strings end there while the decoder's strings
// keep what follows. Without a NUL, find gives npos and the text stays whole.
std::string cutAtNul(std::string text) {
    return text.substr(0, text.find('\0'));
}

// Index bytes from random entries, then damaged: bytes flipped to line feeds, NULs, signs or
// digits, and the file cut anywhere. The reader and the importer's decoder must take the same
// entries; the reader alone also takes a last entry whose final line feed is missing.
TEST(IndexRoundTrip, DamagedBytesReadAlikeByReaderAndDecoder) {
    std::mt19937 random(4711);
    // The array has a NUL of its own as its second character. Taking one off its size leaves out
    // the terminator alone, so that NUL can still be picked.
    const char damage[] = "\n\0 -+0123456789x";
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        // The limits are random and have nothing to do with the entries, whose numbers range over
        // all 32 bits.
        encodeIndexHeader(random() % 5, random() % 50, bytes);
        IndexEncoder encoder;
        int count = int(random() % 40);
        for (int n = 0; n < count; ++n) {
            IndexEntry e;
            e.number = random();
            e.offset = random();
            e.expiry = int32_t(random());
            e.crossPosted = uint8_t(random());
            // Six subjects and four authors for up to 39 entries make repeats common, so damage is
            // likely to hit lines that refer back.
            e.subject = "s" + std::to_string(random() % 6);
            e.author = "a" + std::to_string(random() % 4);
            e.messageId = randomText(random, 30);
            e.references = random() % 3 ? randomText(random, random() % 2 ? 40 : 900) : "";
            encoder.encode(e, bytes);
        }
        // Up to three bytes are replaced, anywhere in the file, the header included.
        for (int k = int(random() % 4); k > 0 && !bytes.empty(); --k)
            bytes[random() % bytes.size()] = damage[random() % (sizeof damage - 1)];
        // About half the rounds also lose their end; the new length can be anything from 0 to one
        // byte less, so the cut may fall inside the header.
        if (random() % 2 && !bytes.empty()) bytes.resize(random() % bytes.size());

        TempDir dir;
        importtest::writeFile(dir / "index", bytes);
        uint32_t low, high;
        std::vector<Read> byReader = readWithGroupIndex(dir / "index", low, high);
        std::vector<Read> byDecoder = readWithDecoder(bytes, low, high);
        for (Read& r : byDecoder) {
            // The reader's message id and references went through text() and already end at a NUL,
            // so the decoder's are cut to match before the lists are compared.
            r.messageId = cutAtNul(r.messageId);
            r.references = cutAtNul(r.references);
        }
        ASSERT_GE(byReader.size(), byDecoder.size()) << "round " << round;
        ASSERT_LE(byReader.size(), byDecoder.size() + 1) << "round " << round;
        byReader.resize(byDecoder.size());
        // The first round that differs ends the test, and its number is enough to find it again,
        // as the seed is fixed.
        ASSERT_EQ(byReader, byDecoder) << "round " << round;
    }
}

} // namespace
