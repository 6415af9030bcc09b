/*
 * Checks a key-value store kept in two files, a .dir with a binary trie of page numbers and a .pag
 * with pages of 2048 bytes. Small helpers build and parse both files independently of the store,
 * so results are compared with the bytes on disk as well as with what the store answers. The tests
 * go from single pages and splits through large random runs to damaged, truncated and unwritable
 * files, and end with a process killed at successive writes. Page bytes are in general compared
 * after close(), because the first four pages and the directory on disk may be old until then.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "foundation/dbm.h"
#include "tests/kill_points/kill_points.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Map = std::map<std::string, std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// A directory of its own for each test, removed with its content at the end. mkdtemp replaces the
// X characters inside the string's own buffer, which is why the pattern is not const. A Dbm
// declared after it is destroyed before the directory goes.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelp-dbm-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A file that does not exist reads as an empty vector, so a comparison with expected bytes fails
// and does not stop the run.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates first: in the kill test the file left from the previous round may be longer than the
// one written.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Low byte first: 0x8003 is stored as 03 80. The vector must already be large enough, because
// nothing is appended.
void putU16(Bytes& bytes, size_t at, int value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

// The bytes are promoted to int before the shift, so the result lies between 0 and 65535 and the
// free-list end 0xFFFF does not turn into -1.
int getU16(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}

// The files written by hand from the format: a .dir of page count, free head and pre-order trie
// words, and 2048-byte pages of a used count followed by packed length-prefixed entries.
Bytes dirBytes(int pageCount, int freeHead, const std::vector<int>& words) {
    // A word with 0x8000 set is an inner node; its low 15 bits are the key bit to test, and the
    // subtree for 0 comes before the one for 1. Other words are leaves with a page number.
    // dirBytes(1, 0xFFFF, {0}) is 01 00 FF FF 00 00: one page, no free page, the root a leaf.
    Bytes dir(4 + 2 * words.size());
    putU16(dir, 0, pageCount);
    putU16(dir, 2, freeHead);
    for (size_t i = 0; i < words.size(); ++i)
        putU16(dir, 4 + 2 * i, words[i]);
    return dir;
}

// The used count leaves out its own two bytes, so at most 2046 are available. The entry {"a", "1"}
// takes four bytes, 01 61 01 31, and gives a count of 4. Bytes behind the entries are zero, which
// lets tests compare whole pages.
Bytes pageBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    Bytes page(2048, 0);
    size_t at = 2;
    for (const auto& [key, value] : entries) {
        page[at++] = static_cast<unsigned char>(key.size());
        for (char c : key)
            page[at++] = static_cast<unsigned char>(c);
        page[at++] = static_cast<unsigned char>(value.size());
        for (char c : value)
            page[at++] = static_cast<unsigned char>(c);
    }
    putU16(page, 0, static_cast<int>(at - 2));
    return page;
}

// A free page has a used count of 0 and, in the two bytes after it, the number of the next free
// page; 0xFFFF ends the list.
Bytes freePage(int next) {
    Bytes page(2048, 0);
    putU16(page, 2, next);
    return page;
}

Bytes concat(const std::vector<Bytes>& pages) {
    Bytes all;
    for (const Bytes& page : pages)
        all.insert(all.end(), page.begin(), page.end());
    return all;
}

// Entries of one page of a .pag image, parsed by hand.
Entries pageEntries(const Bytes& pag, int page) {
    // Works from the used count and the length bytes without checking them, so it is meant for
    // well-formed pages. After the key, at stands on the length of the value. The order on the
    // page is kept, because several tests compare it.
    Entries entries;
    size_t base = static_cast<size_t>(page) * 2048;
    size_t at = base + 2;
    size_t end = at + getU16(pag, base);
    while (at < end) {
        std::string key(pag.begin() + at + 1, pag.begin() + at + 1 + pag[at]);
        at += 1 + pag[at];
        std::string value(pag.begin() + at + 1, pag.begin() + at + 1 + pag[at]);
        at += 1 + pag[at];
        entries.emplace_back(key, value);
    }
    return entries;
}

// Reads the closed files by hand: every page must be named by exactly one trie leaf or sit on
// the free list exactly once. Returns what is wrong, or an empty string.
std::string pageAccountingError(const std::string& base) {
    Bytes dir = readFile(base + ".dir");
    Bytes pag = readFile(base + ".pag");
    // Six bytes is the smallest directory: four of header and one word for a single leaf.
    if (dir.size() < 6) return "short .dir";
    int pageCount = getU16(dir, 0);
    if (pag.size() < static_cast<size_t>(pageCount) * 2048) return "short .pag";
    // Uses by the trie and by the free list go into the same counters, so a page that is in both
    // is found as well as one that is named twice in either.
    std::vector<int> owner(static_cast<size_t>(pageCount), 0);
    int pending = 1; // subtrees still to read
    for (size_t at = 4; at + 1 < dir.size() && pending > 0; at += 2) {
        int word = getU16(dir, at);
        --pending;
        // An inner node completes one pending subtree and opens two. For the words {0x8000, 0, 1}
        // pending goes 1, 2, 1, 0, and the trie ends exactly with the last word.
        if (word & 0x8000) {
            pending += 2;
        } else if (word >= pageCount || owner[static_cast<size_t>(word)]++) {
            return "bad leaf " + std::to_string(word);
        }
    }
    if (pending != 0) return "incomplete trie";
    // A cycle in the list cannot keep this running: coming back to a page finds its counter
    // already set and returns.
    for (int page = getU16(dir, 2); page != 0xFFFF;) {
        if (page >= pageCount || owner[static_cast<size_t>(page)]++)
            return "bad free page " + std::to_string(page);
        size_t offset = static_cast<size_t>(page) * 2048;
        // The used count has to be tested before the link is followed, since in a page with
        // entries the next two bytes are entry data.
        if (getU16(pag, offset) != 0) return "free page in use " + std::to_string(page);
        page = getU16(pag, offset + 2);
    }
    // What is left to find is a page that neither the trie nor the free list names; its counter is
    // still 0.
    for (int page = 0; page < pageCount; ++page)
        if (owner[static_cast<size_t>(page)] != 1) return "page lost " + std::to_string(page);
    return "";
}

// Passes pointer and size, so keys and values may be empty or contain zero bytes, which several
// tests depend on.
bool store(Dbm& dbm, const std::string& key, const std::string& value) {
    return dbm.store(key.data(), static_cast<int>(key.size()), value.data(),
                     static_cast<int>(value.size()));
}

// Copies the value into a string at once, so the callers do not depend on how long the store keeps
// the returned pointer valid. Without a value argument it tests for presence.
bool fetch(Dbm& dbm, const std::string& key, std::string* value = nullptr) {
    const void* data = nullptr;
    int length = 0;
    if (!dbm.fetch(key.data(), static_cast<int>(key.size()), &data, &length)) return false;
    if (value) value->assign(static_cast<const char*>(data), static_cast<size_t>(length));
    return true;
}

bool remove(Dbm& dbm, const std::string& key) {
    return dbm.remove(key.data(), static_cast<int>(key.size()));
}

// A vector and not a map, because it keeps the order of the walk and would show an entry that is
// delivered twice.
Entries allEntries(Dbm& dbm) {
    Entries entries;
    for (Dbm::Iterator it(dbm); !it.atEnd(); it.next())
        entries.emplace_back(
            std::string(reinterpret_cast<const char*>(it.key()), it.keyLength()),
            std::string(reinterpret_cast<const char*>(it.value()), it.valueLength()));
    return entries;
}

// Bit 0 is the lowest bit of the first byte: for "b", 0x62, bit 0 is 0 and bit 1 is 1. Positions
// behind the end read as 0, so a key and the same key with zero bytes appended agree in every bit.
int bitOf(const std::string& key, int position) {
    size_t byte = static_cast<size_t>(position / 8);
    return byte < key.size() ? (static_cast<unsigned char>(key[byte]) >> (position % 8)) & 1 : 0;
}

// The twenty 100-byte keys of the one-split case; they differ in their last bytes only.
std::vector<std::string> hundredByteKeys() {
    std::vector<std::string> keys;
    // The last byte moves by 7 in a cycle of 26 letters, so the twenty keys differ from each
    // other. With a value of four bytes an entry takes 1 + 100 + 1 + 4 = 106 bytes.
    for (int i = 0; i < 20; ++i) {
        std::string key(100, 'k');
        key[98] = static_cast<char>('a' + i / 5);
        key[99] = static_cast<char>('a' + i * 7 % 26);
        keys.push_back(key);
    }
    return keys;
}

TEST(Dbm, NewDatabaseIsOneEmptyPageAndFilesAreOwnerOnly) {
    TempDir dir;
    Dbm dbm;
    ASSERT_TRUE(dbm.create((dir / "db").c_str()));
    EXPECT_TRUE(dbm.isOpen());
    EXPECT_TRUE(Dbm::Iterator(dbm).atEnd());
    EXPECT_FALSE(fetch(dbm, "x"));
    ASSERT_TRUE(dbm.close());
    EXPECT_FALSE(dbm.isOpen());
    EXPECT_TRUE(dbm.close()); // closing a closed database does nothing

    // A new database already has page 0, with a used count of 0, and a trie that is the single
    // leaf 0.
    EXPECT_EQ(readFile(dir / "db.pag"), Bytes(2048, 0));
    EXPECT_EQ(readFile(dir / "db.dir"), dirBytes(1, 0xFFFF, {0}));
    for (const char* name : {"db.pag", "db.dir"}) {
        struct stat st;
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST(Dbm, TinyDatabaseBytesMatchTheFormat) {
    TempDir dir;
    Dbm dbm;
    ASSERT_TRUE(dbm.create((dir / "db").c_str()));
    // Entries are appended in the order of the stores, and the empty key and the empty value are
    // entries like others: just their length bytes are 0.
    ASSERT_TRUE(store(dbm, "a", "1"));
    ASSERT_TRUE(store(dbm, "bc", "23"));
    ASSERT_TRUE(store(dbm, "", "empty key"));
    ASSERT_TRUE(store(dbm, "novalue", ""));
    ASSERT_TRUE(dbm.close());
    EXPECT_EQ(readFile(dir / "db.pag"),
              pageBytes({{"a", "1"}, {"bc", "23"}, {"", "empty key"}, {"novalue", ""}}));
    EXPECT_EQ(readFile(dir / "db.dir"), dirBytes(1, 0xFFFF, {0}));
}

TEST(Dbm, OverflowSplitsByFirstDifferingBit) {
    TempDir dir;
    Dbm dbm;
    ASSERT_TRUE(dbm.create((dir / "db").c_str()));
    std::vector<std::string> keys = hundredByteKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_TRUE(store(dbm, keys[i], "v" + std::to_string(100 + i)));
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string value;
        ASSERT_TRUE(fetch(dbm, keys[i], &value));
        EXPECT_EQ(value, "v" + std::to_string(100 + i));
    }
    ASSERT_TRUE(dbm.close());

    // The 20th key overflowed page 0 (19 x 106 bytes fit in 2046); the split bit is the first
    // where it differs from the page's first key.
    int split = 0;
    // keys[0] ends in "aa" and keys[19] in "dd". The letters 0x61 and 0x64 first differ in their
    // lowest bit, so the split bit is 98 * 8 = 784.
    while (bitOf(keys[19], split) == bitOf(keys[0], split))
        ++split;
    // The root is now an inner node for that bit. The half with bit 0 stays on page 0, the half
    // with bit 1 goes to the new page 1, and the free list is still empty.
    EXPECT_EQ(readFile(dir / "db.dir"), dirBytes(2, 0xFFFF, {0x8000 | split, 0, 1}));
    Bytes pag = readFile(dir / "db.pag");
    ASSERT_EQ(pag.size(), 4096u);
    Entries expected[2];
    for (size_t i = 0; i < 19; ++i)
        expected[bitOf(keys[i], split)].emplace_back(keys[i], "v" + std::to_string(100 + i));
    // The key that caused the split is added after the old entries were distributed, so it comes
    // last in its half; the others keep their order.
    expected[bitOf(keys[19], split)].emplace_back(keys[19], "v119");
    EXPECT_EQ(pageEntries(pag, 0), expected[0]);
    EXPECT_EQ(pageEntries(pag, 1), expected[1]);
}

TEST(Dbm, ReplacingKeepsEqualLengthInPlaceAndMovesOthersToTheEnd) {
    TempDir dir;
    Dbm dbm;
    ASSERT_TRUE(dbm.create((dir / "db").c_str()));
    for (const char* key : {"one", "two", "three"})
        ASSERT_TRUE(store(dbm, key, "aaaa"));
    // "bbbb" is as long as "aaaa", so the value is overwritten where it stands and the order of
    // the three entries does not change.
    ASSERT_TRUE(store(dbm, "one", "bbbb"));
    ASSERT_TRUE(dbm.close());
    EXPECT_EQ(readFile(dir / "db.pag"),
              pageBytes({{"one", "bbbb"}, {"two", "aaaa"}, {"three", "aaaa"}}));

    ASSERT_TRUE(dbm.open((dir / "db").c_str()));
    ASSERT_TRUE(store(dbm, "one", "longer value"));
    // A shorter value is treated like a longer one: the entry is taken out, the rest closes up and
    // the new entry goes to the end.
    ASSERT_TRUE(store(dbm, "two", "s"));
    EXPECT_EQ(allEntries(dbm), (Entries{{"three", "aaaa"}, {"one", "longer value"}, {"two", "s"}}));
    ASSERT_TRUE(dbm.close());
    // Removal clears the vacated tail, so the page equals one written fresh.
    EXPECT_EQ(readFile(dir / "db.pag"),
              pageBytes({{"three", "aaaa"}, {"one", "longer value"}, {"two", "s"}}));
}

TEST(Dbm, DeletingAPageEmptyFreesItAndTheNextSplitReusesIt) {
    TempDir dir;
    std::string base = dir / "db";
    Dbm dbm;
    ASSERT_TRUE(dbm.create(base.c_str()));
    std::vector<std::string> keys = hundredByteKeys();
    for (const std::string& key : keys)
        ASSERT_TRUE(store(dbm, key, "vvvv"));
    ASSERT_TRUE(dbm.close());
    Bytes dirAfterSplit = readFile(base + ".dir");
    // The first word of the trie starts at byte 4. Without the 0x8000 flag it is the bit at which
    // the twenty keys were divided.
    int split = getU16(dirAfterSplit, 4) & 0x7FFF;

    ASSERT_TRUE(dbm.open(base.c_str()));
    EXPECT_FALSE(remove(dbm, "absent"));
    std::vector<std::string> left;
    // Removes exactly the keys of page 1, so that page runs empty while page 0 keeps its entries.
    for (const std::string& key : keys) {
        if (bitOf(key, split))
            ASSERT_TRUE(remove(dbm, key));
        else
            left.push_back(key);
    }
    for (const std::string& key : keys)
        EXPECT_EQ(fetch(dbm, key), !bitOf(key, split));
    ASSERT_TRUE(dbm.close());
    // With page 1 gone the inner node has one child left and gives way to it: the root is the leaf
    // 0 again. The page count stays 2, and the free list starts at page 1.
    EXPECT_EQ(readFile(base + ".dir"), dirBytes(2, 1, {0}));
    Bytes pag = readFile(base + ".pag");
    ASSERT_EQ(pag.size(), 4096u);
    EXPECT_EQ(Bytes(pag.begin() + 2048, pag.end()), freePage(0xFFFF));

    // Page 0 is named by the directory on disk, so its split copies both halves: to page 1 from
    // the free list and to a new page 2. Page 0 stays as it was until Close frees it.
    ASSERT_TRUE(dbm.open(base.c_str()));
    Bytes firstPage(pag.begin(), pag.begin() + 2048);
    for (const std::string& key : keys)
        ASSERT_TRUE(store(dbm, key, "wwww"));
    // Read while the database is still open. The stores have replaced the values of page 0's keys
    // in memory, yet its bytes on disk are still those of the last close().
    pag = readFile(base + ".pag");
    EXPECT_EQ(Bytes(pag.begin(), pag.begin() + 2048), firstPage);
    ASSERT_TRUE(dbm.close());
    Bytes dir2 = readFile(base + ".dir");
    EXPECT_EQ(getU16(dir2, 0), 3);
    EXPECT_EQ(getU16(dir2, 2), 0);
    // Four bytes of header and three words: an inner node and the leaves for pages 1 and 2. Page 0
    // is now the head of the free list.
    EXPECT_EQ(dir2.size(), 10u);
    pag = readFile(base + ".pag");
    ASSERT_EQ(pag.size(), 6144u);
    EXPECT_EQ(Bytes(pag.begin(), pag.begin() + 2048), freePage(0xFFFF));
    EXPECT_EQ(pageAccountingError(base), "");
}

TEST(Dbm, DeletingAbsentKeyChangesNothing) {
    TempDir dir;
    Dbm dbm;
    ASSERT_TRUE(dbm.create((dir / "db").c_str()));
    ASSERT_TRUE(store(dbm, "key", "value"));
    // A prefix of a stored key and a longer key that starts with it are different keys, so the
    // comparison has to include the length.
    EXPECT_FALSE(remove(dbm, "ke"));
    EXPECT_FALSE(remove(dbm, "key2"));
    ASSERT_TRUE(dbm.close());
    EXPECT_EQ(readFile(dir / "db.pag"), pageBytes({{"key", "value"}}));
}

// Lengths are stored in one byte, so 255 is the largest key or value, and 256 or a negative length
// is refused. The same calls on a database that was not opened return false too.
TEST(Dbm, OversizedDataAndClosedDatabaseAreRefused) {
    TempDir dir;
    Dbm dbm;
    std::string big(256, 'x');
    std::string max(255, 'y');
    EXPECT_FALSE(store(dbm, "k", "v")); // not open
    EXPECT_FALSE(fetch(dbm, "k"));
    EXPECT_FALSE(remove(dbm, "k"));
    EXPECT_TRUE(Dbm::Iterator(dbm).atEnd());
    ASSERT_TRUE(dbm.create((dir / "db").c_str()));
    EXPECT_FALSE(store(dbm, big, "v"));
    EXPECT_FALSE(store(dbm, "k", big));
    EXPECT_FALSE(dbm.store("k", -1, "v", 1));
    EXPECT_FALSE(dbm.store("k", 1, "v", -1));
    EXPECT_FALSE(fetch(dbm, big));
    EXPECT_FALSE(remove(dbm, big));
    // The largest entry takes 255 + 255 + 2 = 512 bytes, which fits a page four times over 2048
    // less 2, rounded down to three.
    ASSERT_TRUE(store(dbm, max, max));
    std::string value;
    ASSERT_TRUE(fetch(dbm, max, &value));
    EXPECT_EQ(value, max);
}

TEST(Dbm, KeysThatDifferOnlyInTrailingZerosFailInsteadOfLooping) {
    TempDir dir;
    Dbm dbm;
    ASSERT_TRUE(dbm.create((dir / "db").c_str()));
    std::string value(255, 'v');
    // The keys are "A" followed by 0 to 6 zero bytes. Seven entries take 7 * 257 + 28 = 1827
    // bytes; the eighth needs 265 and would reach 2092, more than 2046.
    std::string key = "A";
    for (int i = 0; i < 7; ++i, key.push_back('\0'))
        ASSERT_TRUE(store(dbm, key, value)) << i;
    // Bits behind the end of a key read as 0, so no bit tells these keys apart and a split cannot
    // make room. The store has to fail and leave the seven entries as they are.
    EXPECT_FALSE(store(dbm, key, value));
    key = "A";
    for (int i = 0; i < 7; ++i, key.push_back('\0'))
        EXPECT_TRUE(fetch(dbm, key)) << i;
    EXPECT_EQ(allEntries(dbm).size(), 7u);
    // A key with a differing bit still splits the page.
    EXPECT_TRUE(store(dbm, "B", value));
    EXPECT_TRUE(fetch(dbm, "B"));
}

TEST(Dbm, CloseAndOpenKeepEntriesAndIterationOrder) {
    TempDir dir;
    std::string base = dir / "db";
    Dbm dbm;
    ASSERT_TRUE(dbm.create(base.c_str()));
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(store(dbm, "<" + std::to_string(i * 7919) + "@example.org>", "time"));
    auto before = allEntries(dbm);
    ASSERT_EQ(before.size(), 3000u);
    ASSERT_TRUE(dbm.close());
    ASSERT_TRUE(dbm.open(base.c_str()));
    // The whole list is compared including its order, so reopening must not change the order of
    // the walk.
    EXPECT_EQ(allEntries(dbm), before);
    for (const auto& [key, value] : before)
        EXPECT_TRUE(fetch(dbm, key)) << key;
}

// A database only read leaves its files as they were: the directory is not written anew.
// Any store, even of a value it already held, writes both again.
TEST(Dbm, CloseAfterOnlyReadingKeepsTheFiles) {
    TempDir dir;
    std::string base = dir / "db";
    Dbm dbm;
    ASSERT_TRUE(dbm.create(base.c_str()));
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(store(dbm, "<" + std::to_string(i) + "@example.org>", "time"));
    ASSERT_TRUE(dbm.close());
    // Identifies the .dir by its inode number. The same number after close() means the same file;
    // a different one means a newly written file took over the name.
    auto inode = [&] {
        struct stat info;
        return ::stat((base + ".dir").c_str(), &info) == 0 ? info.st_ino : 0;
    };
    ino_t first = inode();
    ASSERT_TRUE(dbm.open(base.c_str()));
    EXPECT_TRUE(fetch(dbm, "<7@example.org>"));
    EXPECT_EQ(allEntries(dbm).size(), 500u);
    ASSERT_TRUE(dbm.close());
    EXPECT_EQ(inode(), first);
    ASSERT_TRUE(dbm.open(base.c_str()));
    ASSERT_TRUE(store(dbm, "<7@example.org>", "time"));
    ASSERT_TRUE(dbm.close());
    EXPECT_NE(inode(), first);
    ASSERT_TRUE(dbm.open(base.c_str()));
    EXPECT_EQ(allEntries(dbm).size(), 500u);
}

TEST(Dbm, IteratorSurvivesDeletingEveryEntryItVisits) {
    TempDir dir;
    std::string base = dir / "db";
    Dbm dbm;
    ASSERT_TRUE(dbm.create(base.c_str()));
    std::map<std::string, std::string> all;
    for (int i = 0; i < 2000; ++i) {
        std::string key = "<" + std::to_string(i) + ".x@host>";
        all[key] = std::to_string(i);
        ASSERT_TRUE(store(dbm, key, all[key]));
    }
    std::map<std::string, std::string> seen;
    Dbm::Iterator it(dbm);
    for (; !it.atEnd(); it.next()) {
        std::string key(reinterpret_cast<const char*>(it.key()), it.keyLength());
        // The key is copied out before the removal, but the value is read after it. The iterator
        // therefore has to keep the current entry itself, and has to find its next one although
        // pages shrink and are freed under it.
        ASSERT_TRUE(remove(dbm, key));
        seen[key].assign(reinterpret_cast<const char*>(it.value()), it.valueLength());
    }
    EXPECT_FALSE(it.failed());
    EXPECT_EQ(seen, all);
    EXPECT_TRUE(allEntries(dbm).empty());

    // The pages given back are taken again, link by link, before the file grows: in the same
    // session and after reopening.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [key, value] : all)
            ASSERT_TRUE(store(dbm, key, value));
        EXPECT_EQ(allEntries(dbm).size(), all.size());
        ASSERT_TRUE(dbm.close());
        // Checked after each filling and each emptying, because a page lost in either phase would
        // still leave look-ups correct.
        EXPECT_EQ(pageAccountingError(base), "");
        ASSERT_TRUE(dbm.open(base.c_str()));
        for (const auto& [key, value] : all)
            ASSERT_TRUE(remove(dbm, key));
        ASSERT_TRUE(dbm.close());
        EXPECT_EQ(pageAccountingError(base), "");
        ASSERT_TRUE(dbm.open(base.c_str()));
    }
}

TEST(Dbm, ManyKeysAgreeWithAReferenceMap) {
    TempDir dir;
    std::string base = dir / "db";
    Dbm dbm;
    ASSERT_TRUE(dbm.create(base.c_str()));
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::map<std::string, std::string> reference;
    // The number n is part of the key, so different n give different keys. The product is unsigned
    // and wraps without undefined behaviour; it just varies the digits.
    auto makeKey = [&](unsigned n) {
        return "<" + std::to_string(n) + "." + std::to_string(n * 2654435761u % 100000) + "@news" +
               std::to_string(n % 17) + ".example.com>";
    };
    for (int step = 0; step < 80000; ++step) {
        unsigned n = random() % 60000;
        std::string key = makeKey(n);
        // Seven steps of ten store and three remove. Keys repeat, so stores also replace values of
        // other lengths and removals also meet absent keys.
        int action = static_cast<int>(random() % 10);
        if (action < 7) {
            // Lengths run from 0 to 11, so empty values occur and replacements are sometimes of
            // equal length and sometimes not.
            std::string value(random() % 12, static_cast<char>('a' + step % 26));
            ASSERT_TRUE(store(dbm, key, value));
            reference[key] = value;
        } else {
            // The map is the judge: erase returns 1 exactly when the key was there, and remove
            // must return true in the same cases.
            ASSERT_EQ(remove(dbm, key), reference.erase(key) == 1) << key;
        }
    }
    for (int round = 0; round < 2; ++round) {
        for (const auto& [key, value] : reference) {
            std::string stored;
            ASSERT_TRUE(fetch(dbm, key, &stored)) << key;
            ASSERT_EQ(stored, value);
        }
        // The stores above use n below 60000, so none of these keys can be present.
        for (unsigned n = 60000; n < 61000; ++n)
            ASSERT_FALSE(fetch(dbm, makeKey(n)));
        auto entries = allEntries(dbm);
        EXPECT_EQ(Map(entries.begin(), entries.end()), reference);
        // Turning the entries into a map hides an entry delivered twice; comparing the sizes
        // brings it to light.
        EXPECT_EQ(entries.size(), reference.size());
        ASSERT_TRUE(dbm.close());
        EXPECT_EQ(pageAccountingError(base), "");
        ASSERT_TRUE(dbm.open(base.c_str()));
    }
    EXPECT_GT(reference.size(), 25000u);
}

TEST(Dbm, FiftyThousandStoresAndFetches) {
    TempDir dir;
    Dbm dbm;
    ASSERT_TRUE(dbm.create((dir / "db").c_str()));
    std::map<std::string, std::string> reference;
    for (int i = 0; i < 50000; ++i) {
        // The factor is odd, so the products stay different even where they wrap around 32 bits.
        std::string key = "<" + std::to_string(i * 104729u) + ".abcd@news.example.com>";
        // The byte runs through its 256 values again and again, so values of four zero bytes occur
        // and must keep their length.
        std::string value(4, static_cast<char>(i));
        reference[key] = value;
        ASSERT_TRUE(store(dbm, key, value));
    }
    for (const auto& [key, value] : reference) {
        std::string stored;
        ASSERT_TRUE(fetch(dbm, key, &stored));
        ASSERT_EQ(stored, value);
    }
    auto entries = allEntries(dbm);
    EXPECT_EQ(Map(entries.begin(), entries.end()), reference);
}

// The value stored for key on a page from 4 on of the .pag as it is on disk now, or null when
// no such page holds it (pages 0 to 3 on disk are old until Close).
std::unique_ptr<std::string> valueOnDisk(const std::string& base, const std::string& key) {
    // Reads the file anew for each call, which shows what the store has written so far. A partial
    // page at the end is left out.
    Bytes pag = readFile(base + ".pag");
    for (int page = 4; static_cast<size_t>(page + 1) * 2048 <= pag.size(); ++page)
        for (const auto& [k, v] : pageEntries(pag, page))
            if (k == key) return std::make_unique<std::string>(v);
    // A null pointer keeps absence apart from an entry with an empty value.
    return nullptr;
}

// Gives distinct keys for distinct i in the ranges used here, with lengths that vary with the
// number of digits.
std::string numberedKey(int i) {
    return "<" + std::to_string(i * 7919u) + ".kelp@news" + std::to_string(i % 13) + ".example>";
}

// Pages read once are looked up again from memory; every change must still reach the file at
// once and be what the next read sees.
TEST(Dbm, ChangesToLaterPagesAreWrittenAtOnceAndSeenByTheNextRead) {
    TempDir dir;
    std::string base = dir / "db";
    Dbm dbm;
    ASSERT_TRUE(dbm.create(base.c_str()));
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(store(dbm, numberedKey(i), "v" + std::to_string(i % 1000 + 1000)));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(fetch(dbm, numberedKey(i)));
    int onLaterPages = 0;
    for (int i = 0; i < count; i += 7) {
        std::string key = numberedKey(i);
        std::string stored;
        // The old value has five bytes and "same" has four, so the entry moves to the end of its
        // page; the longer value below moves it again and may split the page.
        ASSERT_TRUE(store(dbm, key, "same"));
        ASSERT_TRUE(fetch(dbm, key, &stored));
        EXPECT_EQ(stored, "same");
        // Null here means the key lies on one of the pages 0 to 3, whose bytes on disk are not
        // current while the database is open. Those keys are checked through fetch alone.
        std::unique_ptr<std::string> disk = valueOnDisk(base, key);
        if (disk) {
            ++onLaterPages;
            EXPECT_EQ(*disk, "same") << key;
        }
        ASSERT_TRUE(store(dbm, key, "a longer value"));
        ASSERT_TRUE(fetch(dbm, key, &stored));
        EXPECT_EQ(stored, "a longer value");
        if (disk) {
            EXPECT_EQ(*valueOnDisk(base, key), "a longer value") << key;
        }
        // The loop visits multiples of 7, so the keys removed are those with i divisible by 14, as
        // the reference map below assumes.
        if (i % 2 == 0) {
            ASSERT_TRUE(remove(dbm, key));
            EXPECT_FALSE(fetch(dbm, key));
            EXPECT_EQ(valueOnDisk(base, key), nullptr) << key;
        }
    }
    // 429 keys are visited. Requiring more than 300 on later pages makes sure that the checks on
    // disk did not simply pass unused.
    EXPECT_GT(onLaterPages, 300);
    Map reference;
    for (int i = 0; i < count; ++i)
        if (i % 14 != 0)
            reference[numberedKey(i)] =
                i % 7 == 0 ? "a longer value" : "v" + std::to_string(i % 1000 + 1000);
    for (const auto& [key, value] : reference) {
        std::string stored;
        ASSERT_TRUE(fetch(dbm, key, &stored)) << key;
        EXPECT_EQ(stored, value);
    }
    auto entries = allEntries(dbm);
    EXPECT_EQ(Map(entries.begin(), entries.end()), reference);
    ASSERT_TRUE(dbm.close());
    EXPECT_EQ(pageAccountingError(base), "");
    ASSERT_TRUE(dbm.open(base.c_str()));
    entries = allEntries(dbm);
    EXPECT_EQ(Map(entries.begin(), entries.end()), reference);
}

// More pages than are kept in memory at once, so that pages share their place there.
TEST(Dbm, DatabaseOfManyThousandPagesStaysConsistent) {
    TempDir dir;
    std::string base = dir / "db";
    Dbm dbm;
    ASSERT_TRUE(dbm.create(base.c_str()));
    const int count = 40000;
    // The letter moves on by one with each round, so a page left over from an earlier round gives
    // a wrong value. The length stays 200, so the later rounds overwrite in place and cause no
    // splits.
    auto valueOf = [](int i, int round) {
        return std::string(200, static_cast<char>('a' + (i + round) % 26));
    };
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(store(dbm, numberedKey(i), valueOf(i, 0)));
    std::mt19937 random(99);
    for (int round = 1; round <= 2; ++round) {
        // Random reads between the rounds make pages replace each other in memory before the next
        // round changes them.
        for (int n = 0; n < count; ++n) {
            int i = static_cast<int>(random() % count);
            std::string stored;
            ASSERT_TRUE(fetch(dbm, numberedKey(i), &stored)) << i;
            ASSERT_EQ(stored.size(), 200u);
        }
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(store(dbm, numberedKey(i), valueOf(i, round)));
        // Reads in the opposite order to the stores, so the pages written last are looked up first
        // and those written early have to be read again.
        for (int i = count - 1; i >= 0; --i) {
            std::string stored;
            ASSERT_TRUE(fetch(dbm, numberedKey(i), &stored)) << i;
            ASSERT_EQ(stored, valueOf(i, round)) << i;
        }
    }
    ASSERT_TRUE(dbm.close());
    // At most eight of these entries fit a page, and splits leave pages partly filled, so 40000
    // entries need thousands of pages. The limit keeps the test larger than what memory holds at
    // once.
    EXPECT_GT(getU16(readFile(base + ".dir"), 0), 6000);
    EXPECT_EQ(pageAccountingError(base), "");
    ASSERT_TRUE(dbm.open(base.c_str()));
    for (int i = 0; i < count; i += 97) {
        std::string stored;
        ASSERT_TRUE(fetch(dbm, numberedKey(i), &stored)) << i;
        EXPECT_EQ(stored, valueOf(i, 2));
    }
}

// A page file cut short by someone else while open: reads of pages no longer in the file fail,
// none gives wrong data or crashes.
TEST(Dbm, PageFileTruncatedUnderAnOpenDatabaseFailsInsteadOfCrashing) {
    TempDir dir;
    std::string base = dir / "db";
    {
        Dbm dbm;
        ASSERT_TRUE(dbm.create(base.c_str()));
        for (int i = 0; i < 30000; ++i)
            ASSERT_TRUE(store(dbm, numberedKey(i), std::string(100, 'x')));
        ASSERT_TRUE(dbm.close());
    }
    // A new object, so none of the pages is in memory from writing them.
    Dbm dbm;
    ASSERT_TRUE(dbm.open(base.c_str()));
    // Each look-up reads its page's group of 32: these leave most of the 3,000 pages unread.
    for (int i = 0; i < 30000; i += 1000)
        ASSERT_TRUE(fetch(dbm, numberedKey(i)));
    // Leaves the pages 0 to 3 whole and 100 bytes of page 4, so a read can also meet a page that
    // is partly there.
    std::filesystem::resize_file(base + ".pag", 4 * 2048 + 100);
    int failed = 0;
    // A look-up may succeed from memory or fail, depending on which pages were read before the
    // cut. What it may not do is return another value.
    for (int i = 0; i < 30000; ++i) {
        std::string stored;
        if (fetch(dbm, numberedKey(i), &stored))
            EXPECT_EQ(stored, std::string(100, 'x'));
        else
            ++failed;
    }
    EXPECT_GT(failed, 0);
    Dbm::Iterator it(dbm);
    // The walk has to come to an end in spite of the unreadable pages; failed() then tells an
    // incomplete walk from a complete one.
    while (!it.atEnd())
        it.next();
    EXPECT_TRUE(it.failed());
}

// Every page is kept in memory once read, so a file cut short after that still answers from
// memory; Close reports the loss and leaves the old directory, which no longer fits the file.
TEST(Dbm, PageFileTruncatedAfterEveryPageWasReadIsReportedByClose) {
    TempDir dir;
    std::string base = dir / "db";
    {
        Dbm dbm;
        ASSERT_TRUE(dbm.create(base.c_str()));
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE(store(dbm, numberedKey(i), "v" + std::to_string(i)));
        ASSERT_TRUE(dbm.close());
    }
    Bytes oldDir = readFile(base + ".dir");
    Dbm dbm;
    ASSERT_TRUE(dbm.open(base.c_str()));
    // The walk visits each page and so brings all of them into memory before the file is cut.
    EXPECT_EQ(allEntries(dbm).size(), 3000u);
    std::filesystem::resize_file(base + ".pag", 2 * 2048);
    for (int i = 0; i < 3000; ++i) {
        std::string stored;
        ASSERT_TRUE(fetch(dbm, numberedKey(i), &stored)) << i;
        EXPECT_EQ(stored, "v" + std::to_string(i));
    }
    // No entry was changed, yet close() must return false: the page file is shorter than the
    // directory says. The next open fails for the same reason.
    EXPECT_FALSE(dbm.close());
    EXPECT_EQ(readFile(base + ".dir"), oldDir);
    EXPECT_FALSE(dbm.open(base.c_str()));
}

// A database written by hand: page 0 and page 3 (cached), page 4 (read at each access) and
// pages 2 -> 1 on the free list. The root tests bit 0: 0 goes to page 4; 1 tests bit 1, which
// sends 0 to page 0 and 1 to page 3.
struct Fixture {
    // Five pages, free list from page 2, then the trie. "b" (0x62) has bit 0 clear and goes to
    // page 4. "a" (0x61) has bit 0 set and bit 1 clear and goes to page 0; "c" (0x63) has both set
    // and goes to page 3.
    Bytes dir = dirBytes(5, 2, {0x8000, 4, 0x8001, 0, 3});
    // The position in the vector is the page number. Page 2 links to page 1, and page 1 ends the
    // list.
    std::vector<Bytes> pages = {pageBytes({{"a", "A1"}, {"e", "E1"}}), freePage(0xFFFF),
                                freePage(1), pageBytes({{"c", "C1"}, {"g", "G1"}}),
                                pageBytes({{"b", "B1"}, {"d", "D1"}, {"f", ""}})};

    // Writes whatever dir and pages hold now, so a test can damage its copy of the fixture first
    // and then put it on disk.
    void write(const std::string& base) const {
        writeFile(base + ".dir", dir);
        writeFile(base + ".pag", concat(pages));
    }
};

TEST(DbmFixture, HandWrittenFilesAreReadAndExtended) {
    TempDir dir;
    std::string base = dir / "db";
    Fixture().write(base);
    Dbm dbm;
    ASSERT_TRUE(dbm.open(base.c_str()));
    for (const auto& [key, value] : std::map<std::string, std::string>{{"a", "A1"},
                                                                       {"b", "B1"},
                                                                       {"c", "C1"},
                                                                       {"d", "D1"},
                                                                       {"e", "E1"},
                                                                       {"f", ""},
                                                                       {"g", "G1"}}) {
        std::string stored;
        ASSERT_TRUE(fetch(dbm, key, &stored)) << key;
        EXPECT_EQ(stored, value);
    }
    EXPECT_FALSE(fetch(dbm, "h"));
    // The walk follows the page numbers 0, 3, 4. In the order of the trie the entries of page 4
    // would come first.
    EXPECT_EQ(allEntries(dbm), (Entries{{"a", "A1"},
                                        {"e", "E1"},
                                        {"c", "C1"},
                                        {"g", "G1"},
                                        {"b", "B1"},
                                        {"d", "D1"},
                                        {"f", ""}}));

    // Ten keys with bit 0 clear overflow page 4 three times. Page 4 is named by the directory
    // on disk, so its halves go to free pages 2 and 1 and it keeps its entries until Close frees
    // it; the later splits of pages the directory does not know are made in place.
    std::string value(200, 'z');
    std::vector<std::string> added;
    // Ten keys, xBkey to xTkey, of 207 bytes with their values. The old entries take 13 bytes, and
    // 13 + 9 * 207 = 1876 still fits; the tenth makes 2083. Splitting off "b" and "f" by bit 1,
    // and then "d" by bit 2, leaves ten entries of 2070 bytes, so a third split is needed.
    for (char c = 'B'; c <= 'T'; c += 2)
        added.push_back(std::string("x") + c + "key");
    for (const std::string& key : added) {
        ASSERT_EQ(bitOf(key, 0), 0);
        ASSERT_TRUE(store(dbm, key, value));
    }
    Entries onDisk = pageEntries(readFile(base + ".pag"), 4);
    onDisk.resize(3); // keys added before the first split were appended in place
    EXPECT_EQ(onDisk, pageEntries(Fixture().pages[4], 0));
    ASSERT_TRUE(dbm.close());
    EXPECT_EQ(pageAccountingError(base), "");
    Bytes newDir = readFile(base + ".dir");
    // Three splits need four pages: the free pages 2 and 1 and the new pages 5 and 6. Page 4 is
    // given back and becomes the head of the free list.
    EXPECT_EQ(getU16(newDir, 0), 7);
    EXPECT_EQ(getU16(newDir, 2), 4);
    Bytes pag = readFile(base + ".pag");
    ASSERT_EQ(pag.size(), 7u * 2048);
    EXPECT_EQ(Bytes(pag.begin() + 4 * 2048, pag.begin() + 5 * 2048), freePage(0xFFFF));
    EXPECT_FALSE(pageEntries(pag, 1).empty());
    EXPECT_FALSE(pageEntries(pag, 2).empty());
    ASSERT_TRUE(dbm.open(base.c_str()));
    for (const std::string& key : added)
        EXPECT_TRUE(fetch(dbm, key)) << key;
    for (const char* key : {"a", "b", "c", "d", "e", "f", "g"})
        EXPECT_TRUE(fetch(dbm, key)) << key;
}

TEST(DbmFixture, DeleteDropsPagesDeepInTheTrie) {
    TempDir dir;
    std::string base = dir / "db";
    Fixture().write(base);
    Dbm dbm;
    ASSERT_TRUE(dbm.open(base.c_str()));
    ASSERT_TRUE(remove(dbm, "a"));
    ASSERT_TRUE(remove(dbm, "e")); // page 0 empty: bit 1's node gives way to leaf 3
    ASSERT_TRUE(dbm.close());
    // The page count stays at 5, since a freed page remains in the file. Its number is now the
    // head of the free list.
    EXPECT_EQ(readFile(base + ".dir"), dirBytes(5, 0, {0x8000, 4, 3}));
    Bytes pag = readFile(base + ".pag");
    // A freed page goes to the front of the list, so page 0 links to page 2, the former head.
    EXPECT_EQ(Bytes(pag.begin(), pag.begin() + 2048), freePage(2));
    ASSERT_TRUE(dbm.open(base.c_str()));
    EXPECT_TRUE(fetch(dbm, "c"));
    EXPECT_TRUE(fetch(dbm, "b"));
    EXPECT_FALSE(fetch(dbm, "a"));
    for (const char* key : {"b", "d", "f"})
        ASSERT_TRUE(remove(dbm, key));
    ASSERT_TRUE(dbm.close());
    // With page 4 empty as well, the root gives way to its other child. One leaf, page 3, is the
    // whole trie.
    EXPECT_EQ(readFile(base + ".dir"), dirBytes(5, 4, {3}));
}

// A way to spoil a fixture, with a name for the failure message. The lambdas capture nothing, so
// they convert to plain function pointers.
struct Damage {
    const char* name;
    void (*apply)(Fixture&);
};

TEST(DbmFixture, DamagedFilesAreRefusedOnOpen) {
    // In the .dir, bytes 0 and 2 hold the page count and the free head, byte 4 the root and byte 6
    // its first leaf. A 5 at byte 6 is out of range because five pages are numbered 0 to 4, and a
    // 3 there repeats the leaf of page 3.
    const Damage cases[] = {
        {"empty dir", [](Fixture& f) { f.dir.clear(); }},
        {"dir of three bytes", [](Fixture& f) { f.dir.resize(3); }},
        {"odd dir length", [](Fixture& f) { f.dir.push_back(0); }},
        {"trie cut short", [](Fixture& f) { f.dir.resize(f.dir.size() - 2); }},
        {"no trie at all", [](Fixture& f) { f.dir.resize(4); }},
        {"words after the trie",
         [](Fixture& f) {
             f.dir.insert(f.dir.end(), {0, 0});
         }},
        {"leaf beyond page count", [](Fixture& f) { putU16(f.dir, 6, 5); }},
        {"two leaves for one page", [](Fixture& f) { putU16(f.dir, 6, 3); }},
        {"page count zero", [](Fixture& f) { putU16(f.dir, 0, 0); }},
        {"absurd page count", [](Fixture& f) { putU16(f.dir, 0, 40000); }},
        {"page count beyond file", [](Fixture& f) { putU16(f.dir, 0, 6); }},
        {"free head beyond pages", [](Fixture& f) { putU16(f.dir, 2, 7); }},
        {"free head in the trie", [](Fixture& f) { putU16(f.dir, 2, 3); }},
        {"page file truncated", [](Fixture& f) { f.pages[4].resize(1000); }},
        {"page file missing", [](Fixture& f) { f.pages.clear(); }},
        {"all inner nodes",
         [](Fixture& f) { f.dir = dirBytes(5, 2, std::vector<int>(9, 0x8003)); }},
    };
    for (const Damage& damage : cases) {
        TempDir dir;
        std::string base = dir / "db";
        Fixture fixture;
        damage.apply(fixture);
        fixture.write(base);
        // The fixture creates a .pag even when it has no pages; removing it turns an empty page
        // file into an absent one.
        if (fixture.pages.empty()) std::filesystem::remove(base + ".pag");
        Dbm dbm;
        EXPECT_FALSE(dbm.open(base.c_str())) << damage.name;
        // A refused open must leave the object closed, so that later calls fail and do not work on
        // half-read data.
        EXPECT_FALSE(dbm.isOpen()) << damage.name;
        EXPECT_FALSE(fetch(dbm, "a")) << damage.name;
    }
}

// Damage only a page shows: the operations touching it fail, the rest of the database works.
TEST(DbmFixture, DamagedPagesFailTheirOperations) {
    // The entries of page 4 take 5 + 5 + 3 = 13 bytes. A used count of 11 leaves one byte for the
    // last entry, and a key length of 100 runs past a count of 20. The count 2047 is one more than
    // a page can hold.
    const Damage cases[] = {
        {"used count over 2046 (uncached)", [](Fixture& f) { putU16(f.pages[4], 0, 3000); }},
        {"used count over 2046 (cached)", [](Fixture& f) { putU16(f.pages[3], 0, 2047); }},
        {"entry overruns used count", [](Fixture& f) { putU16(f.pages[4], 0, 11); }},
        {"key length past the used count",
         [](Fixture& f) {
             putU16(f.pages[4], 0, 20);
             f.pages[4][2] = 100;
         }},
        {"used count short of an entry", [](Fixture& f) { putU16(f.pages[3], 0, 1); }},
    };
    for (const Damage& damage : cases) {
        TempDir dir;
        std::string base = dir / "db";
        Fixture fixture;
        damage.apply(fixture);
        fixture.write(base);
        Dbm dbm;
        ASSERT_TRUE(dbm.open(base.c_str())) << damage.name;
        // The last key of the page: a look-up stops at its key, so only a walk past the damage sees
        // it.
        const char* broken = fixture.pages[4] != Fixture().pages[4] ? "f" : "g";
        EXPECT_FALSE(fetch(dbm, broken)) << damage.name;
        EXPECT_FALSE(store(dbm, broken, "x")) << damage.name;
        EXPECT_FALSE(remove(dbm, broken)) << damage.name;
        // "a" lies on page 0, which none of the cases touches. Reading and changing it must work
        // although another page is damaged.
        EXPECT_TRUE(fetch(dbm, "a")) << damage.name;
        ASSERT_TRUE(store(dbm, "a", "new")) << damage.name;
        Dbm::Iterator it(dbm);
        int seen = 0;
        for (; !it.atEnd(); it.next())
            ++seen;
        EXPECT_TRUE(it.failed()) << damage.name;
        // The fixture has seven entries, and the damaged page cannot deliver all of its own, so
        // the walk sees fewer and says so through failed().
        EXPECT_LT(seen, 7) << damage.name;
        EXPECT_TRUE(dbm.close()) << damage.name;
    }
}

// The free list is rebuilt from the pages no leaf names, so a list cut short or damaged (as a
// kill between the .dir and the free pages' links leaves it) loses no page and fails no split.
TEST(DbmFixture, DamagedFreeListIsMendedOnOpen) {
    const Damage cases[] = {
        {"free page not empty",
         [](Fixture& f) {
             f.pages[2] = pageBytes({{"q", "Q"}});
         }},
        {"free link beyond pages", [](Fixture& f) { f.pages[2] = freePage(9); }},
        {"free link into the trie", [](Fixture& f) { f.pages[2] = freePage(4); }},
        {"free list cycle", [](Fixture& f) { f.pages[1] = freePage(2); }},
    };
    for (const Damage& damage : cases) {
        TempDir dir;
        std::string base = dir / "db";
        Fixture fixture;
        damage.apply(fixture);
        fixture.write(base);
        Dbm dbm;
        ASSERT_TRUE(dbm.open(base.c_str())) << damage.name;
        // An entry takes 5 + 250 + 2 = 257 bytes. Thirteen of them need 3341, more than one page,
        // so the stores must split and take pages from the mended free list.
        std::string value(250, 'z');
        for (char c = 'B'; c <= 'Z'; c += 2)
            EXPECT_TRUE(store(dbm, std::string("x") + c + "key", value)) << damage.name << c;
        for (const char* key : {"a", "b", "c", "d", "e", "f", "g"})
            EXPECT_TRUE(fetch(dbm, key)) << damage.name << " " << key;
        EXPECT_TRUE(dbm.close()) << damage.name;
        // The mended list must be on disk after close(): each of the pages is in the trie or on
        // the list, once.
        EXPECT_EQ(pageAccountingError(base), "") << damage.name;
        ASSERT_TRUE(dbm.open(base.c_str())) << damage.name;
        EXPECT_TRUE(fetch(dbm, "f")) << damage.name;
        for (char c = 'B'; c <= 'Z'; c += 2)
            EXPECT_TRUE(fetch(dbm, std::string("x") + c + "key")) << damage.name << c;
    }
}

// A page of many short keys in place of the fixture's page 4: pages of up to 62 entries are
// answered from the tags of their entries, larger ones by a walk of the page. Each count is
// looked up before and after changes that move entries, add one and remove two, so that a page
// crosses the limit both ways; absent keys include one byte shorter and longer ones.
TEST(DbmFixture, PagesAtAndPastTheTagLimitAnswerHitsAndMisses) {
    // The keys begin with "b", whose bit 0 is clear, so the fixture's trie leads them to page 4.
    // The zero to three letters k at the end vary the length.
    auto keyOf = [](int i) { return "b" + std::to_string(i) + std::string(i % 4, 'k'); };
    // The counts lie below, at and above the limit of 62. Starting at 62, the empty key makes 63
    // entries and the two removals leave 61, so the page passes the limit in both directions.
    for (int count : {3, 61, 62, 63, 64, 90}) {
        SCOPED_TRACE("entries " + std::to_string(count));
        TempDir dir;
        std::string base = dir / "db";
        Fixture fixture;
        Map reference;
        Entries entries;
        for (int i = 0; i < count; ++i) {
            entries.emplace_back(keyOf(i), "v" + std::to_string(i));
            reference[keyOf(i)] = "v" + std::to_string(i);
        }
        fixture.pages[4] = pageBytes(entries);
        fixture.write(base);
        Dbm dbm;
        ASSERT_TRUE(dbm.open(base.c_str()));
        // Asks for what must be there and then for near misses of 300 keys. It is called again
        // after each change, so tags that no longer fit the moved entries would show.
        auto expectReference = [&] {
            for (const auto& [key, value] : reference) {
                std::string stored;
                ASSERT_TRUE(fetch(dbm, key, &stored)) << key;
                EXPECT_EQ(stored, value) << key;
            }
            for (int i = 0; i < 300; ++i) {
                std::string key = keyOf(i);
                for (const std::string& absent :
                     {key, key + "x", key + std::string(1, '\0'), key.substr(0, key.size() - 1)}) {
                    // A shortened or unused key can be a real one: "b40" without its last
                    // character is "b4", which is stored when the count is above 4. Such keys are
                    // skipped.
                    if (!reference.count(absent)) {
                        EXPECT_FALSE(fetch(dbm, absent)) << absent;
                    }
                }
            }
            if (!reference.count("")) {
                EXPECT_FALSE(fetch(dbm, ""));
            }
        };
        expectReference();
        ASSERT_TRUE(store(dbm, keyOf(0), "a longer first value"));
        reference[keyOf(0)] = "a longer first value";
        expectReference();
        // The empty key reads as 0 in every bit, so it too belongs to page 4 and counts towards
        // the limit.
        ASSERT_TRUE(store(dbm, "", "empty"));
        reference[""] = "empty";
        expectReference();
        for (int i : {1, count - 1}) {
            ASSERT_TRUE(remove(dbm, keyOf(i)));
            reference.erase(keyOf(i));
        }
        expectReference();
        // The 4 are the entries a, e, c and g on the fixture's pages 0 and 3, which the reference
        // map does not contain.
        EXPECT_EQ(allEntries(dbm).size(), reference.size() + 4);
        ASSERT_TRUE(dbm.close());
    }
}

TEST(DbmFixture, PageFileTruncatedWhileOpenFailsReads) {
    TempDir dir;
    std::string base = dir / "db";
    Fixture().write(base);
    Dbm dbm;
    ASSERT_TRUE(dbm.open(base.c_str()));
    // Cuts off exactly page 4, the last one. "b" can no longer be read, while "c" on page 3 is
    // still found.
    std::filesystem::resize_file(base + ".pag", 4 * 2048);
    EXPECT_FALSE(fetch(dbm, "b"));
    EXPECT_TRUE(fetch(dbm, "c"));
    Dbm::Iterator it(dbm);
    while (!it.atEnd())
        it.next();
    EXPECT_TRUE(it.failed());
}

// A page that cannot be written at the end of the file fails the store and leaves the
// database as it was.
TEST(Dbm, FailedPageWriteIsReportedAndChangesNothing) {
    TempDir dir;
    std::string base = dir / "db";
    Dbm dbm;
    ASSERT_TRUE(dbm.create(base.c_str()));
    std::vector<std::string> keys = hundredByteKeys();
    // Nineteen entries of 106 bytes fill page 0 up to 2014 of 2046 bytes, so the next one has to
    // split it and needs a second page.
    for (size_t i = 0; i < 19; ++i)
        ASSERT_TRUE(store(dbm, keys[i], "vvvv"));

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write beyond the size limit sends SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that the store can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // One page: page 0 can still be written, but page 1 would start at the limit.
    limit.rlim_cur = 2048;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked after limit and handler are restored, because a message
    // written by the test framework could itself run into the limit.
    bool stored = store(dbm, keys[19], "vvvv");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(stored);

    EXPECT_FALSE(fetch(dbm, keys[19]));
    for (size_t i = 0; i < 19; ++i)
        EXPECT_TRUE(fetch(dbm, keys[i]));
    // The same store succeeds once the limit is gone. The final page count of 2 shows that the
    // failed attempt did not use up a page number.
    ASSERT_TRUE(store(dbm, keys[19], "vvvv"));
    ASSERT_TRUE(dbm.close());
    EXPECT_EQ(getU16(readFile(base + ".dir"), 0), 2);
}

TEST(Dbm, CreateAndOpenReportMissingFiles) {
    TempDir dir;
    Dbm dbm;
    EXPECT_FALSE(dbm.open((dir / "absent").c_str()));
    EXPECT_FALSE(dbm.create((dir / "no/such/dir/db").c_str()));
    EXPECT_FALSE(dbm.isOpen());
    // A .dir without its .pag
    writeFile(dir / "lonely.dir", dirBytes(1, 0xFFFF, {0}));
    // The directory alone is well formed, so the refusal comes from the absent page file.
    EXPECT_FALSE(dbm.open((dir / "lonely").c_str()));
}

// A run killed right after any one of its file changes never loses what the last Close wrote.
// The run adds keys (splitting pages the directory on disk names, pages 0 to 3 and later ones),
// gives some old keys a longer value, deletes others and closes; after each kill the files
// open, every old key is there with its old or new value, and nothing is found twice.
TEST(DbmKill, EntriesOfTheLastCloseSurviveAKillAtEveryWrite) {
    TempDir dir;
    std::string clean = dir / "clean";
    const int old = 500;
    {
        Dbm dbm;
        ASSERT_TRUE(dbm.create(clean.c_str()));
        for (int i = 0; i < old; ++i)
            ASSERT_TRUE(store(dbm, numberedKey(i), "old"));
        ASSERT_TRUE(dbm.close());
    }
    // Both files are kept in memory, so each round starts from the same closed database and
    // differs in the place of the kill alone.
    Bytes cleanDir = readFile(clean + ".dir"), cleanPag = readFile(clean + ".pag");
    // More than eight pages make sure that the run also changes pages behind the first four, which
    // are written at other times.
    ASSERT_GT(cleanPag.size(), 8u * 2048);
    std::string base = dir / "db";
    int n = 1;
    // Moves the kill one file change further each round. The loop ends with the first run that
    // finishes before its n-th change, and that complete run is checked like the others.
    for (bool killed = true; killed; ++n) {
        writeFile(base + ".dir", cleanDir);
        writeFile(base + ".pag", cleanPag);
        killed = killpoints::runKilledAfter(n, [&] {
            Dbm dbm;
            // _exit ends the process at once, so the run must take place in a process other than
            // the one that goes on to check the files.
            if (!dbm.open(base.c_str())) ::_exit(2);
            for (int i = old; i < 3 * old; ++i)
                store(dbm, numberedKey(i), "new");
            // "new" is as long as "old" and is written in place; the longer value moves its entry
            // and may split the page. Both ways of replacing are thus open to a kill.
            for (int i = 0; i < old; i += 7)
                store(dbm, numberedKey(i), i % 2 ? "a longer value" : "new");
            for (int i = 3; i < old; i += 31)
                remove(dbm, numberedKey(i));
            dbm.close();
        });
        Dbm dbm;
        ASSERT_TRUE(dbm.open(base.c_str())) << "kill " << n;
        Map found;
        // Keys from 500 on were added by the killed run and may be absent, as may the old ones it
        // removes, those with i % 31 == 3. Any other absent key is a loss.
        for (int i = 0; i < 3 * old; ++i) {
            std::string value;
            if (fetch(dbm, numberedKey(i), &value))
                found[numberedKey(i)] = value;
            else
                ASSERT_TRUE(i >= old || i % 31 == 3) << "kill " << n << " lost " << i;
        }
        Entries all = allEntries(dbm);
        EXPECT_EQ(Map(all.begin(), all.end()), found) << "kill " << n;
        // A kill between the two halves of a split could leave an entry on two pages. The map
        // comparison would hide that, but the sizes would differ.
        EXPECT_EQ(all.size(), found.size()) << "kill " << n;
        ASSERT_TRUE(dbm.close());
        // Checked after an undisturbed open and close, so pages that the kill left without an
        // owner must have been taken back by then.
        EXPECT_EQ(pageAccountingError(base), "") << "kill " << n;
    }
    // A run with few changes would end the loop early and prove little, so the number of kills is
    // checked too.
    EXPECT_GT(n, 1000);
}

} // namespace
