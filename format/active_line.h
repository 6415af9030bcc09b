#pragma once
#include <cstdint>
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
    // The whole file; the views given out point into it.
    explicit ActiveStreamReader(std::string_view text) : text_(text) {}
    // The next group; three converted fields are enough (a missing maximum reads as 0). Counts
    // larger than 16 bits are held at the 16-bit maximum rather than wrapped.
    bool group(std::string_view& name, std::string_view& indexName, uint16_t& defaultDays,
               uint16_t& maximumDays);

  private:
    bool word(std::string_view& field);
    bool count(uint16_t& value);
    bool peek(); // makes the next field pending; false at the end

    std::string_view text_;
    size_t pos_ = 0;
    std::string_view pending_;
};
