#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// A line of the active file: "name index-name default-days maximum-days", fields separated by
// blanks or tabs; days are decimal numbers up to 65535 and a missing maximum reads as 0 (no
// limit).
struct ActiveLine {
    std::string_view name, indexName;
    unsigned defaultDays = 0, maximumDays = 0;
};

enum class ActiveLineKind { Group, Blank, Unreadable };
// Reads one line (without its line feed); the views point into it.
ActiveLineKind parseActiveLine(std::string_view line, ActiveLine& out);
void appendActiveLine(const ActiveLine& line, std::string& out);

// A name that can stand in the active file and the newsrc: printable ASCII without blanks,
// commas, colons or exclamation marks, at most 79 characters.
bool isValidGroupName(std::string_view name);

// The reader's view of the active file: a stream of white-space-separated fields, line ends
// included. A field that fails to convert stays unread, as it would with a formatted read, so it
// becomes the next record's name.
class ActiveStreamReader {
  public:
    // Reads the file in pieces of its own, so that a large file is never held whole.
    explicit ActiveStreamReader(std::FILE* file) : file_(file) {}
    // The next group; three converted fields are enough (a missing maximum reads as 0). Counts
    // larger than 16 bits are held at the 16-bit maximum rather than wrapped.
    bool group(std::string& name, std::string& indexName, uint16_t& defaultDays,
               uint16_t& maximumDays);

  private:
    bool word(std::string& field);
    bool count(uint16_t& value);
    bool peek(); // makes the next field pending; false at end of file
    bool fill(); // the next piece of the file; false at its end

    std::FILE* file_;
    char buffer_[16384];
    size_t pos_ = 0;
    size_t end_ = 0;
    std::string pending_;
};
