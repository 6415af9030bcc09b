#include "news/row_text.h"

#include <cstdio>
#include <cstring>

#include "foundation/utf8.h"
#include "mime/header_text.h"

std::string shortenSubject(const char* subject, int width) {
    int length = int(std::strlen(subject));
    if (length <= width) return subject;
    int drop = length - width + 3;
    int middle = length / 2 + drop / 2;
    int tail = middle;
    int blanks = 0;
    for (int i = length - 1; i > middle; --i) {
        if (subject[i] != ' ') continue;
        if (++blanks == 2) {
            tail = i + 1;
            break;
        }
    }
    int head = tail - drop;
    if (head < 0) head = 0;
    std::string result(subject, size_t(head));
    result += "...";
    result.append(subject + tail);
    if (int(result.size()) > width) result.resize(size_t(width));
    return result;
}

void translateText(char* text, const uint8_t* map) {
    if (!map) return;
    for (; *text; ++text) {
        uint8_t c = uint8_t(*text);
        if (c >= 0x80) *text = char(map[c - 0x80]);
    }
}

DisplayText listField(const char* raw) {
    DisplayText field;
    if (!needsHeaderDecoding(raw)) {
        field.bytes = raw;
        return field;
    }
    DecodedText decoded = decodeHeaderText(raw);
    field.bytes = std::move(decoded.text);
    if (decoded.form == TextForm::Utf8 && !isAscii(field.bytes)) field.kind = TextKind::Utf8;
    // Decoded words may hold tabs or other controls; none may reach a row.
    for (char& c : field.bytes)
        if (uint8_t(c) < 0x20) c = ' ';
    return field;
}

std::string shortenUtf8Subject(const std::string& subject, int width) {
    if (utf8Width(subject) <= width) return subject;
    // The tail: the last two words when they fit in half the width, else as much as fits.
    int budget = (width - 3) / 2, tailWidth = 0, blanks = 0;
    size_t tail = subject.size();
    for (size_t pos = subject.size(); pos > 0;) {
        size_t previous = previousUtf8(subject, pos);
        if (subject[previous] == ' ' && ++blanks == 2) break;
        int cells = utf8Width(std::string_view(subject).substr(previous, pos - previous));
        if (tailWidth + cells > budget) break;
        tailWidth += cells;
        pos = tail = previous;
    }
    std::string result = subject.substr(0, utf8CutPoint(subject, width - 3 - tailWidth));
    result += "...";
    result += subject.substr(tail);
    return result;
}

void RowBuilder::subject(const DisplayText& text, int width) {
    if (text.kind == TextKind::PcBytes) {
        column({shortenSubject(text.bytes.c_str(), width), text.kind}, width);
        return;
    }
    column({shortenUtf8Subject(text.bytes, width), text.kind}, width);
}

void RowBuilder::column(const DisplayText& text, int width) {
    if (text.kind == TextKind::Utf8) {
        row_.bytes += fitUtf8(text.bytes, width);
        return;
    }
    // 8-bit text goes through the map once it has been cut, as it always did.
    std::string bytes = fitText(text.bytes, TextKind::PcBytes, width);
    translateText(bytes.data(), map_);
    row_.bytes += row_.kind == TextKind::Utf8 ? pcBytesToUtf8(bytes) : bytes;
}

void RowBuilder::bytes(const std::string& pcBytes) {
    row_.bytes += row_.kind == TextKind::Utf8 ? pcBytesToUtf8(pcBytes) : pcBytes;
}

DisplayText articleRow(const char* subject, const char* author, uint8_t flags, char status,
                       char separator, const uint8_t* map) {
    DisplayText subjectText = listField(subject), authorText = listField(author);
    RowBuilder row(subjectText.kind == TextKind::Utf8 || authorText.kind == TextKind::Utf8, map);
    const DisplayText dot{".", TextKind::PcBytes};
    if (flags & firstSubject) {
        if (flags & threadStart)
            row.subject(subjectText, 55);
        else
            row.column(dot, 55);
    } else {
        row.bytes(">");
        if (flags & subjectSeen)
            row.column(dot, 54);
        else
            row.subject(subjectText, 54);
    }
    row.bytes(std::string(1, separator));
    row.column(authorText, 18);
    row.bytes(std::string(1, separator) + status);
    return row.take();
}
