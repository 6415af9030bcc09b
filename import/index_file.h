#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The group index format as the importer writes it: an 8-byte header (lowest and highest article
// number, little-endian) and entries of number, record offset, expiry and cross-posted byte,
// followed by four text lines. Subject and author lines hold " text" the first time a text
// appears in the file and the text's table index after that.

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

// Decodes index bytes as the reader does: a damaged or truncated entry ends the entries.
void decodeIndex(std::string_view data, DecodedIndex& index, bool keepEntries = true);

// Longest subject, author and Message-ID line the reader keeps, and the References line.
constexpr size_t indexTextLimit = 510;
constexpr size_t indexReferencesLimit = 511;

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

void appendLittleEndian32(std::string& out, uint32_t value);
uint32_t readLittleEndian32(const char* bytes);
