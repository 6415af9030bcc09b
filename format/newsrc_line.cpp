/*
 * Writes newsrc lines piece by piece and reads them back. NewsrcReader moves one position through
 * the text: nextGroup takes a word and opens its read list, and nextRange takes ranges from there
 * until the list closes. Names are views into the text, which must outlive them.
 */
#include "format/newsrc_line.h"

#include <charconv>

namespace {

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void appendNumber(std::string& out, uint64_t value) {
    char number[24];
    out.append(number, std::to_chars(number, number + sizeof number, value).ptr);
}

} // namespace

void appendNewsrcGroup(std::string& out, std::string_view name, bool subscribed) {
    out.append(name);
    out += subscribed ? ':' : '!';
}

void appendNewsrcRange(std::string& out, bool firstInList, uint64_t first, uint64_t last) {
    out += firstInList ? ' ' : ',';
    appendNumber(out, first);
    // A range of one article is written as a single number: 5 to 5 gives "5", 1 to 5 gives "1-5".
    if (last > first) {
        out += '-';
        appendNumber(out, last);
    }
}

bool NewsrcReader::nextGroup(std::string_view& name, bool& subscribed) {
    std::string_view group;
    if (!word(group)) return false;
    // word succeeds only with at least one byte, so back() is valid. Any mark other than ':' reads
    // as not subscribed.
    subscribed = group.back() == ':';
    name = group.substr(0, group.size() - 1);
    listOpen_ = true;
    return true;
}

bool NewsrcReader::nextRange(uint64_t& first, uint64_t& last) {
    // A failed number leaves the position alone, so whatever stands there is read as the next
    // group word.
    if (!listOpen_ || !number(first)) {
        listOpen_ = false;
        return false;
    }
    // Takes the one byte after the number, whatever it is. For "1-5,8" and a line feed, the first
    // call gives 1 to 5 and takes the comma; the second gives 8, takes the line feed and closes
    // the list.
    int c = character();
    last = first;
    if (c == '-') {
        uint64_t second;
        // Without a number after the dash, "3-" stays 3 to 3.
        if (number(second)) last = second;
        c = character();
    }
    if (c == '\n' || c == -1) listOpen_ = false;
    return true;
}

bool NewsrcReader::word(std::string_view& out) {
    while (pos_ < text_.size() && isSpace(text_[pos_]))
        ++pos_;
    size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_]))
        ++pos_;
    out = text_.substr(start, pos_ - start);
    return !out.empty();
}

// A number after blanks on the same line; the read list of a line never runs into the next.
bool NewsrcReader::number(uint64_t& value) {
    size_t p = pos_;
    while (p < text_.size() && text_[p] != '\n' && isSpace(text_[p]))
        ++p;
    if (p >= text_.size() || !isDigit(text_[p])) return false;
    value = 0;
    for (; p < text_.size() && isDigit(text_[p]); ++p)
        if (value < (uint64_t(1) << 40)) value = value * 10 + uint64_t(text_[p] - '0');
    pos_ = p;
    return true;
}

int NewsrcReader::character() {
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1;
}
