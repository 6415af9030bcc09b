#include "import/import_log.h"

#include <cstdio>

void ImportLog::warn(const std::string& where, const std::string& what) {
    std::string line = program_ + ": " + where + ": " + what;
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    addLine(std::move(line));
}

void ImportLog::add(const ImportLog& other) {
    for (const std::string& line : other.lines_)
        addLine(line);
}

void ImportLog::addLine(std::string line) {
    if (echo_) {
        if (progressShown_) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    lines_.push_back(std::move(line));
}

void ImportLog::warnRecord(const std::string& file, long record, const std::string& what) {
    warn(file + ", message " + std::to_string(record), what);
}
