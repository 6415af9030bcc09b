#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A newsrc line: the group name, ':' when subscribed or '!' when not, then the read article
// numbers after a blank, as numbers and ranges "first-last" separated by commas. A reader
// takes the file as words separated by white space: each group word drops its last character
// (the mark), and its read list is the numbers after it on the same line.

// Appends the name and mark; the ranges follow through appendNewsrcRange, then a line feed.
void appendNewsrcGroup(std::string& out, std::string_view name, bool subscribed);
void appendNewsrcRange(std::string& out, bool firstInList, uint64_t first, uint64_t last);

class NewsrcReader {
  public:
    explicit NewsrcReader(std::string_view text) : text_(text) {}
    // The next word as a group name and mark; false at the end. Its read list follows through
    // nextRange; a caller that skips it reads its words as the next groups.
    bool nextGroup(std::string_view& name, bool& subscribed);
    // The next range of the read list that follows the group word; false when it ends.
    // Numbers are held below 2^40.
    bool nextRange(uint64_t& first, uint64_t& last);
    // Where the reader stands in the text; after a read list, the byte that follows it.
    size_t position() const { return pos_; }

  private:
    bool word(std::string_view& out);
    bool number(uint64_t& value);
    int character(); // the next byte, or -1 at the end

    std::string_view text_;
    size_t pos_ = 0;
    bool listOpen_ = false;
};
