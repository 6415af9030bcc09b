#pragma once
#include <cstdio>
#include <string>

// Path and line helpers shared by every file-handling module.

// dir + "/" + name.
std::string joinPath(const std::string& dir, const std::string& name);
// Replaces the first newline, if any, by NUL.
void cutAtNewline(std::string& text);
// Reads one logical line of any length: a backslash right before the newline joins the next
// physical line (both removed). Keeps the final newline. False at end of file.
bool readLogicalLine(std::FILE* file, std::string& line);
// True when line starts the header field `name`: the name ignoring case, ':' and a blank or tab.
bool isHeaderField(const char* line, const char* name);
// ASCII-only, locale-independent case folding and comparison.
inline char foldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}
bool equalsIgnoreCase(const char* a, const char* b);
bool startsWithIgnoreCase(const char* text, const char* prefix);
