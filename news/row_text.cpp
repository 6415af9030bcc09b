#include "news/row_text.h"

#include <cstdio>
#include <cstring>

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
    translateText(column, map);
    translateText(from, map);
    std::string row = column;
    row += separator;
    row += from;
    row += separator;
    row += status;
    return row;
}
