/*
 * Builds the fixed-width rows of an article list in one of two encodings. Stored fields are first
 * decoded to one-line text; if neither then proves to be UTF-8, the row is built from bytes, each
 * field translated through the map. Otherwise both fields become UTF-8 and are cut and padded by
 * screen cells. Both paths share the thread marks, the column widths and the rule for shortening a
 * subject, so a change to one usually needs the same change in the other.
 */
#include "news/row_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mime/header_text.h"
#include "store/article_header.h"
#include "ui/unicode_width.h"
#include "ui/utf8.h"

// The kept end starts after the second blank from the right, or at middle if the right part has
// fewer than two. With 70 bytes and width 55, drop is 18 and middle 44; without such blanks 26
// bytes, the dots and the last 26 make 55. A later tail lengthens the head by as much as it
// shortens the end.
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
    // Matters when head was raised to 0, as for a very small width: the pieces then add up to more
    // than width.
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

std::string articleRowText(const char* subject, const char* author, uint8_t flags, char status,
                           char separator, const uint8_t* map) {
    char column[80];
    if (flags & firstSubject) {
        std::string text = (flags & threadStart) ? shortenSubject(subject, 55) : ".";
        std::snprintf(column, sizeof column, "%-55.55s", text.c_str());
    } else {
        std::string text = (flags & subjectSeen) ? "." : shortenSubject(subject, 54);
        std::snprintf(column, sizeof column, ">%-54.54s", text.c_str());
    }
    char from[24];
    std::snprintf(from, sizeof from, "%-18.18s", author);
    // Translation swaps byte for byte, so doing it after the padding leaves the column widths
    // intact.
    translateText(column, map);
    translateText(from, map);
    std::string row = column;
    row += separator;
    row += from;
    row += separator;
    row += status;
    return row;
}

bool isUtf8Text(std::string_view text) {
    std::string_view whole = text.substr(0, completeUtf8Length(text));
    // The first byte beyond ASCII settles the answer by one check of the whole text; pure ASCII
    // gives false.
    for (char c : whole)
        if (static_cast<unsigned char>(c) >= 0x80) return isValidUtf8(whole);
    return false;
}

std::string utf8Field(std::string_view text, const uint8_t* map) {
    // A stored field cut to its byte length may end inside a character, which is left out.
    if (isUtf8Text(text)) return std::string(text.substr(0, completeUtf8Length(text)));
    std::string bytes(text);
    translateText(bytes.data(), map);
    return pcBytesToUtf8(bytes.c_str());
}

namespace {
// A character with the marks that follow it, and the cells before it.
struct Cluster {
    size_t start, end;
    int column, cells;
};

std::vector<Cluster> clustersOf(std::string_view text) {
    std::vector<Cluster> clusters;
    int column = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        int cells = charColumns(shownChar(nextUtf8(text, pos)));
        // A character of no width joins the cluster before it, so a cut can't part them; at the
        // very start it forms its own cluster.
        if (cells == 0 && !clusters.empty()) {
            clusters.back().end = pos;
            continue;
        }
        clusters.push_back({start, pos, column, cells});
        column += cells;
    }
    return clusters;
}
} // namespace

std::string shortenUtf8Subject(std::string_view subject, int width) {
    std::vector<Cluster> clusters = clustersOf(subject);
    int length = clusters.empty() ? 0 : clusters.back().column + clusters.back().cells;
    if (length <= width) return std::string(subject);
    // The rule of shortenSubject, in cells rather than bytes.
    int drop = length - width + 3;
    int middle = length / 2 + drop / 2;
    int tail = middle;
    int blanks = 0;
    for (size_t i = clusters.size(); i-- > 0 && clusters[i].column > middle;) {
        if (subject[clusters[i].start] != ' ' || clusters[i].cells != 1) continue;
        if (++blanks == 2) {
            tail = clusters[i].column + 1;
            break;
        }
    }
    int head = std::max(tail - drop, 0);
    std::string result;
    // A wide character lying across head or tail is dropped whole, so the result can be narrower
    // than width. Forty two-cell characters at width 54 give tail 54 and head 25: 24 cells, the
    // dots and 26 cells make 53.
    for (const Cluster& c : clusters)
        if (c.column + c.cells <= head) result.append(subject.substr(c.start, c.end - c.start));
    result += "...";
    for (const Cluster& c : clusters)
        if (c.column >= tail) result.append(subject.substr(c.start, c.end - c.start));
    result.resize(utf8CutPoint(result, width));
    return result;
}

std::string listFieldText(const char* raw) {
    if (!needsHeaderDecoding(raw)) return raw;
    std::string text = decodeHeaderText(raw).text;
    // Decoded words may hold tabs or other controls; none may reach a row.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
}

std::string listSubjectText(const char* raw) {
    std::string text = listFieldText(raw);
    if (text == raw || !hasReplyPrefix(text)) return text;
    // The extra bytes leave room for "<None>" and its NUL however short the text is.
    std::string normal(text.size() + sizeof "<None>", '\0');
    normaliseSubject(normal.data(), normal.size(), text.c_str());
    normal.resize(std::strlen(normal.c_str()));
    return normal;
}

DisplayText articleRowDisplay(const char* storedSubject, const char* storedAuthor, uint8_t flags,
                              char status, char separator, const uint8_t* map) {
    std::string shownSubject = listSubjectText(storedSubject);
    std::string shownAuthor = listFieldText(storedAuthor);
    const char* subject = shownSubject.c_str();
    const char* author = shownAuthor.c_str();
    // One UTF-8 field is enough to make the whole row UTF-8, because a row carries a single
    // TextKind.
    if (!isUtf8Text(subject) && !isUtf8Text(author))
        return {articleRowText(subject, author, flags, status, separator, map), TextKind::PcBytes};
    std::string text = utf8Field(subject, map);
    std::string row;
    if (flags & firstSubject) {
        row = fitUtf8((flags & threadStart) ? shortenUtf8Subject(text, 55) : ".", 55);
    } else {
        row = ">" + fitUtf8((flags & subjectSeen) ? "." : shortenUtf8Subject(text, 54), 54);
    }
    // The separator and status bypass the map here, as they do in articleRowText.
    std::string between = utf8Field(std::string_view(&separator, 1), nullptr);
    row += between;
    row += fitUtf8(utf8Field(author, map), 18);
    row += between;
    row += utf8Field(std::string_view(&status, 1), nullptr);
    return {row, TextKind::Utf8};
}
