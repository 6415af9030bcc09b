#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/message_record.h"
#include "foundation/flat_index.h"

// A group's index file: an 8-byte header (lowest and highest article number, little-endian) and
// entries of 13 fixed bytes (number, record offset, expiry, cross-posted byte) followed by four
// text lines: subject, author, Message-ID, References. Subject and author lines hold " text" the
// first time a text appears in the file and the text's table index (a back-reference) after
// that; a known text written in full again adds nothing to the table, so the indexes stay. A
// reader keeps the first 511 bytes of any line; damage ends the entries where it starts.

constexpr size_t indexHeaderSize = 8;
constexpr size_t indexFixedSize = 13;
constexpr size_t indexLineLimit = 511;
// Longest subject, author and Message-ID text the reader keeps, and the References line.
constexpr size_t indexTextLimit = indexLineLimit - 1;
constexpr size_t indexReferencesLimit = indexLineLimit;

struct IndexFixedFields {
    uint32_t number = 0;
    int32_t offset = 0;
    int32_t expiry = 0;
    uint8_t crossPosted = 0;
};
// The fields of the indexFixedSize bytes at `bytes`.
inline IndexFixedFields decodeIndexFixedFields(const unsigned char* bytes) {
    return {decodeLittleEndian32(bytes), int32_t(decodeLittleEndian32(bytes + 4)),
            int32_t(decodeLittleEndian32(bytes + 8)), bytes[12]};
}
// The lowest and highest article numbers of the indexHeaderSize bytes at `bytes`.
inline void decodeIndexHeader(const unsigned char* bytes, uint32_t& low, uint32_t& high) {
    low = decodeLittleEndian32(bytes);
    high = decodeLittleEndian32(bytes + 4);
}
void encodeIndexHeader(uint32_t low, uint32_t high, std::string& out);

// Whether a subject or author line writes its text in full (after the blank) rather than naming
// an earlier one.
inline bool isFullTextLine(std::string_view line) {
    return !line.empty() && line[0] == ' ';
}
// The text of a full-text line as a reader keeps it: up to its first NUL byte.
std::string_view fullLineText(std::string_view line);
// The table index a back-reference line names: a decimal number with an optional sign, read as
// far as it goes; a negative one names no text (UINT64_MAX).
uint64_t decodeBackReference(std::string_view line);

// One whole entry as it lies in the bytes: its fixed fields and its four lines, without their
// line feeds and cut to indexLineLimit.
struct IndexEntryView {
    IndexFixedFields fixed;
    std::string_view subject, author, messageId, references;
};
// Walks the whole entries of index bytes from a position on. An entry is whole when its 13 fixed
// bytes and four line feeds are there (an entry whose last line has no line feed yet is not);
// the walk ends at the first entry that is not. The line feeds of many entries are found at once.
class IndexEntryWalker {
  public:
    IndexEntryWalker(std::string_view data, size_t pos);
    // The next whole entry and where it starts; false at the end of the whole entries.
    bool next(IndexEntryView& entry, size_t& start);
    // Where the last whole entry walked ends (the first position when there was none).
    size_t end() const { return pos_; }

  private:
    // Finds the line feeds of the bytes from `from` on, as far as one chunk reaches.
    void scan(size_t from);
    // The positions of the first four line feeds at or after `from`, which never moves back.
    bool lineEnds(size_t from, size_t* ends);

    std::string_view data_;
    size_t pos_;
    // The line feeds of data_[base_, scanned_), as offsets from base_; those before next_ are
    // passed.
    std::unique_ptr<uint32_t[]> newlines_;
    size_t base_ = 0, scanned_ = 0, count_ = 0, next_ = 0;
};

struct IndexEntry {
    uint32_t number = 0;
    uint32_t offset = 0;
    int32_t expiry = 0;
    uint8_t crossPosted = 0;
    std::string subject, author, messageId, references;
};

struct DecodedIndex {
    uint32_t minArticleNum = 0, maxArticleNum = 0;
    std::vector<std::string> subjects, authors; // the text tables in index order
    std::vector<IndexEntry> entries;
    size_t end = 0; // where the last whole entry ends; damage after it is not read
};

// Decodes index bytes as the reader does: a damaged or truncated entry ends the entries.
void decodeIndex(std::string_view data, DecodedIndex& index);

// Encodes entries, writing each subject and author text in full only once per file.
class IndexEncoder {
  public:
    // Takes up the texts an existing entry's subject and author lines write in full, for
    // entries read in file order. The encoder keeps its own copy of each new text.
    void learn(const IndexEntryView& entry);
    // Appends an entry; the texts are cut to the line limits.
    void encode(const IndexFixedFields& fixed, std::string_view subject, std::string_view author,
                std::string_view messageId, std::string_view references, std::string& out);
    void encode(const IndexEntry& entry, std::string& out) {
        encode({entry.number, int32_t(entry.offset), entry.expiry, entry.crossPosted},
               entry.subject, entry.author, entry.messageId, entry.references, out);
    }

  private:
    // The texts by table index, one after another in one block, found by their hashes.
    struct Table {
        FlatIndex positions;
        std::string bytes;
        std::vector<size_t> ends; // text i ends at ends[i] and starts where text i - 1 ends
        std::string_view text(size_t i) const {
            size_t start = i == 0 ? 0 : ends[i - 1];
            return std::string_view(bytes).substr(start, ends[i] - start);
        }
        int64_t find(std::string_view text, uint64_t hash) const;
        void add(std::string_view text, uint64_t hash);
        // Writes " text" for a new text and its index for a known one.
        void encode(std::string_view text, std::string& out);
        void learn(std::string_view line);
    };
    Table subjects_, authors_;
};
