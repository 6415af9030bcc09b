/*
 * Reads decimal numbers and tab-separated fields from server lines, with one helper that takes
 * each number off the front of the view so that the next step starts right behind it.
 */
#include "net/nntp_parse.h"

namespace {

// A decimal number after any blanks; false when there is none or it does not fit.
bool parseNumber(std::string_view& text, uint64_t& value) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    size_t digits = 0;
    value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        uint64_t digit = uint64_t(text[digits] - '0');
        // Tested before multiplying, so the value cannot wrap: 1844674407370955161 may still take
        // a 5, which gives UINT64_MAX, but not a 6.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        ++digits;
    }
    text.remove_prefix(digits);
    return digits > 0;
}

} // namespace

bool parseGroupRange(std::string_view text, NntpGroupRange& range) {
    return parseNumber(text, range.count) && parseNumber(text, range.low) &&
           parseNumber(text, range.high);
}

bool parseOverviewLine(std::string_view line, uint64_t& number, std::string_view& messageId) {
    messageId = {};
    if (!parseNumber(line, number) || line.empty() || line[0] != '\t') return false;
    for (int field = 1; field <= 4; ++field) {
        // The line begins with the tab before the current field, so the search starts at 1 to find
        // the tab after it.
        size_t tab = line.find('\t', 1);
        if (field == 4) {
            messageId = line.substr(1, tab == std::string_view::npos ? line.npos : tab - 1);
            break;
        }
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab);
    }
    return true;
}
