#include "foundation/text_util.h"

#include <cstdlib>
#include <cstring>

std::string joinPath(const std::string& dir, const std::string& name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    path += '/';
    path += name;
    return path;
}

void cutAtNewline(std::string& text) {
    size_t newline = text.find('\n');
    if (newline != std::string::npos) text.resize(newline);
}

bool readLogicalLine(std::FILE* file, std::string& line) {
    line.clear();
    char* piece = nullptr;
    size_t capacity = 0;
    bool any = false;
    ssize_t length;
    // getline gives the byte count, so a NUL inside a line neither cuts nor merges lines.
    while ((length = ::getline(&piece, &capacity, file)) > 0) {
        any = true;
        // Only this physical line's own backslash joins: one left over from a joined line
        // before it does not combine with a following bare newline.
        if (length >= 2 && piece[length - 1] == '\n' && piece[length - 2] == '\\') {
            line.append(piece, size_t(length - 2));
            continue;
        }
        line.append(piece, size_t(length));
        break;
    }
    std::free(piece);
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
