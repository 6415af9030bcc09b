#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/message_record.h"

// A group's index file: an 8-byte header (lowest and highest article number, little-endian) and
// entries of 13 fixed bytes (number, record offset, expiry, cross-posted byte) followed by four
// text lines: subject, author, Message-ID, References. Subject and author lines hold " text" the
// first time a text appears in the file and the text's table index (a back-reference) after
// that. A reader keeps the first 511 bytes of any line; damage ends the entries where it starts.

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
// The table index a back-reference line names: a decimal number with an optional sign, read as
// far as it goes; a negative one names no text (UINT64_MAX).
uint64_t decodeBackReference(std::string_view line);

struct IndexEntry {
    uint32_t number = 0;
    uint32_t offset = 0;
    int32_t expiry = 0;
    uint8_t crossPosted = 0;
    std::string subject, author, messageId, references;
    uint64_t idLine = 0; // where the Message-ID line starts in the file (when decoded)
};

struct DecodedIndex {
    uint32_t minArticleNum = 0, maxArticleNum = 0;
    std::vector<std::string> subjects, authors;      // the text tables in index order
    std::vector<uint64_t> subjectLines, authorLines; // where each text is written in full
    std::vector<IndexEntry> entries;
    size_t end = 0; // where the last whole entry ends; damage after it is not read
};

// Decodes index bytes as the reader does: a damaged or truncated entry ends the entries (an
// entry whose last line has no line feed yet is not whole).
void decodeIndex(std::string_view data, DecodedIndex& index, bool keepEntries = true);

// Encodes entries, writing each subject and author text in full only once per file.
class IndexEncoder {
  public:
    // Starts from the tables of an existing file.
    void setTables(std::vector<std::string> subjects, std::vector<std::string> authors);
    void encode(const IndexEntry& entry, std::string& out) { encode(entry, entry.number, out); }
    void encode(const IndexEntry& entry, uint32_t number, std::string& out);
    const std::vector<std::string>& subjects() const { return subjects_.texts; }
    const std::vector<std::string>& authors() const { return authors_.texts; }

  private:
    struct Table {
        std::vector<std::string> texts;
        struct Hash {
            using is_transparent = void;
            size_t operator()(std::string_view text) const {
                return std::hash<std::string_view>()(text);
            }
        };
        std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> positions;
        void assign(std::vector<std::string> all);
        // Writes " text" for a new text and its index for a known one.
        void encode(std::string_view text, std::string& out);
    };
    Table subjects_, authors_;
};
