#include "format/index_file.h"

#include <algorithm>
#include <cstdio>

void encodeIndexHeader(uint32_t low, uint32_t high, std::string& out) {
    appendLittleEndian32(out, low);
    appendLittleEndian32(out, high);
}

uint64_t decodeBackReference(std::string_view line) {
    size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
    uint64_t index = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        if (index < (uint64_t(1) << 40)) index = index * 10 + uint64_t(line[i] - '0');
    if (negative && index != 0) index = UINT64_MAX;
    return index;
}

namespace {

// Reads one text line the way the reader does: its first 511 bytes are kept.
bool readLine(std::string_view data, size_t& pos, std::string_view& line) {
    size_t nl = data.find('\n', pos);
    if (nl == std::string_view::npos) return false;
    line = data.substr(pos, std::min(nl - pos, indexLineLimit));
    pos = nl + 1;
    return true;
}

std::string resolveText(std::string_view line, const std::vector<std::string>& table) {
    uint64_t index = decodeBackReference(line);
    return index < table.size() ? table[index] : std::string();
}

} // namespace

void decodeIndex(std::string_view data, DecodedIndex& index, bool keepEntries) {
    index = DecodedIndex();
    if (data.size() < indexHeaderSize) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    decodeIndexHeader(bytes, index.minArticleNum, index.maxArticleNum);
    index.end = indexHeaderSize;
    // Looking texts up in a vector is what the reader's walk does; a hash speeds it up here.
    std::unordered_map<std::string, uint32_t> subjectSeen, authorSeen;
    auto resolve = [](std::string_view line, size_t lineStart, std::vector<std::string>& table,
                      std::vector<uint64_t>& lines,
                      std::unordered_map<std::string, uint32_t>& seen) {
        if (isFullTextLine(line)) {
            std::string text(line.substr(1));
            if (seen.emplace(text, uint32_t(table.size())).second) {
                table.push_back(text);
                lines.push_back(lineStart);
            }
            return text;
        }
        return resolveText(line, table);
    };
    size_t pos = indexHeaderSize;
    while (data.size() - pos >= indexFixedSize) {
        IndexEntry entry;
        IndexFixedFields fixed = decodeIndexFixedFields(bytes + pos);
        entry.number = fixed.number;
        entry.offset = uint32_t(fixed.offset);
        entry.expiry = fixed.expiry;
        entry.crossPosted = fixed.crossPosted;
        size_t at = pos + indexFixedSize, subjectAt = at, authorAt = 0, idAt = 0;
        std::string_view subject, author, id, refs;
        bool whole = readLine(data, at, subject);
        authorAt = at;
        whole = whole && readLine(data, at, author);
        idAt = at;
        whole = whole && readLine(data, at, id) && readLine(data, at, refs);
        if (!whole) break;
        entry.subject =
            resolve(subject, subjectAt, index.subjects, index.subjectLines, subjectSeen);
        entry.author = resolve(author, authorAt, index.authors, index.authorLines, authorSeen);
        entry.idLine = idAt;
        entry.messageId.assign(id);
        entry.references.assign(refs);
        pos = at;
        index.end = pos;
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
