#include "news/page_layout.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/text_util.h"
#include "ui/glyphs.h"
#include "ui/unicode_width.h"
#include "ui/utf8.h"

namespace {

bool prefixIgnoringCase(const char* text, int length, const std::string& prefix) {
    if (int(prefix.size()) > length) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (foldCase(text[i]) != foldCase(prefix[i])) return false;
    return true;
}

} // namespace

bool isHiddenHeader(const std::vector<std::string>& hidden, const char* line, int length) {
    for (const std::string& word : hidden) {
        if (word.empty() || !prefixIgnoringCase(line, length, word)) continue;
        // With "Newsgroups:" among the prefixes, "Newsgroups: a.b" is hidden and "Newsgroups:
        // a.b,c.d" is shown; 12 is the length of the name with its colon and blank.
        static const std::string newsgroups = "Newsgroups: ";
        if (prefixIgnoringCase(line, length, newsgroups))
            return std::memchr(line + 12, ',', size_t(length - 12)) == nullptr;
        return true;
    }
    return false;
}

bool isQuotedLine(const uint8_t* line, int length) {
    for (int i = 0; i < length && i < 8; ++i) {
        if (line[i] == '\n') return false;
        if (line[i] == '>') return true;
    }
    return false;
}

// With shift 13, 'A' (65) becomes 'N' (78) and 'N' goes back to 'A'; digits, punctuation and 8-bit
// bytes pass unchanged.
uint8_t rot13(uint8_t c, int shift) {
    if (shift == 0) return c;
    if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm')) return uint8_t(c + shift);
    if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z')) return uint8_t(c - shift);
    return c;
}

TextKind textKindOf(std::FILE* file, int64_t start, uint32_t length) {
    if (!file || std::fseek(file, long(start), SEEK_SET) != 0) return TextKind::PcBytes;
    // Room for a full read behind the carried start of a character, which is at most three bytes.
    char block[8192 + 4];
    size_t carried = 0;
    // Both counts stay 0 for plain ASCII text, which therefore ends as PcBytes.
    long characters = 0; // well-formed characters beyond ASCII
    long strays = 0;     // bytes beyond ASCII that are not part of one
    uint32_t left = std::min<uint32_t>(length, 256 * 1024);
    bool cutShort = left < length; // a character cut by the limit says nothing
    while (left > 0 || carried > 0) {
        size_t want = std::min<size_t>(left, 8192);
        size_t got = want ? std::fread(block + carried, 1, want, file) : 0;
        left = got < want ? 0 : left - uint32_t(got);
        std::string_view bytes(block, carried + got);
        size_t pos = 0;
        while (pos < bytes.size()) {
            auto c = static_cast<unsigned char>(bytes[pos]);
            if (c < 0x80) {
                ++pos;
                continue;
            }
            size_t start = pos;
            char32_t value = nextUtf8(bytes, pos);
            // nextUtf8 gives U+FFFD for malformed bytes, but the stored bytes EF BF BD are that
            // very character and count as well-formed.
            if (value != 0xFFFD || bytes.substr(start, pos - start) == "\xEF\xBF\xBD") {
                ++characters;
                continue;
            }
            // A character cut by the block's end is read again with the next block.
            if (pos == bytes.size() && (left > 0 || cutShort) && bytes.size() - start < 4) {
                pos = start;
                break;
            }
            ++strays;
        }
        carried = bytes.size() - pos;
        std::memmove(block, block + pos, carried);
        if (got == 0 || (left == 0 && cutShort)) break;
    }
    if (carried > 0 && !cutShort) strays += long(carried);
    // Mostly UTF-8 with a few stray bytes (a footer added in another charset, a damaged
    // character) reads as UTF-8, the strays shown as 8-bit bytes are.
    return characters > strays ? TextKind::Utf8 : TextKind::PcBytes;
}

// Reads the text one line at a time, at most 511 bytes of it, never beyond the text's end.
// With utf8 set a chunk that stops inside a line ends before a character it would cut.
struct PageLayout::Reader {
    std::FILE* file = nullptr;
    bool utf8 = false;
    int64_t end = 0;
    int64_t filePos = 0;     // offset of the next byte to read
    int64_t chunkOffset = 0; // offset of buf[0]
    uint8_t buf[512];
    int len = 0;
    int pos = 0;

    bool seek(int64_t offset) {
        filePos = offset;
        chunkOffset = offset;
        len = pos = 0;
        return std::fseek(file, long(offset), SEEK_SET) == 0;
    }
    bool read() {
        chunkOffset = filePos;
        len = pos = 0;
        while (len < 511 && filePos < end) {
            int c = getc_unlocked(file);
            if (c == EOF) break;
            buf[len++] = uint8_t(c);
            ++filePos;
            if (c == '\n') break;
        }
        if (utf8 && len == 511 && buf[len - 1] != '\n') keepCharactersWhole();
        return len > 0;
    }
    // Gives a cut character back to the file. If 511 bytes end with E2 82, start is 509, the lead
    // byte needs 3 bytes and 2 are there, so len becomes 509 and filePos goes back by 2. The next
    // chunk then begins with E2.
    void keepCharactersWhole() {
        int start = len - 1;
        while (start > len - 4 && start > 0 && (buf[start] & 0xC0) == 0x80)
            --start;
        uint8_t lead = buf[start];
        int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead < 0xC0 || need <= len - start || start == 0) return;
        filePos -= len - start;
        len = start;
        // read() goes on from the stream's own position, so that must follow filePos.
        std::fseek(file, long(filePos), SEEK_SET);
    }
    bool more() { return filePos < end && read(); }
    bool endsLine() const { return len > 0 && buf[len - 1] == '\n'; }
    int64_t offset() const { return chunkOffset + pos; }
};

PageLayout::PageLayout() : reader_(new Reader) {
    lineTable_.reserve(256);
    lineTable_.push_back(0);
}

PageLayout::~PageLayout() {
    close();
    delete reader_;
}

// The former file is closed first and the new one is owned from here on, so it must be another
// stream. The width is held to 1..ScreenLine::maxWidth because the cell arrays have that many
// entries.
void PageLayout::load(std::FILE* file, int64_t start, uint32_t length, int width) {
    close();
    file_ = file;
    start_ = start;
    end_ = start + length;
    width_ = width < 1 ? 1 : (width > ScreenLine::maxWidth ? ScreenLine::maxWidth : width);
    reader_->file = file;
    reader_->end = end_;
    rot13Shift = 0;
    restart();
}

void PageLayout::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    reader_->file = nullptr;
}

void PageLayout::restart() {
    headerEnd_ = -1;
    lineTable_[0] = start_;
}

void PageLayout::setLine(int line, int64_t offset) {
    if (size_t(line) >= lineTable_.size()) {
        // Grows by half again, as the table is filled line by line.
        if (size_t(line) >= lineTable_.capacity())
            lineTable_.reserve(size_t(line) + size_t(line) / 2);
        lineTable_.resize(size_t(line) + 1, offset);
    }
    lineTable_[size_t(line)] = offset;
}

uint8_t PageLayout::headerValueColour(const char* line, int length) const {
    if (style.headerColours)
        for (const auto& [name, colour] : *style.headerColours)
            if (prefixIgnoringCase(line, length, name)) return colour;
    return style.headerColour;
}

// Passes over the rest of the field's line, which may take several chunks, and over the lines
// after it that begin with a blank or tab, since they continue the field. On true the reader holds
// the next line, not yet laid out; false means the text ended.
bool PageLayout::skipHiddenField() {
    Reader& r = *reader_;
    while (!r.endsLine())
        if (!r.more()) return false;
    for (;;) {
        if (!r.more()) return false;
        if (r.buf[0] != ' ' && r.buf[0] != '\t') return true;
        while (!r.endsLine())
            if (!r.more()) return false;
    }
}

// Lays out the rest of the line in the reader from out_.used onwards; the screen line begins at
// lineStart. False when laying out must stop: the page is full in the middle of the line, the
// sink said so, or the text ended.
bool PageLayout::layOutLine(uint8_t textAttr, uint8_t clearAttr, int column, int consumed,
                            Result& result, LineSink& sink, int& line, int& emitted, int maxLines) {
    Reader& r = *reader_;
    // The offset is taken before the consumed bytes are skipped, so a header line's entry points
    // at its name and a redraw lays out the name again. The consumed bytes are those whose cells
    // the caller has already put into out_.
    setLine(line, r.offset());
    r.pos += consumed;
    out_.index = line++;
    ++emitted;
    int col = column;
    out_.clearAttr = clearAttr;
    if (out_.kind == TextKind::Utf8)
        return layOutUtf8Line(textAttr, col, result, sink, line, emitted, maxLines);
    auto emit = [&](bool clearRest) { return emitLine(col, clearRest, sink, result); };
    for (;;) {
        if (r.pos >= r.len && !r.more()) {
            result.atEnd = true;
            emit(true);
            return false;
        }
        uint8_t c = r.buf[r.pos++];
        if (c == '\n') return emit(true);
        out_.raw += char(c);
        if (c == '\t') {
            // Column 3 goes to 8 and column 8 to 16; at width 78, column 75 would go to 80 and
            // stops at 78.
            int stop = (col / 8 + 1) * 8;
            if (stop > width_) stop = width_;
            while (col < stop) {
                out_.chars[col] = ' ';
                out_.attrs[col++] = textAttr;
            }
        } else {
            uint8_t d = rot13(c, rot13Shift);
            if (d == '\r')
                d = ' ';
            else if (style.charMap && d >= 0x80)
                d = style.charMap[d - 0x80];
            out_.chars[col] = d;
            out_.attrs[col++] = textAttr;
        }
        if (col < width_) continue;
        // The line is full, so the next byte is looked at before it is emitted. A newline there is
        // taken with this line: at width 80, 80 characters and a newline make one screen line, not
        // a second empty one.
        if (r.pos >= r.len && !r.more()) {
            result.atEnd = true;
            emit(false);
            return false;
        }
        if (r.buf[r.pos] == '\n') {
            ++r.pos;
            return emit(false);
        }
        if (!emit(false)) return false;
        if (emitted >= maxLines) return false; // the continuation begins the next page
        // The reader stands at the first byte of the continuation, which gets its own entry so
        // that a page can start there.
        setLine(line, r.offset());
        out_.index = line++;
        ++emitted;
        out_.raw.clear();
        col = 0;
    }
}

bool PageLayout::emitLine(int used, bool clearRest, LineSink& sink, Result& result) {
    out_.used = used;
    out_.clearRest = clearRest;
    if (sink.take(out_)) return true;
    result.stopped = true;
    return false;
}

// The UTF-8 form of layOutLine, from column col of the line begun there.
bool PageLayout::layOutUtf8Line(uint8_t textAttr, int& col, Result& result, LineSink& sink,
                                int& line, int& emitted, int maxLines) {
    Reader& r = *reader_;
    auto emit = [&](bool clearRest) { return emitLine(col, clearRest, sink, result); };
    auto fill = [&](int cells, char c) {
        for (; cells > 0 && col < width_; --cells) {
            out_.text += c;
            out_.attrs[col++] = textAttr;
        }
    };
    for (;;) {
        if (r.pos >= r.len && !r.more()) {
            result.atEnd = true;
            emit(col < width_);
            return false;
        }
        std::string_view chunk(reinterpret_cast<const char*>(r.buf), size_t(r.len));
        size_t next = size_t(r.pos);
        char32_t c = nextUtf8(chunk, next);
        // A malformed byte is told from a stored U+FFFD by the bytes taken: one against three.
        // Such a byte is at least 0x80, so the index into charMap stays within its 128 entries.
        if (c == 0xFFFD && next == size_t(r.pos) + 1) {
            // A stray 8-bit byte keeps the glyph it has in 8-bit text.
            auto byte = uint8_t(r.buf[r.pos]);
            c = pcGlyph(style.charMap ? style.charMap[byte - 0x80] : byte);
        }
        if (c == '\n') {
            // A full line is emitted only when a further character needs room, so a newline after
            // exactly width_ cells ends it here and leaves no empty line.
            r.pos = int(next);
            return emit(col < width_);
        }
        char32_t glyph = c == '\r' ? U' ' : shownChar(c);
        int cells = c == '\t' ? std::min((col / 8 + 1) * 8, width_) - col : charColumns(glyph);
        if (cells > width_) {
            glyph = U' '; // a wide character in a one-cell page
            cells = 1;
        }
        // At width 80 a two-cell character at column 79 would reach 81, so cell 79 is blanked and
        // the character, not yet consumed, is decoded again at column 0. A tab at column 80 has 0
        // cells and needs the second test.
        if (col + cells > width_ || (c == '\t' && col >= width_)) {
            // The character begins the next screen line; a wide one leaves a blank behind.
            fill(width_ - col, ' ');
            if (!emit(false)) return false;
            if (emitted >= maxLines) return false;
            setLine(line, r.offset());
            out_.index = line++;
            ++emitted;
            out_.raw.clear();
            out_.text.clear();
            col = 0;
            continue;
        }
        out_.raw.append(chunk.substr(size_t(r.pos), next - size_t(r.pos)));
        r.pos = int(next);
        if (c == '\t') {
            fill(cells, ' ');
            continue;
        }
        // The bytes are already in raw, so an invisible character is kept there though it gets no
        // cell.
        if (charWidth(glyph) == CharWidth::Invisible) continue;
        if (c >= 0x20 && c < 0x7F) glyph = rot13(uint8_t(c), rot13Shift);
        appendUtf8(out_.text, glyph);
        for (int i = 0; i < cells; ++i)
            out_.attrs[col++] = textAttr;
    }
}

PageLayout::Result PageLayout::layOut(int first, int maxLines, LineSink& sink) {
    Result result;
    Reader& r = *reader_;
    int line = first;
    int emitted = 0;
    int64_t offset = first < knownLines() ? lineOffset(first) : end_;
    r.utf8 = style.textKind == TextKind::Utf8;
    out_.kind = style.textKind;
    if (!file_ || offset >= end_ || !r.seek(offset) || !r.read()) {
        result.atEnd = true;
        result.next = first;
        result.nextOffset = offset;
        setLine(first, offset);
        return result;
    }
    for (;;) {
        if (emitted >= maxLines) break;
        out_.raw.clear();
        out_.text.clear();
        const char* text = reinterpret_cast<const char*>(r.buf);
        bool go;
        // Lines after the header's end are body. The empty line itself has index headerEnd_ and
        // fails this test, so a redraw that starts in the header takes the same branches as the
        // first time.
        if (headerEnd_ >= 0 && headerEnd_ < line) {
            uint8_t attr = isQuotedLine(r.buf, r.len) ? style.quotedColour : style.bodyColour;
            go = layOutLine(attr, attr, 0, 0, result, sink, line, emitted, maxLines);
        } else if ((r.len == 1 && r.buf[0] == '\n') ||
                   (r.len == 2 && r.buf[0] == '\r' && r.buf[1] == '\n')) {
            headerEnd_ = line;
            if (r.len == 2) out_.raw.push_back('\r');
            // Only the newline is left to lay out; a '\r' before it is kept in raw but not drawn
            // as a blank.
            go = layOutLine(style.bodyColour, style.bodyColour, 0, r.len - 1, result, sink, line,
                            emitted, maxLines);
        } else if (!showAllHeaders && style.hiddenHeaders &&
                   isHiddenHeader(*style.hiddenHeaders, text, r.len)) {
            // A hidden field gets no screen line, so line does not advance; the loop goes on with
            // the line already in the reader.
            if (!skipHiddenField()) {
                result.atEnd = true;
                break;
            }
            continue;
        } else {
            int nameEnd = 0;
            while (nameEnd < r.len && r.buf[nameEnd] != ' ' && r.buf[nameEnd] != '\t' &&
                   r.buf[nameEnd] != '\n')
                ++nameEnd;
            // The name's cells: its bytes, or in UTF-8 its characters as drawn.
            std::string name;
            int nameCells = nameEnd;
            if (out_.kind == TextKind::Utf8) {
                std::string_view bytes(text, size_t(nameEnd));
                for (size_t pos = 0; pos < bytes.size();) {
                    char32_t glyph = shownChar(nextUtf8(bytes, pos));
                    if (charWidth(glyph) != CharWidth::Invisible) appendUtf8(name, glyph);
                }
                nameCells = utf8Width(name);
            }
            int column = 0;
            // The value's column: "Subject:" has 8 cells, so a blank after it gives 9 and a tab
            // gives 16. Column stays 0 when no blank or tab follows the name; then, as when the
            // name would fill the page, the whole line is laid out in the header colour.
            if (nameEnd < r.len && r.buf[nameEnd] != '\n')
                column = r.buf[nameEnd] == ' ' ? nameCells + 1 : (nameCells / 8 + 1) * 8;
            if (column == 0 || column >= width_) {
                out_.used = 0;
                go = layOutLine(style.headerColour, style.headerColour, 0, 0, result, sink, line,
                                emitted, maxLines);
            } else {
                for (int i = 0; i < nameCells; ++i) {
                    out_.chars[i] = r.buf[i];
                    out_.attrs[i] = style.headerColour;
                }
                out_.text = name;
                for (int i = nameCells; i < column; ++i) {
                    out_.chars[i] = ' ';
                    out_.text += ' ';
                    out_.attrs[i] = style.headerColour;
                }
                out_.raw.assign(text, size_t(nameEnd + 1));
                go = layOutLine(headerValueColour(text, r.len), style.headerColour, column,
                                nameEnd + 1, result, sink, line, emitted, maxLines);
            }
        }
        if (!go) break;
        // The next line is read even when the page is full, so that atEnd is already true for a
        // page that ends exactly with the text.
        if (!r.more()) {
            result.atEnd = true;
            break;
        }
    }
    result.next = line;
    result.nextOffset = result.atEnd ? r.filePos : r.offset();
    // Entering the start of the following line makes `next` a known line, from which the next page
    // can be laid out.
    setLine(line, result.nextOffset);
    return result;
}
