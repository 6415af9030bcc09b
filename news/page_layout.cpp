#include "news/page_layout.h"

#include <cstring>

#include "foundation/text_util.h"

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

uint8_t rot13(uint8_t c, int shift) {
    if (shift == 0) return c;
    if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm')) return uint8_t(c + shift);
    if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z')) return uint8_t(c - shift);
    return c;
}

// Reads the text one line at a time, at most 511 bytes of it, never beyond the text's end.
struct PageLayout::Reader {
    std::FILE* file = nullptr;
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
        return len > 0;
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
    setLine(line, r.offset());
    r.pos += consumed;
    out_.index = line++;
    ++emitted;
    int col = column;
    out_.clearAttr = clearAttr;
    auto emit = [&](bool clearRest) {
        out_.used = col;
        out_.clearRest = clearRest;
        if (!sink.take(out_)) {
            result.stopped = true;
            return false;
        }
        return true;
    };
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
        setLine(line, r.offset());
        out_.index = line++;
        ++emitted;
        out_.raw.clear();
        col = 0;
    }
}

PageLayout::Result PageLayout::layOut(int first, int maxLines, LineSink& sink) {
    Result result;
    Reader& r = *reader_;
    int line = first;
    int emitted = 0;
    int64_t offset = first < knownLines() ? lineOffset(first) : end_;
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
        const char* text = reinterpret_cast<const char*>(r.buf);
        bool go;
        if (headerEnd_ >= 0 && headerEnd_ < line) {
            uint8_t attr = isQuotedLine(r.buf, r.len) ? style.quotedColour : style.bodyColour;
            go = layOutLine(attr, attr, 0, 0, result, sink, line, emitted, maxLines);
        } else if ((r.len == 1 && r.buf[0] == '\n') ||
                   (r.len == 2 && r.buf[0] == '\r' && r.buf[1] == '\n')) {
            headerEnd_ = line;
            if (r.len == 2) out_.raw = "\r";
            go = layOutLine(style.bodyColour, style.bodyColour, 0, r.len - 1, result, sink, line,
                            emitted, maxLines);
        } else if (!showAllHeaders && style.hiddenHeaders &&
                   isHiddenHeader(*style.hiddenHeaders, text, r.len)) {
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
            int column = 0;
            if (nameEnd < r.len && r.buf[nameEnd] != '\n')
                column = r.buf[nameEnd] == ' ' ? nameEnd + 1 : (nameEnd / 8 + 1) * 8;
            if (column == 0 || column >= width_) {
                out_.used = 0;
                go = layOutLine(style.headerColour, style.headerColour, 0, 0, result, sink, line,
                                emitted, maxLines);
            } else {
                for (int i = 0; i < nameEnd; ++i) {
                    out_.chars[i] = r.buf[i];
                    out_.attrs[i] = style.headerColour;
                }
                for (int i = nameEnd; i < column; ++i) {
                    out_.chars[i] = ' ';
                    out_.attrs[i] = style.headerColour;
                }
                out_.raw.assign(text, size_t(nameEnd + 1));
                go = layOutLine(headerValueColour(text, r.len), style.headerColour, column,
                                nameEnd + 1, result, sink, line, emitted, maxLines);
            }
        }
        if (!go) break;
        if (!r.more()) {
            result.atEnd = true;
            break;
        }
    }
    result.next = line;
    result.nextOffset = result.atEnd ? r.filePos : r.offset();
    setLine(line, result.nextOffset);
    return result;
}
