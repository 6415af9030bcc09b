/*
 * Translates between index file bytes and entries. IndexEntryWalker cuts the bytes into views
 * without copying text; decodeIndex turns those views into entries that own their strings,
 * resolving back-references against tables that grow in file order. IndexEncoder goes the other
 * way, with one table each for subjects and authors that maps a text to its number. Before entries
 * are added to existing index bytes, the old ones must pass through learn in file order, or the
 * numbers encode writes will not match the reader's tables.
 */
#include "format/index_file.h"

#include <algorithm>
#include <cstdio>

#include "foundation/newline_scan.h"

void encodeIndexHeader(uint32_t low, uint32_t high, std::string& out) {
    appendLittleEndian32(out, low);
    appendLittleEndian32(out, high);
}

// The line must not be empty, since substr(1) would throw; the callers here test isFullTextLine
// first.
std::string_view fullLineText(std::string_view line) {
    std::string_view text = line.substr(1);
    return text.substr(0, text.find('\0'));
}

uint64_t decodeBackReference(std::string_view line) {
    size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
    uint64_t index = 0;
    // Once the value reaches 2^40, further digits are passed over without being added, which rules
    // out 64-bit overflow. A line without digits gives 0 and so names the first text.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        if (index < (uint64_t(1) << 40)) index = index * 10 + uint64_t(line[i] - '0');
    if (negative && index != 0) index = UINT64_MAX;
    return index;
}

namespace {

// An index beyond the table, including the UINT64_MAX of a negative reference, gives an empty text
// instead of ending the walk.
std::string resolveText(std::string_view line, const std::vector<std::string>& table) {
    uint64_t index = decodeBackReference(line);
    return index < table.size() ? table[index] : std::string();
}

// The line feeds of this many bytes are found at a time.
constexpr size_t walkChunk = 16384;

// Writes 4 + 4 + 4 + 1 = 13 bytes, which must stay equal to indexFixedSize and in the order
// IndexEntryWalker::next reads them.
void appendFixedFields(const IndexFixedFields& fixed, std::string& out) {
    appendLittleEndian32(out, fixed.number);
    appendLittleEndian32(out, uint32_t(fixed.offset));
    appendLittleEndian32(out, uint32_t(fixed.expiry));
    out += char(fixed.crossPosted);
}

// The texts must hold no line feed: the walker finds the end of an entry by counting four of them,
// so an extra one would shift every entry that follows.
void appendIdLines(std::string_view messageId, std::string_view references, std::string& out) {
    out.append(messageId.substr(0, indexTextLimit));
    out += '\n';
    out.append(references.substr(0, indexReferencesLimit));
    out += '\n';
}

void appendFullText(std::string_view text, std::string& out) {
    out += ' ';
    // The leading blank and 510 bytes of text fill the 511 bytes a reader keeps.
    out.append(text.substr(0, indexTextLimit));
    out += '\n';
}

} // namespace

IndexEntryWalker::IndexEntryWalker(std::string_view data, size_t pos)
    : data_(data), pos_(pos), newlines_(new uint32_t[walkChunk + 64]) {}

// The offsets are relative to `from`, so they stay below walkChunk and fit 32 bits whatever the
// size of the data.
void IndexEntryWalker::scan(size_t from) {
    size_t size = std::min(walkChunk, data_.size() - from);
    count_ = size_t(findAllNewlines(data_.data() + from, size, newlines_.get()) - newlines_.get());
    base_ = from;
    scanned_ = from + size;
    next_ = 0;
}

// Takes the next four line feeds from the scanned list, refilling it when fewer remain. The caller
// must pass the position after the fixed bytes, because those can contain the value of a line
// feed: article number 10 starts with byte 10.
bool IndexEntryWalker::lineEnds(size_t from, size_t* ends) {
    // Line feeds among the fixed bytes are passed over.
    while (next_ < count_ && base_ + newlines_[next_] < from)
        ++next_;
    // The new scan starts at this entry's text, not at scanned_, so line feeds left over from the
    // old list are found again and all four end up in one list.
    if (count_ - next_ < 4 && scanned_ < data_.size()) scan(from);
    if (count_ - next_ >= 4) {
        for (int i = 0; i < 4; ++i)
            ends[i] = base_ + newlines_[next_ + size_t(i)];
        next_ += 4;
        return true;
    }
    // The list already reaches the end of the data, so fewer than four line feeds means the entry
    // is not whole.
    if (scanned_ == data_.size()) return false;
    // Lines longer than a chunk.
    const char* base = data_.data();
    const char* found[4];
    if (findNewlines(base + from, base + data_.size(), found, 4) < 4) return false;
    for (int i = 0; i < 4; ++i)
        ends[i] = size_t(found[i] - base);
    // The list is left empty with the scanned range ending after this entry, so the next call
    // scans afresh from its own position.
    base_ = scanned_ = ends[3] + 1;
    count_ = next_ = 0;
    return true;
}

bool IndexEntryWalker::next(IndexEntryView& entry, size_t& start) {
    // The first test keeps the unsigned subtraction from wrapping when the walk was started beyond
    // the data.
    if (pos_ > data_.size() || data_.size() - pos_ < indexFixedSize) return false;
    size_t from = pos_ + indexFixedSize;
    size_t ends[4];
    if (!lineEnds(from, ends)) return false;
    auto line = [&](size_t begin, size_t end) {
        // Only the view is cut. The next line still starts after the real line feed, so an
        // overlong line does not disturb the ones behind it.
        return std::string_view(data_.data() + begin, std::min(end - begin, indexLineLimit));
    };
    entry.subject = line(from, ends[0]);
    entry.author = line(ends[0] + 1, ends[1]);
    entry.messageId = line(ends[1] + 1, ends[2]);
    entry.references = line(ends[2] + 1, ends[3]);
    // Field by field: a copy of the whole struct goes through a stack temporary whose two
    // overlapping halves cannot be forwarded to the load that joins them.
    const auto* fixed = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    entry.fixed.number = decodeLittleEndian32(fixed);
    entry.fixed.offset = int32_t(decodeLittleEndian32(fixed + 4));
    entry.fixed.expiry = int32_t(decodeLittleEndian32(fixed + 8));
    entry.fixed.crossPosted = fixed[12];
    start = pos_;
    // The position moves only after a whole entry, which is why end() still gives the end of the
    // last good one after a failure.
    pos_ = ends[3] + 1;
    return true;
}

void decodeIndex(std::string_view data, DecodedIndex& index) {
    index = DecodedIndex();
    // Data too short for a header leaves everything empty and end at 0, whereas a header without
    // entries gives end 8.
    if (data.size() < indexHeaderSize) return;
    decodeIndexHeader(reinterpret_cast<const unsigned char*>(data.data()), index.minArticleNum,
                      index.maxArticleNum);
    index.end = indexHeaderSize;
    // Looking texts up in a vector is what the reader's walk does; a hash speeds it up here.
    std::unordered_map<std::string, uint32_t> subjectSeen, authorSeen;
    // Lines must be resolved in file order, since a number refers to the table as it stands at
    // that point. The lines " a", " b", " a", "1" give the texts a, b, a, b and a table of just a
    // and b.
    auto resolve = [](std::string_view line, std::vector<std::string>& table,
                      std::unordered_map<std::string, uint32_t>& seen) {
        if (isFullTextLine(line)) {
            std::string text(fullLineText(line));
            // emplace reports true only for a text not seen before, so a repeated full text does
            // not shift the numbers of later ones.
            if (seen.emplace(text, uint32_t(table.size())).second) table.push_back(text);
            return text;
        }
        return resolveText(line, table);
    };
    IndexEntryView view;
    IndexEntryWalker walker(data, indexHeaderSize);
    for (size_t start; walker.next(view, start);) {
        IndexEntry& entry = index.entries.emplace_back();
        entry.number = view.fixed.number;
        entry.offset = uint32_t(view.fixed.offset);
        entry.expiry = view.fixed.expiry;
        entry.crossPosted = view.fixed.crossPosted;
        entry.subject = resolve(view.subject, index.subjects, subjectSeen);
        entry.author = resolve(view.author, index.authors, authorSeen);
        entry.messageId.assign(view.messageId);
        entry.references.assign(view.references);
        index.end = walker.end();
    }
}

int64_t IndexEncoder::Table::find(std::string_view text, uint64_t hash) const {
    // The hash only narrows the search; comparing the texts keeps two with equal hashes apart. The
    // parameter hides the method of the same name, hence this->text.
    return positions.find(hash, [&](uint32_t entry) { return this->text(entry) == text; });
}

// The three members must grow together, as a text's number is its place in ends. Adding "ab" and
// then "cde" makes ends 2 and 5, so text(1) is the three bytes from 2 on. Appending may move the
// block, so views from text() do not outlive an add.
void IndexEncoder::Table::add(std::string_view text, uint64_t hash) {
    bytes.append(text);
    ends.push_back(bytes.size());
    positions.add(hash);
}

void IndexEncoder::Table::encode(std::string_view text, std::string& out) {
    // The cut comes before the lookup, so texts that differ only after byte 510 share one entry,
    // as they would look the same to a reader. A new "Hello" is written as " Hello"; if it was the
    // table's first text, later uses are written as "0".
    std::string_view key = text.substr(0, indexTextLimit);
    uint64_t hash = hashBytes(key.data(), key.size());
    int64_t found = find(key, hash);
    if (found >= 0) {
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%u", unsigned(found));
        out.append(digits, size_t(n));
    } else {
        appendFullText(key, out);
        add(key, hash);
        return;
    }
    out += '\n';
}

// Back-references add nothing here, and neither does a text already known, so the numbering
// follows the same rule as in decodeIndex.
void IndexEncoder::Table::learn(std::string_view line) {
    if (!isFullTextLine(line)) return;
    std::string_view text = fullLineText(line);
    uint64_t hash = hashBytes(text.data(), text.size());
    if (find(text, hash) < 0) add(text, hash);
}

void IndexEncoder::learn(const IndexEntryView& entry) {
    subjects_.learn(entry.subject);
    authors_.learn(entry.author);
}

void IndexEncoder::encode(const IndexFixedFields& fixed, std::string_view subject,
                          std::string_view author, std::string_view messageId,
                          std::string_view references, std::string& out) {
    appendFixedFields(fixed, out);
    subjects_.encode(subject, out);
    authors_.encode(author, out);
    appendIdLines(messageId, references, out);
}
