#include "format/index_file.h"

#include <algorithm>
#include <cstdio>

void encodeIndexHeader(uint32_t low, uint32_t high, std::string& out) {
    appendLittleEndian32(out, low);
    appendLittleEndian32(out, high);
}

std::string_view fullLineText(std::string_view line) {
    std::string_view text = line.substr(1);
    return text.substr(0, text.find('\0'));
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

bool readIndexEntry(std::string_view data, size_t& pos, IndexEntryView& entry) {
    if (pos > data.size() || data.size() - pos < indexFixedSize) return false;
    size_t at = pos + indexFixedSize;
    if (!readLine(data, at, entry.subject) || !readLine(data, at, entry.author) ||
        !readLine(data, at, entry.messageId) || !readLine(data, at, entry.references))
        return false;
    entry.fixed = decodeIndexFixedFields(reinterpret_cast<const unsigned char*>(data.data() + pos));
    pos = at;
    return true;
}

void decodeIndex(std::string_view data, DecodedIndex& index) {
    index = DecodedIndex();
    if (data.size() < indexHeaderSize) return;
    decodeIndexHeader(reinterpret_cast<const unsigned char*>(data.data()), index.minArticleNum,
                      index.maxArticleNum);
    index.end = indexHeaderSize;
    // Looking texts up in a vector is what the reader's walk does; a hash speeds it up here.
    std::unordered_map<std::string, uint32_t> subjectSeen, authorSeen;
    auto resolve = [](std::string_view line, std::vector<std::string>& table,
                      std::unordered_map<std::string, uint32_t>& seen) {
        if (isFullTextLine(line)) {
            std::string text(fullLineText(line));
            if (seen.emplace(text, uint32_t(table.size())).second) table.push_back(text);
            return text;
        }
        return resolveText(line, table);
    };
    IndexEntryView view;
    for (size_t pos = indexHeaderSize; readIndexEntry(data, pos, view);) {
        IndexEntry& entry = index.entries.emplace_back();
        entry.number = view.fixed.number;
        entry.offset = uint32_t(view.fixed.offset);
        entry.expiry = view.fixed.expiry;
        entry.crossPosted = view.fixed.crossPosted;
        entry.subject = resolve(view.subject, index.subjects, subjectSeen);
        entry.author = resolve(view.author, index.authors, authorSeen);
        entry.messageId.assign(view.messageId);
        entry.references.assign(view.references);
        index.end = pos;
    }
}

int64_t IndexEncoder::Table::find(std::string_view text, uint64_t hash) const {
    return positions.find(hash, [&](uint32_t entry) { return texts[entry] == text; });
}

void IndexEncoder::Table::encode(std::string_view text, std::string& out) {
    std::string_view key = text.substr(0, indexTextLimit);
    uint64_t hash = hashBytes(key.data(), key.size());
    int64_t found = find(key, hash);
    if (found >= 0) {
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%u", unsigned(found));
        out.append(digits, size_t(n));
    } else {
        out += ' ';
        out += key;
        texts.push_back(owned.emplace_back(key));
        positions.add(hash);
    }
    out += '\n';
}

void IndexEncoder::Table::learn(std::string_view line) {
    if (!isFullTextLine(line)) return;
    std::string_view text = fullLineText(line);
    uint64_t hash = hashBytes(text.data(), text.size());
    if (find(text, hash) >= 0) return;
    texts.push_back(text);
    positions.add(hash);
}

void IndexEncoder::learn(const IndexEntryView& entry) {
    subjects_.learn(entry.subject);
    authors_.learn(entry.author);
}

void IndexEncoder::encode(const IndexFixedFields& fixed, std::string_view subject,
                          std::string_view author, std::string_view messageId,
                          std::string_view references, std::string& out) {
    appendLittleEndian32(out, fixed.number);
    appendLittleEndian32(out, uint32_t(fixed.offset));
    appendLittleEndian32(out, uint32_t(fixed.expiry));
    out += char(fixed.crossPosted);
    subjects_.encode(subject, out);
    authors_.encode(author, out);
    out.append(messageId.substr(0, indexTextLimit));
    out += '\n';
    out.append(references.substr(0, indexReferencesLimit));
    out += '\n';
}
