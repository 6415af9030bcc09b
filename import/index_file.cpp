/*
 * Converts group index files between bytes and structures, in both directions. Decoding walks the
 * entries behind the 8-byte header, rebuilds the subject and author tables and notes where each
 * text and each Message-ID line starts. Encoding appends entries to the caller's buffer and leaves
 * the header to the caller. Both sides number texts by first appearance, so an encoder that
 * extends an existing file needs the tables decoded from it before its first entry.
 */
#include "import/index_file.h"

#include <algorithm>
#include <cstdio>

// Shifts pick the bytes, so the host's byte order does not matter: 0x01020304 is appended as 04 03
// 02 01.
void appendLittleEndian32(std::string& out, uint32_t value) {
    char bytes[4] = {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF),
                     char(value >> 24 & 0xFF)};
    out.append(bytes, 4);
}

uint32_t readLittleEndian32(const char* bytes) {
    // A plain char may be signed, and a byte of 0xFF would then widen to all ones and spoil the
    // other bytes.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

namespace {

// Reads one text line the way the reader does: its first 511 bytes are kept.
bool readLine(std::string_view data, size_t& pos, std::string_view& line) {
    size_t nl = data.find('\n', pos);
    if (nl == std::string_view::npos) return false;
    line = data.substr(pos, std::min(nl - pos, indexReferencesLimit));
    // The position moves past the whole line, so bytes over the limit are dropped and not taken
    // for the next line.
    pos = nl + 1;
    return true;
}

std::string resolveText(std::string_view line, std::vector<std::string>& table) {
    if (!line.empty() && line[0] == ' ') {
        std::string text(line.substr(1));
        if (std::find(table.begin(), table.end(), text) == table.end()) table.push_back(text);
        return text;
    }
    uint64_t index = 0;
    for (char c : line) {
        if (c < '0' || c > '9') break;
        // Clamped so that a long run of digits cannot wrap round to a valid table index.
        index = std::min<uint64_t>(index * 10 + uint64_t(c - '0'), UINT32_MAX);
    }
    return index < table.size() ? table[index] : std::string();
}

} // namespace

void decodeIndex(std::string_view data, DecodedIndex& index, bool keepEntries) {
    index = DecodedIndex();
    if (data.size() < 8) return;
    index.minArticleNum = readLittleEndian32(data.data());
    index.maxArticleNum = readLittleEndian32(data.data() + 4);
    index.end = 8;
    // Looking texts up in a vector is what the reader's walk does; a hash speeds it up here.
    std::unordered_map<std::string, uint32_t> subjectSeen, authorSeen;
    // A text written in full a second time gets no new number; otherwise the indexes on later
    // lines would point one text too far.
    auto resolve = [](std::string_view line, size_t lineStart, std::vector<std::string>& table,
                      std::vector<uint64_t>& lines,
                      std::unordered_map<std::string, uint32_t>& seen) {
        if (!line.empty() && line[0] == ' ') {
            std::string text(line.substr(1));
            if (seen.emplace(text, uint32_t(table.size())).second) {
                table.push_back(text);
                lines.push_back(lineStart);
            }
            return text;
        }
        return resolveText(line, table);
    };
    size_t pos = 8;
    // 13 is the fixed part of an entry: three 4-byte numbers and the cross-posted byte. pos never
    // passes data.size(), so the subtraction cannot wrap.
    while (data.size() - pos >= 13) {
        IndexEntry entry;
        entry.number = readLittleEndian32(data.data() + pos);
        entry.offset = readLittleEndian32(data.data() + pos + 4);
        entry.expiry = int32_t(readLittleEndian32(data.data() + pos + 8));
        entry.crossPosted = uint8_t(data[pos + 12]);
        size_t at = pos + 13, subjectAt = at, authorAt = 0, idAt = 0;
        std::string_view subject, author, id, refs;
        bool whole = readLine(data, at, subject);
        authorAt = at;
        whole = whole && readLine(data, at, author);
        idAt = at;
        whole = whole && readLine(data, at, id) && readLine(data, at, refs);
        // Leaves before the tables are touched, so a cut-off entry adds no text and index.end
        // stays behind the last whole one.
        if (!whole) break;
        entry.subject =
            resolve(subject, subjectAt, index.subjects, index.subjectLines, subjectSeen);
        entry.author = resolve(author, authorAt, index.authors, index.authorLines, authorSeen);
        entry.idLine = idAt;
        entry.messageId.assign(id);
        entry.references.assign(refs);
        pos = at;
        index.end = pos;
        // Without keepEntries an entry keeps just its number, expiry, Message-ID and that line's
        // place, which saves memory; the text tables are filled either way.
        if (keepEntries)
            index.entries.push_back(std::move(entry));
        else
            index.entries.push_back(IndexEntry{entry.number,
                                               0,
                                               entry.expiry,
                                               0,
                                               {},
                                               {},
                                               std::move(entry.messageId),
                                               {},
                                               entry.idLine});
    }
}

void IndexEncoder::Table::assign(std::vector<std::string> all) {
    texts = std::move(all);
    positions.clear();
    for (size_t i = 0; i < texts.size(); ++i)
        positions.emplace(texts[i], uint32_t(i));
}

void IndexEncoder::Table::encode(std::string_view text, std::string& out) {
    // The leading space counts towards the 511 bytes readLine keeps. A text of 600 bytes is cut to
    // 510, and decoding the line gives back the same 510 bytes, so later lookups match.
    std::string_view key = text.substr(0, indexTextLimit);
    auto found = positions.find(key);
    if (found != positions.end()) {
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%u", found->second);
        out.append(digits, size_t(n));
    } else {
        out += ' ';
        out += key;
        positions.emplace(std::string(key), uint32_t(texts.size()));
        texts.emplace_back(key);
    }
    out += '\n';
}

void IndexEncoder::setTables(std::vector<std::string> subjects, std::vector<std::string> authors) {
    subjects_.assign(std::move(subjects));
    authors_.assign(std::move(authors));
}

// The texts are written as they stand, so none may contain a line feed: it would end its line
// early and shift the lines after it.
void IndexEncoder::encode(const IndexEntry& entry, uint32_t number, std::string& out) {
    appendLittleEndian32(out, number);
    appendLittleEndian32(out, entry.offset);
    appendLittleEndian32(out, uint32_t(entry.expiry));
    out += char(entry.crossPosted);
    subjects_.encode(entry.subject, out);
    authors_.encode(entry.author, out);
    out.append(std::string_view(entry.messageId).substr(0, indexTextLimit));
    out += '\n';
    out.append(std::string_view(entry.references).substr(0, indexReferencesLimit));
    out += '\n';
}
