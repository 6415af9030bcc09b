/*
 * Cuts one line into pieces from a position that only moves forward, so each call can pass
 * different delimiters.
 */
#include "foundation/config_line.h"

#include <cstring>

namespace {

bool isDelimiter(char c, const char* delimiters) {
    // strlen leaves out the terminator, so a NUL byte in the line counts as text.
    return std::memchr(delimiters, c, std::strlen(delimiters)) != nullptr;
}

} // namespace

bool LineTokenizer::next(const char* delimiters, std::string& piece) {
    size_t size = line_.size();
    while (position_ < size && isDelimiter(line_[position_], delimiters))
        ++position_;
    if (position_ == size) return false;
    size_t start = position_;
    while (position_ < size && !isDelimiter(line_[position_], delimiters))
        ++position_;
    piece.assign(line_, start, position_ - start);
    if (position_ < size) ++position_;
    return true;
}

bool firstKeyword(LineTokenizer& tokens, std::string& keyword) {
    // A piece is never empty, so keyword[0] exists.
    return tokens.next(LineTokenizer::keywordDelimiters, keyword) && keyword[0] != '#';
}
