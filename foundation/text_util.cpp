#include "foundation/text_util.h"

#include <cstring>

std::string joinPath(const std::string& dir, const std::string& name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    path += '/';
    path += name;
    return path;
}

void cutAtNewline(char* text) {
    if (char* newline = std::strchr(text, '\n')) *newline = '\0';
}

void cutAtNewline(std::string& text) {
    size_t newline = text.find('\n');
    if (newline != std::string::npos) text.resize(newline);
}

bool readLogicalLine(std::FILE* file, std::string& line) {
    line.clear();
    char piece[512];
    bool any = false;
    while (std::fgets(piece, sizeof piece, file)) {
        any = true;
        line += piece;
        size_t n = line.size();
        if (n == 0 || line[n - 1] != '\n') continue; // a longer line: read on
        if (n >= 2 && line[n - 2] == '\\') {
            line.resize(n - 2); // joined to the next physical line
            continue;
        }
        return true;
    }
    return any;
}

bool isHeaderField(const char* line, const char* name) {
    size_t n = std::strlen(name);
    for (size_t i = 0; i < n; ++i)
        if (line[i] == '\0' || foldCase(line[i]) != foldCase(name[i])) return false;
    return line[n] == ':' && (line[n + 1] == ' ' || line[n + 1] == '\t');
}

bool equalsIgnoreCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (foldCase(*a) != foldCase(*b)) return false;
    return *a == *b;
}

bool startsWithIgnoreCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (*text == '\0' || foldCase(*text) != foldCase(*prefix)) return false;
    return true;
}
