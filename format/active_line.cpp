/*
 * Handles active file entries in two ways: as single lines, which parseActiveLine splits and
 * appendActiveLine writes, and as one stream of fields across line ends, which ActiveStreamReader
 * reads. In the stream, group asks word and count for fields, and both get theirs from peek, which
 * gathers one whole field in pending_ and calls fill for more bytes. A field leaves pending_ only
 * when word or count accepts it, so one that count refuses is still there for the next call.
 */
#include "format/active_line.h"

#include <limits>

namespace {

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool parseDays(std::string_view field, unsigned& days) {
    // Five digits give at most 99999, so the sum cannot overflow before the final check against
    // 65535. Leading zeros count towards the length: "00007" is 7, "000007" is refused.
    if (field.empty() || field.size() > 5) return false;
    days = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return false;
        days = days * 10 + unsigned(c - '0');
    }
    return days <= 65535;
}

} // namespace

ActiveLineKind parseActiveLine(std::string_view line, ActiveLine& out) {
    std::string_view fields[5];
    size_t count = 0, i = 0;
    while (i < line.size()) {
        while (i < line.size() && isWhite(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isWhite(line[i]))
            ++i;
        if (i > start) {
            // Further fields are counted but not stored, so a line with five or more fails the
            // count test below.
            if (count < 5) fields[count] = line.substr(start, i - start);
            ++count;
        }
    }
    if (count == 0) return ActiveLineKind::Blank;
    // A blank line leaves out untouched. An unreadable one clears the names but may leave days
    // behind: "a b 5 x" ends with defaultDays at 5.
    out = ActiveLine();
    bool ok = (count == 4 || count == 3) && parseDays(fields[2], out.defaultDays) &&
              (count == 3 || parseDays(fields[3], out.maximumDays));
    if (!ok) return ActiveLineKind::Unreadable;
    out.name = fields[0];
    out.indexName = fields[1];
    return ActiveLineKind::Group;
}

void appendActiveLine(const ActiveLine& line, std::string& out) {
    out.append(line.name);
    out += ' ';
    out.append(line.indexName);
    out += ' ';
    out += std::to_string(line.defaultDays);
    out += ' ';
    out += std::to_string(line.maximumDays);
    out += '\n';
}

bool isValidGroupName(std::string_view name) {
    if (name.empty() || name.size() > 79) return false;
    // Bytes above 127 are refused whether char is signed (they are negative, so below the blank)
    // or unsigned (they are above '~').
    for (char c : name)
        if (c <= ' ' || c > '~' || c == ',' || c == ':' || c == '!') return false;
    return true;
}

namespace {

bool isStreamWhite(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool ActiveStreamReader::group(std::string& name, std::string& indexName, uint16_t& defaultDays,
                               uint16_t& maximumDays) {
    // With "a b x 5" the call fails at x after name and indexName have been overwritten; the next
    // call then takes x as the name and 5 as the index name.
    if (!word(name) || !word(indexName) || !count(defaultDays)) return false;
    // The result is ignored because a field that is not a number belongs to the next group. count
    // leaves its argument alone when it fails, so maximumDays then keeps the value the caller gave
    // it.
    count(maximumDays);
    return true;
}

bool ActiveStreamReader::word(std::string& field) {
    if (!peek()) return false;
    field = std::move(pending_);
    // A moved-from string has no specified content, and peek takes an empty pending_ to mean that
    // no field is waiting.
    pending_.clear();
    return true;
}

bool ActiveStreamReader::count(uint16_t& value) {
    if (!peek()) return false;
    unsigned long number = 0;
    for (char c : pending_) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + unsigned(c - '0');
        // Holding the sum at 65536 marks it as too large and keeps the next multiplication small,
        // however many digits follow.
        if (number > std::numeric_limits<uint16_t>::max())
            number = std::numeric_limits<uint16_t>::max() + 1UL;
    }
    value = number > std::numeric_limits<uint16_t>::max() ? std::numeric_limits<uint16_t>::max()
                                                          : uint16_t(number);
    pending_.clear();
    return true;
}

// Overwrites the buffer, so peek must first copy the part of a field that lies at its end.
bool ActiveStreamReader::fill() {
    pos_ = 0;
    end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    return end_ > 0;
}

bool ActiveStreamReader::peek() {
    if (!pending_.empty()) return true;
    for (;;) {
        while (pos_ < end_ && isStreamWhite(static_cast<unsigned char>(buffer_[pos_])))
            ++pos_;
        if (pos_ < end_) break;
        if (!fill()) return false;
    }
    // A field may run on into the next piece.
    for (;;) {
        size_t start = pos_;
        while (pos_ < end_ && !isStreamWhite(static_cast<unsigned char>(buffer_[pos_])))
            ++pos_;
        pending_.append(buffer_ + start, pos_ - start);
        // White space inside the piece ends the field. At the end of the piece the loop goes on
        // with the next one; when there is none, pending_ already holds the file's last field, so
        // the result is still true.
        if (pos_ < end_ || !fill()) break;
    }
    return true;
}
